// veltor-sim's options for the logic trace besides --vcd: its window
// (--vcd-from, --vcd-until, or --vcd-on an event) and a PulseView session
// that opens it (--pulseview).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "board/output_path.h"
#include "board/vcd_writer.h"
#include "vcd_trigger.h"

namespace sim {

struct SimOptions;

// What the command line gave.
struct VcdGiven {
  std::optional<std::string> from, until, on, pulseview;
};

// Checked: which span the VCD holds.
struct VcdRequest {
  board::VcdWindow window;
  std::optional<VcdTriggerEvent> trigger;  // window.on_trigger
  std::optional<board::OutputTarget> pulseview;
};

void add_vcd_options(CLI::App& app, VcdGiven& given);
// After --vcd is resolved. Throws board::scenario::ScenarioError for a
// window that is not inside the run, options without --vcd, an unknown
// event, or a trace that would not fit in its directory; the session file
// joins the run's outputs in `plan`.
void apply_vcd_options(const VcdGiven& given, SimOptions& options, board::OutputPlan& plan);

}  // namespace sim
