// How a run is ended early with its outputs complete: SIGINT, SIGTERM and
// SIGHUP (a closed terminal) ask the run to power off at its next event,
// and so does a closed standard output (SIGPIPE is ignored; the write
// fails). The process then exits with 128 + the signal's number, as a
// shell reports a process ended by it: 130, 143, 129, and 141 for a closed
// standard output.
#pragma once

#include <cstdint>

namespace sim {

void install_stop_handlers();

// Async-signal-safe. The first reason given is kept.
void request_stop(int signal_number);
// The signal behind the stop, or 0 while none was asked for.
int stop_reason();
// How many stops were asked for so far (a second ^C cuts the wait for a
// terminal's reader short).
std::uint32_t stop_requests();

inline int exit_status_of_stop(int signal_number) {
  return 128 + signal_number;
}

// "SIGTERM", for reports.
const char* stop_name(int signal_number);

}  // namespace sim
