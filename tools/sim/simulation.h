// One simulator run: the board, the sensor on its path over the surface,
// the firmware, and the streaming outputs. Returns the process's exit status.
#pragma once

#include "sim_options.h"

namespace sim {

// 0: the run reached its duration; 1: it failed (a message on stderr);
// 128 + a signal's number: stopped by it (see stop_signals.h), the outputs
// complete up to the stop.
int run_simulation(const SimOptions& options);

// --bench: runs the scenario in fresh processes, for its duration and (with
// no --duration given) for one hour, and prints the speeds.
int run_benchmark(const SimOptions& options);

}  // namespace sim
