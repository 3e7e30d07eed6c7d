/*
 * Checks a session's requested outputs before anything is written, so that a bad path is refused
 * at the start. The input and the file outputs are entered in one plan, and each file's directory
 * is tested for write access. The frame directory has its own check, which also refuses one with
 * frames already in it. Nothing is created here.
 */
#include "veltor_view/session_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace veltor::view {

namespace fs = std::filesystem;

namespace {

// Matches by prefix and extension alone: "frame-12.png" counts, "frame-12.txt" does not.
bool is_frame_file(const fs::path& name) {
  const std::string text = name.filename().string();
  return text.rfind("frame-", 0) == 0 && name.extension() == ".png";
}

[[noreturn]] void refuse(const std::string& dir, const std::string& why) {
  throw board::OutputError("--png-dir " + dir + ": " + why);
}

// The directory a file output lands in must take new files.
void check_writable(const board::OutputTarget& target) {
  if (target.kind != board::OutputTarget::Kind::kFile) return;
  // Adding a file to a directory takes both write and search permission.
  if (::access(target.path.parent_path().c_str(), W_OK | X_OK) != 0) {
    throw board::OutputError(target.describe() + ": cannot write into " +
                             target.path.parent_path().string() + ": " + std::strerror(errno));
  }
}

}  // namespace

void check_frame_directory(const std::string& dir) {
  std::error_code error;
  const fs::path path(dir);
  // symlink_status looks at the link itself while exists follows it, so both conditions hold
  // together only for a link that leads nowhere.
  if (fs::is_symlink(fs::symlink_status(path, error)) && !fs::exists(path, error)) {
    refuse(dir, "is a link to " + fs::read_symlink(path, error).string() +
                    ", which cannot be followed to a directory; give a directory");
  }
  if (fs::exists(path, error)) {
    if (!fs::is_directory(path, error)) refuse(dir, "is not a directory");
    for (const auto& entry : fs::directory_iterator(path, error)) {
      if (is_frame_file(entry.path())) {
        refuse(dir, "holds frames of an earlier session (" + entry.path().filename().string() +
                        "); empty it or give another directory");
      }
    }
    // If the directory cannot be opened the loop runs zero times, so without this test it would
    // pass as empty.
    if (error) refuse(dir, error.message());
    if (::access(path.c_str(), W_OK | X_OK) != 0) refuse(dir, std::strerror(errno));
    return;
  }
  // The directory does not exist yet, so the nearest existing ancestor decides: for a/b/c with
  // only a present, a is tested. The path is made absolute first so that a bare name has the
  // current directory as its parent.
  fs::path ancestor = fs::absolute(path, error).parent_path();
  while (!ancestor.empty() && !fs::exists(ancestor, error)) ancestor = ancestor.parent_path();
  if (!fs::is_directory(ancestor, error)) {
    refuse(dir, ancestor.string() + " is not a directory");
  }
  if (::access(ancestor.c_str(), W_OK | X_OK) != 0) {
    refuse(dir, "cannot create it in " + ancestor.string() + ": " + std::strerror(errno));
  }
}

SessionOutputs check_outputs(const OutputRequests& requests) {
  board::OutputPlan plan;
  // A recording must not be replaced; a port or terminal is not a file an
  // output could replace (and the viewer refuses its own terminal itself).
  const std::string input = requests.source == "-" ? "/dev/stdin" : requests.source;
  struct stat st {};
  // A source that cannot be examined is left out of the plan and raises no error here.
  if (::stat(input.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
    plan.add_input(requests.source == "-" ? "standard input" : "source", input);
  }
  plan.add_standard_output("the summary on standard output");
  SessionOutputs outputs;
  // An option that was not given yields no target and skips the checks.
  const auto add = [&](const char* label, const std::string& given) {
    if (given.empty()) return std::optional<board::OutputTarget>();
    board::OutputTarget target = plan.add_output(label, given);
    check_writable(target);
    return std::optional<board::OutputTarget>(std::move(target));
  };
  outputs.csv = add("--csv", requests.csv);
  for (const PictureOutput& picture : picture_outputs()) {
    // The picture targets are only checked here; of the file targets, just the CSV one is handed
    // back.
    add(picture.option, requests.pictures.*picture.path);
  }
  if (!requests.png_dir.empty()) check_frame_directory(requests.png_dir);
  return outputs;
}

}  // namespace veltor::view
