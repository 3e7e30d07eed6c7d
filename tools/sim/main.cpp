// veltor-sim: the VELTOR board on a PC. See --help.
#include <exception>
#include <iostream>

#include "batch/batch_run.h"
#include "batch/batch_worker.h"
#include "board/standard_streams.h"
#include "image_handover.h"
#include "sim_options.h"
#include "simulation.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  sim::hand_over_to_image_runner(argc, argv);
  board::hold_closed_standard_streams();
  // Whatever escapes below is a fault of ours: say so, never `terminate`.
  try {
    const sim::ParseOutcome parsed = sim::parse_options(argc, argv);
    if (!parsed.options && !parsed.batch && !parsed.batch_worker) return parsed.exit_status;
    sim::install_stop_handlers();
    if (parsed.batch) return sim::run_batch(*parsed.batch);
    if (parsed.batch_worker) return sim::run_batch_worker(parsed.batch_worker);
    if (parsed.options->bench) return sim::run_benchmark(*parsed.options);
    return sim::run_simulation(*parsed.options);
  } catch (const std::exception& e) {
    std::cerr << "veltor-sim: unexpected error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "veltor-sim: unexpected error\n";
  }
  return 1;
}
