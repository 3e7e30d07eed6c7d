// veltor-sim's command line: the scenario (from a file, then overridden by
// options), the firmware to run, the outputs and the run mode.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/output_path.h"
#include "board/scenario/path.h"
#include "board/scenario/scenario.h"
#include "board/scenario/surface.h"
#include "debug_options.h"
#include "firmware_backend.h"
#include "log_options.h"
#include "steps/step_options.h"
#include "vcd_options.h"

namespace sim {

struct SimOptions {
  board::scenario::Scenario scenario;
  // Built from the scenario while the options are checked, so that each
  // input file is read once.
  std::shared_ptr<board::scenario::Path> path;
  std::shared_ptr<board::scenario::Surface> surface;
  bool duration_given = false;
  bool forever = false;  // --pty without a duration: until interrupted
  Program program = Program::Main;
  std::optional<std::filesystem::path> image;
  // The image read and checked while the options were (see read_image).
  std::shared_ptr<const emu::ImageRunner> loaded_image;
  // Checked and resolved before anything runs (see board/output_path.h).
  std::optional<board::OutputTarget> vcd;
  VcdRequest vcd_request;  // the VCD's window, the PulseView session
  std::optional<board::OutputTarget> report;
  std::optional<board::OutputTarget> track;
  bool pty = false;
  std::optional<std::filesystem::path> pty_link;  // a symbolic link to the terminal
  bool realtime = false;
  bool bench = false;
  bool quiet = false;  // no serial bytes on standard output
  DebugRequest debug;  // --gdb, --profile
  StepOptions checks;  // --expect-line, --fail-line, --timeout
  LogRequest log;      // --log
  // One of many runs (see batch_run.h): its verdict goes here as JSON,
  // and its serial lines stamped with board time (see serial_log.h).
  int verdict_fd = -1;
  int serial_log_fd = -1;
};

// Several scenarios (--scenario-dir, more than one --scenario), each run in
// a process of its own (see batch/batch_run.h); every one is checked before
// any runs.
struct BatchRun {
  struct Entry {
    std::string name;    // the file's name without .json
    std::string file;    // as found or given
    std::string folder;  // the file's folder, the JUnit classname
    SimOptions options;
    // The file could not be read or is not a scenario: why. It does not
    // run and counts as an error.
    std::string error;
  };
  std::vector<Entry> runs;
  unsigned jobs = 1;
  std::optional<board::OutputTarget> junit;
  std::optional<std::filesystem::path> artifacts;  // one folder per scenario in it
  std::string shard;                               // "K/N" when one part of the files runs
  // The command line after the program's name: each worker of the batch
  // gets it again (see batch/batch_worker.h).
  std::vector<std::string> command;
};

// What parsing decided: run with the options, or exit at once with a status
// (0 after --help, 2 after a bad option) having printed why.
struct ParseOutcome {
  std::optional<SimOptions> options;
  std::optional<BatchRun> batch;  // several scenarios, each in a process of its own
  // A worker of a batch (see batch/batch_worker.h): the options of each of
  // its cases, from its file and its folder of artefacts ("" for none).
  std::function<SimOptions(const std::string& file, const std::string& artifacts)> batch_worker;
  int exit_status = 0;
};

ParseOutcome parse_options(int argc, char** argv);

}  // namespace sim
