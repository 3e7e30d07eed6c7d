/*
 * Takes the debugging options from the command line to a checked request in two steps.
 * add_debug_options registers them so that parsing fills a DebugGiven, and apply_debug_options
 * afterwards checks that against the rest of SimOptions and fills options.debug. The image and
 * bench settings in `options` must therefore be final before the second step.
 */
#include "debug_options.h"

#include <stdexcept>

#include "decimal_checks.h"
#include "sim_options.h"

#if VELTOR_SIM_HAVE_EMU
#include "gdb/tcp_transport.h"
#endif

namespace sim {

using board::scenario::ScenarioError;

// CLI11 writes into the fields of `given` during parsing, so it must outlive the parse.
void add_debug_options(CLI::App& app, DebugGiven& given) {
  app.add_option("--gdb", given.gdb,
                 "With --image: a GDB server on PORT or HOST:PORT (0: a free port; host "
                 "127.0.0.1 unless named); the core waits at its reset vector for a client");
  app.add_option("--profile", given.profile,
                 "With --image: write the core's cycles as collapsed call stacks (flame graphs)");
  app.add_option("--profile-top", given.profile_top,
                 "With --image: print the N functions with the most cycles on standard error")
      ->check(whole_number_check());
  // The check admits only these two words, which lets apply_debug_options test for "handler"
  // alone.
  app.add_option("--on-fault", given.on_fault,
                 "With --image: at a fault, stop (the run ends with the fault's dump; the "
                 "default) or handler (the core enters the image's fault handler and runs on, "
                 "as the chip does); with --gdb the core stops at the fault either way")
      ->check(CLI::IsMember({"stop", "handler"}));
  app.add_option("--itm", given.itm,
                 "With --image: write the bytes the firmware sends to ITM stimulus port 0 "
                 "(SWO's text channel) to FILE");
}

void apply_debug_options(const DebugGiven& given, SimOptions& options, board::OutputPlan& plan) {
  DebugRequest& request = options.debug;
  // The checks come before any output is added, so a refused combination leaves `plan` untouched.
  // An option counts as set when it was given at all, so --profile-top 0 needs --image too.
  for (const auto& [name, set] : {std::pair{"--gdb", given.gdb.has_value()},
                                  std::pair{"--profile", given.profile.has_value()},
                                  std::pair{"--profile-top", given.profile_top.has_value()},
                                  std::pair{"--on-fault", given.on_fault.has_value()},
                                  std::pair{"--itm", given.itm.has_value()}}) {
    if (set && !options.image) throw ScenarioError(std::string(name) + ": needs --image");
    if (set && options.bench)
      throw ScenarioError(std::string(name) + " and --bench do not go together");
  }
  if (given.gdb) {
#if VELTOR_SIM_HAVE_EMU
    // Turns the parser's std::invalid_argument into the ScenarioError that callers are told to
    // expect, with the option and its text in front.
    try {
      const gdb::Endpoint where = gdb::parse_endpoint(*given.gdb);
      request.gdb_host = where.host;
      request.gdb_port = where.port;
    } catch (const std::invalid_argument& e) {
      throw ScenarioError("--gdb " + *given.gdb + ": " + e.what());
    }
#else
    // The option is registered in every build, so one without the emulator refuses it here instead
    // of ignoring it.
    throw ScenarioError("--gdb: not available in this build");
#endif
  }
  if (given.profile) request.profile = plan.add_output("--profile", *given.profile);
  // A value of 0 equals the default, and profiling() then depends on --profile alone.
  if (given.profile_top) request.profile_top = *given.profile_top;
  // An option not given compares unequal to "handler", so the default is to stop at a fault.
  request.fault_handler = given.on_fault == "handler";
  if (given.itm) request.itm = plan.add_output("--itm", *given.itm);
}

}  // namespace sim
