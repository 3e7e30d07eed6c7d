// The command line of a run of many: --scenario-dir DIR (every *.json in
// it, by name), several --scenario FILE, -j N at a time (default: the
// number of cores) and --junit FILE.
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
};

void add_batch_options(CLI::App& app, BatchGiven& given);

bool is_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files);

// Every scenario file, from the directory then the --scenario options, made
// into the options of its run by `options_for`. Throws ScenarioError (a
// missing or empty directory, a bad -j) or what `options_for` throws, with
// the file named.
BatchRun make_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files,
                    const std::function<SimOptions(const std::string& file)>& options_for);

}  // namespace sim
