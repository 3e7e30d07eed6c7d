// The command line of a run of many: --scenario-dir DIR (every *.json in
// it, by name), several --scenario FILE, -j N at a time (default: the
// number of cores), --junit FILE, --artifacts DIR (see artifacts_dir.h) and
// --shard K/N (see shard.h). And the hidden option that makes a process a
// worker of a batch (see batch_worker.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim_options.h"

namespace CLI {
class App;
}

namespace sim {

struct BatchGiven {
  std::optional<std::string> scenario_dir;
  std::optional<unsigned> jobs;
  std::optional<std::string> junit;
  std::optional<std::string> artifacts;
  std::optional<std::string> shard;
  bool worker = false;  // a worker of a batch
};

void add_batch_options(CLI::App& app, BatchGiven& given);

bool is_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files);

// Every scenario file, from the directory then the --scenario options (the
// part of them --shard or GTEST_SHARD_INDEX picks), made into the options
// of its run by `options_for`; a file that `options_for` refuses
// (ScenarioError, OutputError) becomes an entry with its error. Throws
// ScenarioError for a bad command line: a missing or empty directory, a bad
// -j or --shard, an --artifacts folder that cannot be taken (made last, once
// all else is checked).
BatchRun make_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files,
                    const std::vector<std::string>& command,
                    const std::function<SimOptions(const std::string& file)>& options_for);

// The outputs of one case with artefacts: report, track and VCD in `dir`.
struct CaseOutputs {
  std::string report, track, vcd;
};
CaseOutputs case_outputs(const std::string& dir);

}  // namespace sim
