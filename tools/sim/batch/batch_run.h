// A run of many scenarios: each in a process of its own (see
// batch_worker.h), `jobs` at a time. One line per scenario as it finishes
// (name, passed or failed, virtual and wall time, the reason when failed;
// a file that is not a scenario is an error, its line first), then
// "N passed, N failed" and the errors. A signal starts no more runs and
// stops those under way: they are "stopped", the others "not run", and the
// summary counts both.
#pragma once

#include "sim_options.h"

namespace sim {

// 0 all passed; 1 any failed or erred; 128 + the signal when stopped (the
// runs under way are stopped too, their lines printed).
int run_batch(const BatchRun& batch);

}  // namespace sim
