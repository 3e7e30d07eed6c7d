/*
 * Turns the parsed command line of a batch into the BatchRun that run_batch carries out.
 * add_batch_options registers the options, is_batch tells whether they ask for a batch, and
 * make_batch gathers the files, cuts them to a shard, builds the options of each run and settles
 * the outputs. A bad command line throws, while a scenario file that is refused stays in the list
 * as an entry with its error.
 */
#include "batch_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "decimal_checks.h"
#include "artifacts_dir.h"
#include "batch_worker.h"
#include "shard.h"

namespace sim {

using board::scenario::ScenarioError;

void add_batch_options(CLI::App& app, BatchGiven& given) {
  app.add_option("--scenario-dir", given.scenario_dir,
                 "Run every *.json scenario in this directory, each in a process of its own");
  app.add_option("-j,--jobs", given.jobs, "Scenarios run at a time (default: the number of cores)")
      ->check(whole_number_check());
  app.add_option("--junit", given.junit, "Write the runs' results as JUnit XML");
  app.add_option("--artifacts", given.artifacts,
                 "Keep each scenario's serial log, report, track (and VCD when it failed) in a "
                 "folder of its own in this new or empty folder");
  app.add_option("--shard", given.shard,
                 "Run part K (1 to N) of N disjoint parts of the scenarios (also "
                 "GTEST_SHARD_INDEX, from 0, and GTEST_TOTAL_SHARDS)");
  // An empty group keeps the option out of the help text.
  app.add_flag(kWorkerOption, given.worker)->group("");
}

bool is_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files) {
  // A worker is started with the batch's own arguments plus the worker option, so without this
  // test it would start a batch again.
  if (given.worker) return false;
  return given.scenario_dir || given.junit || given.artifacts || given.shard ||
         scenario_files.size() > 1;
}

namespace {

std::vector<std::string> files_in(const std::filesystem::path& dir) {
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
  // Directory order is unspecified; sorting lets separate processes, each running one shard, start
  // from the same list.
  std::sort(found.begin(), found.end());
  return found;
}

std::string folder_of(const std::string& file) {
  std::string folder = std::filesystem::path(file).parent_path().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // "b.json" has no parent and gives ".", while "dir/b.json" gives "dir".
  return folder.empty() ? "." : folder;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text = "veltor-sim";
  for (const std::string& w : words) text += " " + w;
  return text;
}

}  // namespace

BatchRun make_batch(const BatchGiven& given, const std::vector<std::string>& scenario_files,
                    const std::vector<std::string>& command,
                    const std::function<SimOptions(const std::string& file)>& options_for) {
  std::vector<std::string> files;
  if (given.scenario_dir) files = files_in(*given.scenario_dir);
  files.insert(files.end(), scenario_files.begin(), scenario_files.end());
  if (files.empty()) throw ScenarioError("--junit: needs --scenario-dir or --scenario");

  BatchRun batch;
  batch.command = command;
  if (given.jobs && *given.jobs == 0) throw ScenarioError("-j: must be 1 or more");
  // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
  batch.jobs = given.jobs ? *given.jobs : std::max(1u, std::thread::hardware_concurrency());
  // --shard wins; the environment is consulted only without it.
  const std::optional<Shard> shard =
      given.shard ? std::optional<Shard>(parse_shard(*given.shard)) : shard_from_environment();
  // Cut before any options are built, so a bad file of another shard is not reported here. From
  // here on files[i] and batch.runs[i] belong together, which the renaming below relies on.
  if (shard) {
    files = files_of(*shard, files);
    batch.shard = describe(*shard);
  }
  for (const std::string& file : files) {
    BatchRun::Entry entry;
    entry.name = std::filesystem::path(file).stem().string();
    entry.file = file;
    entry.folder = folder_of(file);
    try {
      entry.options = options_for(file);
    } catch (const ScenarioError& e) {
      entry.error = e.what();
    } catch (const board::OutputError& e) {
      entry.error = e.what();
    }
    batch.runs.push_back(std::move(entry));
  }
  // Two files of one name (from two directories) go by their paths, so
  // that each line and testcase says which ran.
  std::vector<std::string> names;
  // Counted over a copy: renaming while counting would make the last file of a pair look unique.
  // With it, a/x.json and b/x.json become "a/x" and "b/x".
  for (const BatchRun::Entry& e : batch.runs) names.push_back(e.name);
  for (std::size_t i = 0; i < batch.runs.size(); ++i) {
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
  // The claim writes the marker, after which the same folder is refused, so a command line
  // rejected after this point could not be repeated with it.
  if (given.artifacts) batch.artifacts = claim_artifacts_dir(*given.artifacts, joined(command));
  return batch;
}

// Batch::keep_artifacts looks for these same file names, so a change here needs one there.
CaseOutputs case_outputs(const std::string& dir) {
  const std::filesystem::path d = dir;
  return {(d / "report.json").string(), (d / "track.csv").string(), (d / "trace.vcd").string()};
}

}  // namespace sim
