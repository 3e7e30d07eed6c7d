/*
 * Decides whether the terminal's link may be made at a path, throwing at the first objection: the
 * form of the name, what already stands there, its directory, then a clash with the run's outputs.
 * It only looks and changes nothing on disk.
 */
#include "pty_link_place.h"

#include "board/output_path.h"
#include "board/scenario/description.h"

namespace sim {

namespace {

using board::scenario::ScenarioError;

// The name itself in its real directory, its last part not followed.
std::filesystem::path place_of(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // Only the directory is resolved, so two spellings of one place compare equal: if /tmp/a links
  // to /data, /tmp/a/tty becomes /data/tty.
  const std::filesystem::path dir =
      std::filesystem::weakly_canonical(absolute.parent_path(), error);
  return dir / absolute.filename();
}

}  // namespace

void check_pty_link_place(const std::filesystem::path& link, const GivenOutputs& outputs) {
  const std::string where = "--pty-link " + link.string();
  if (link.empty() || !link.has_filename()) throw ScenarioError(where + ": not a file name");
  std::error_code error;
  // Looks at the link itself, so one whose terminal is gone still counts as a link.
  const auto status = std::filesystem::symlink_status(link, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
    throw ScenarioError(where + ": exists and is not a symbolic link; refusing to replace it");
  }
  if (std::filesystem::is_symlink(status)) {
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (target.string().rfind("/dev/pts/", 0) != 0) {
      throw ScenarioError(where + ": a link to " + target.string() +
                          ", not to a pseudo-terminal; refusing to replace it");
    }
  }
  // A bare name such as "tty" has no parent path and means the current directory.
  const std::filesystem::path dir = link.has_parent_path() ? link.parent_path() : ".";
  if (!std::filesystem::is_directory(dir, error)) {
    throw ScenarioError(where + ": directory " + dir.string() + " does not exist");
  }
  const std::filesystem::path place = place_of(link);
  for (const auto& [option, output] : outputs) {
    if (!output) continue;
    const board::OutputTarget target = board::resolve_output(option, *output);
    // An output clashes by its own name or by the path it resolves to.
    if (place_of(*output) == place || target.path == place) {
      throw ScenarioError(where + ": the same name as " + target.describe() +
                          "; give the link a name of its own");
    }
  }
}

}  // namespace sim
