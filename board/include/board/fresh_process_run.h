// Runs host-compiled firmware on a new board in a forked process, so that
// every run is a power-on with the firmware's static data at its start
// values, and brings the recorded trace back.
#pragma once

#include <functional>
#include <string>

#include "board/board.h"
#include "board/recorded_trace.h"

namespace board {

struct RunOutcome {
  RecordedTrace trace;
  bool powered_off = false;  // the run reached its duration
  std::string error;         // what ended the run otherwise, if not a normal return
};

// `setup` attaches devices to the board before the firmware starts; `firmware`
// is the code under test (the firmware's main, or a few of its operations).
// Both run in the child process.
RunOutcome run_in_fresh_process(const BoardConfig& config, const std::function<void(Board&)>& setup,
                                const std::function<void()>& firmware);

}  // namespace board
