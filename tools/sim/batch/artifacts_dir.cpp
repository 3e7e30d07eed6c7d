/*
 * Claims the folder a batch keeps its artefacts in and derives a distinct folder name for each
 * case. A claim leaves a marker file behind, and the naming counts the marker's name as taken, so
 * no case folder can collide with it.
 */
#include "artifacts_dir.h"

#include <fstream>
#include <set>

#include "board/scenario/scenario.h"

namespace sim {

namespace {

using board::scenario::ScenarioError;
namespace fs = std::filesystem;

}  // namespace

fs::path claim_artifacts_dir(const std::string& given, const std::string& about) {
  const std::string what = "--artifacts " + given;
  std::error_code error;
  const fs::file_status status = fs::status(given, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) throw ScenarioError(what + ": not a directory");
    // Tested before emptiness, which would refuse such a folder too but without saying why.
    if (fs::exists(fs::path(given) / kBatchMarker, error)) {
      throw ScenarioError(what + ": holds an earlier batch (" + kBatchMarker +
                          "); give a new or empty folder");
    }
    if (!fs::is_empty(given, error) || error) {
      throw ScenarioError(what + ": not empty; give a new or empty folder");
    }
  } else if (!fs::create_directories(given, error) || error) {
    throw ScenarioError(what + ": cannot make the folder: " + error.message());
  }
  std::ofstream marker(fs::path(given) / kBatchMarker);
  marker << about << "\n";
  marker.close();
  // Tested after the close, which flushes, so that a failed open, write or flush all count.
  if (!marker) throw ScenarioError(what + ": cannot write in the folder");
  return given;
}

std::vector<std::string> artifact_folder_names(const std::vector<std::string>& case_names) {
  std::vector<std::string> out;
  std::set<std::string> taken{kBatchMarker};
  for (const std::string& name : case_names) {
    std::string base;
    for (const char c : name) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
      base += plain ? c : '_';
    }
    while (!base.empty() && (base.front() == '_' || base.front() == '.')) base.erase(0, 1);
    // "../a" became ".._a" and is now "a"; a name with nothing left after the stripping still
    // needs a folder.
    if (base.empty()) base = "scenario";
    std::string folder = base;
    // A second "x_same" becomes "x_same-2"; suffixed names go through the set too, so they cannot
    // hit a case really called that.
    for (int n = 2; !taken.insert(folder).second; ++n) folder = base + "-" + std::to_string(n);
    out.push_back(folder);
  }
  return out;
}

}  // namespace sim
