// veltor-sim's debugging options for an image run: --gdb (a GDB server the
// core waits for), --profile and --profile-top (where its cycles go),
// --on-fault (end the run at a fault or enter the image's handler) and
// --itm (the ITM's stimulus port 0, as SWO would carry it).
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>

#include "board/output_path.h"

namespace sim {

struct SimOptions;

// What the command line gave.
struct DebugGiven {
  std::optional<std::string> gdb;
  std::optional<std::string> profile;
  std::optional<std::size_t> profile_top;
  std::optional<std::string> on_fault;
  std::optional<std::string> itm;
};

// Checked: what an image run is to do besides running.
struct DebugRequest {
  std::optional<std::string> gdb_host;  // with gdb_port: a GDB server there
  std::uint16_t gdb_port = 0;
  std::optional<board::OutputTarget> profile;
  std::size_t profile_top = 0;
  bool fault_handler = false;  // --on-fault handler
  std::optional<board::OutputTarget> itm;
  bool profiling() const { return profile.has_value() || profile_top > 0; }
};

void add_debug_options(CLI::App& app, DebugGiven& given);
// Throws board::scenario::ScenarioError for options that do not go together
// or a bad address; the profile joins the run's outputs in `plan`.
void apply_debug_options(const DebugGiven& given, SimOptions& options, board::OutputPlan& plan);

}  // namespace sim
