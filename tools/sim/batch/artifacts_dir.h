// --artifacts DIR: a folder of one batch, with a folder per scenario
// holding its serial log (serial.log, "t_s line"), report.json, track.csv
// and, when it failed or its scenario says "vcd": true, trace.vcd. The
// folder is made when missing and must be empty otherwise, so that nothing
// already in it is replaced; a file marks it as a batch's
// (veltor-sim-batch.txt), and one holding an earlier batch is refused by
// name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

constexpr const char* kBatchMarker = "veltor-sim-batch.txt";

// Makes or takes the folder and marks it with `about` (the command line);
// throws ScenarioError (a file, a folder that is not empty, one that
// cannot be made or written).
std::filesystem::path claim_artifacts_dir(const std::string& given, const std::string& about);

// A folder name for each case, from its name ("x/same" -> "x_same"), none
// twice and none the marker's.
std::vector<std::string> artifact_folder_names(const std::vector<std::string>& case_names);

}  // namespace sim
