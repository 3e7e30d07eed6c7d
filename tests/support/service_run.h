// Runs a few firmware calls on a new board in a fresh process, after the
// clock set-up and delay calibration that main performs first, and brings
// the trace back. Marks note points in virtual time from inside the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "board/fresh_process_run.h"

namespace veltor_test {

// A board that powers off after 10 virtual seconds, so a wait that never
// ends shows as a run that reached its duration instead of a hang.
board::BoardConfig service_config(double seconds = 10.0);

// RCC_Configuration(); delay_init(72); then `body`.
board::RunOutcome run_services(const std::function<void()>& body,
                               const std::function<void(board::Board&)>& setup = {},
                               const board::BoardConfig& config = service_config());

// Notes `value` under `name` at the current virtual time (inside a run).
void mark(const char* name, std::int64_t value = 0);

// The first mark named `name` with `value`; a mark at kNever with value -1
// when there is none, so that comparisons against it fail loudly.
board::Mark find_mark(const board::RecordedTrace& trace, const std::string& name,
                      std::int64_t value = 0);

// The value of the first mark named `name`; -1 when there is none.
std::int64_t marked_value(const board::RecordedTrace& trace, const std::string& name);

}  // namespace veltor_test
