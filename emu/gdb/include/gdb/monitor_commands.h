// The `monitor` commands: one table gives each command's words, its help
// line and the function that runs it; `monitor help` is printed from it.
// Names and forms follow OpenOCD's where they fit (reset halt, mdw, mww,
// reg, shutdown).
#pragma once

#include <string>
#include <string_view>

#include "gdb/target.h"

namespace gdb {

struct MonitorResult {
  std::string text;     // for the client's console
  bool failed = false;  // an error gdb shows
  // What the core does next: None (stay halted), Continue (run on without
  // a stop reply, as after OpenOCD's resume) or Kill (the run ends).
  enum class Next { None, Continue, Kill };
  Next next = Next::None;
};

// Runs one command line, as typed after `monitor`.
MonitorResult run_monitor(Target& target, std::string_view line);

}  // namespace gdb
