// veltor-sim: the VELTOR board on a PC. See --help.
#include <csignal>
#include <cstdio>

#include "run_observer.h"
#include "sim_options.h"
#include "simulation.h"

namespace {

extern "C" void request_stop(int) {
  sim::stop_requested.store(true);
}

}  // namespace

int main(int argc, char** argv) {
  const sim::ParseOutcome parsed = sim::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_status;
  // ^C and a closed pipe end the run cleanly: outputs finished or removed.
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  std::signal(SIGPIPE, SIG_IGN);
  if (parsed.options->bench) return sim::run_benchmark(*parsed.options);
  return sim::run_simulation(*parsed.options);
}
