#include "batch_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "decimal_checks.h"

namespace sim {

using board::scenario::ScenarioError;

void add_batch_options(CLI::App& app, BatchGiven& given) {
  app.add_option("--scenario-dir", given.scenario_dir,
                 "Run every *.json scenario in this directory, each in a process of its own");
  app.add_option("-j,--jobs", given.jobs, "Scenarios run at a time (default: the number of cores)")
      ->check(whole_number_check());
  app.add_option("--junit", given.junit, "Write the runs' results as JUnit XML");
}

bool is_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files) {
  return given.scenario_dir.has_value() || given.junit.has_value() || scenario_files.size() > 1;
}

BatchRun make_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files,
                    const std::function<SimOptions(const std::string& file)>& options_for) {
  std::vector<std::string> files;
  if (given.scenario_dir) {
    const std::filesystem::path dir = *given.scenario_dir;
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
      throw ScenarioError("--scenario-dir " + dir.string() + ": not a directory");
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      if (entry.path().extension() == ".json" && !entry.is_directory(error)) {
        found.push_back(entry.path().string());
      }
    }
    if (error) throw ScenarioError("--scenario-dir " + dir.string() + ": " + error.message());
    if (found.empty()) throw ScenarioError("--scenario-dir " + dir.string() + ": no *.json in it");
    std::sort(found.begin(), found.end());
    files = found;
  }
  files.insert(files.end(), scenario_files.begin(), scenario_files.end());
  if (files.empty()) throw ScenarioError("--junit: needs --scenario-dir or --scenario");

  BatchRun batch;
  if (given.jobs && *given.jobs == 0) throw ScenarioError("-j: must be 1 or more");
  batch.jobs = given.jobs ? *given.jobs : std::max(1u, std::thread::hardware_concurrency());
  for (const std::string& file : files) {
    SimOptions options = options_for(file);
    if (options.vcd || options.report || options.track || options.pty || options.realtime ||
        options.bench || options.debug.gdb_host || options.debug.profiling() || options.debug.itm) {
      throw ScenarioError(
          "--vcd, --report, --track, --pty, --realtime, --bench, --gdb, --profile and --itm are "
          "for one run, not several scenarios");
    }
    batch.runs.push_back({std::filesystem::path(file).stem().string(), std::move(options)});
  }
  // Two files of one name (from two directories) go by their paths, so
  // that each line and testcase says which ran.
  std::vector<std::string> names;
  for (const BatchRun::Entry& e : batch.runs) names.push_back(e.name);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::count(names.begin(), names.end(), names[i]) > 1) {
      batch.runs[i].name = std::filesystem::path(files[i]).replace_extension().string();
    }
  }
  if (given.junit) {
    board::OutputPlan plan;
    for (const std::string& file : files) plan.add_input("--scenario", file);
    // And every file a run reads: its scenario's paths and surfaces, its image.
    for (const BatchRun::Entry& e : batch.runs) {
      for (const auto& named : e.options.scenario.named_files)
        plan.add_input(named.where, named.file);
      for (const auto* d : {&e.options.scenario.path, &e.options.scenario.surface}) {
        if (!d->file.empty()) plan.add_input("--" + d->what, d->file);
      }
      if (e.options.image) plan.add_input("--image", *e.options.image);
    }
    batch.junit = plan.add_output("--junit", *given.junit);
  }
  return batch;
}

}  // namespace sim
