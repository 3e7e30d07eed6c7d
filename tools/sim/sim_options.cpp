/*
 * Turns the command line into one ParseOutcome: the options of a single run, a batch, a batch
 * worker's function, or just an exit status when there is nothing to run. parse_options has CLI11
 * fill a Given with what was typed, then build_options applies it in stages to a SimOptions, later
 * stages reading what earlier ones stored. Batches go through the same build_options with a copy
 * of Given narrowed to one scenario file, so a case meets the same checks as a single run.
 */
#include "sim_options.h"

#include <CLI/CLI.hpp>

#include "batch/batch_options.h"
#include "board/text/decimal_number.h"
#include "batch/batch_worker.h"
#include "board/scenario/input_file.h"
#include "pty_link_place.h"
#include "version/version.h"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

namespace sim {

namespace {

using board::scenario::ScenarioError;

// The figures in this text are typed by hand and have to follow the code. One count is 25.4 / cpi
// mm and adds 25.4 x 200 / 19200 to the printed figure (see distance_figure in run_observer.h), so
// one figure is 19200 / 200 / cpi = 96 / cpi mm, which is 0.24 mm at 400.
constexpr const char* kDescription =
    "Runs the VELTOR firmware, power-on to power-off, on the virtual board with the sensor moving\n"
    "over a surface, and writes the bytes of the board's serial line to standard output\n"
    "(diagnostics go to standard error).\n\n"
    "Paths (mm, s): still | line:speed=20,angle=0,length=0 | circle:radius=20,period=4 |\n"
    "  figure8:size=40,period=4 | walk:speed=20,turn=90,step=0.05,seed=N | csv:FILE (time,x,y)\n"
    "Surfaces: texture:scale=0.4,contrast=0.8,seed=N | pgm:FILE,pixel_mm=0.0635 (row 0 at +y)\n"
    "Resolution: 400 counts per inch (15.748 counts per mm) unless a scenario sets "
    "counts_per_inch;\n"
    "  a sensor pixel is 63.5 um of surface at any resolution. One printed figure is 96/cpi mm\n"
    "  (0.24 mm at 400).";

// The signal statuses are 128 plus the signal's number: SIGINT 2 gives 130, SIGTERM 15 gives 143,
// SIGHUP 1 gives 129, and SIGPIPE 13, which SerialOutput requests when a write fails, gives 141.
constexpr const char* kExitStatus =
    "Exit status: 0 the run reached its duration; 1 the run failed or an output could not be\n"
    "  written (no output file is replaced); 2 bad input (nothing runs); 130, 143, 129 ended by\n"
    "  SIGINT, SIGTERM, SIGHUP, and 141 standard output closed (e.g. by `| head`): the run stops\n"
    "  at once, its output files complete up to the stop.";

// What the command line gave, before it is checked.
struct Given {
  DebugGiven debug;
  // An empty optional means the option was not typed, so the scenario's own value stands. Numbers
  // stay as text so that an error can quote them.
  std::optional<std::string> duration;
  std::optional<std::string> seed;
  std::optional<std::string> path, surface, crystal, sensor, drop, corrupt;
  std::vector<std::string> scenario_files;  // more than one: a run of many
  std::optional<std::string> program, image;
  std::optional<std::string> vcd, report, track;
  VcdGiven vcd_options;
  std::optional<std::string> pty_link;
  std::optional<std::string> log;
  bool pty = false, realtime = false, bench = false, quiet = false;
  StepOptions checks;
  BatchGiven batch;
};

void add_scenario_options(CLI::App& app, Given& g) {
  app.add_option("--duration", g.duration, "Virtual seconds of the run (default 5)");
  app.add_option("--seed", g.seed, "Seed of every random choice (default 1)");
  app.add_option("--path", g.path, "The sensor's path over the surface (default figure8)");
  app.add_option("--surface", g.surface, "What the sensor sees (default texture)");
  // Each --scenario takes one value, and take_all keeps every repeat instead of refusing the
  // second.
  app.add_option("--scenario", g.scenario_files,
                 "A scenario file (JSON); options override it. Several: run each (see "
                 "--scenario-dir)")
      ->take_all()
      ->expected(1);
  app.add_option("--crystal", g.crystal, "absent: the 8 MHz crystal never starts")
      ->check(CLI::IsMember({"present", "absent"}));
  app.add_option("--sensor", g.sensor, "Sensor fault: absent-low, absent-high, busy, garbage")
      ->check(CLI::IsMember({"present", "absent-low", "absent-high", "busy", "garbage"}));
  app.add_option("--drop-image-bytes", g.drop, "Image bytes lost on the wire, e.g. 0,10-19");
  app.add_option("--corrupt-image-bytes", g.corrupt,
                 "Image bytes arriving with their bits flipped");
}

void add_firmware_options(CLI::App& app, Given& g) {
  app.add_option("--program", g.program,
                 "Firmware program: main or focus (default main; with --image, focus runs "
                 "VELTOR-focus.elf beside it)")
      ->check(CLI::IsMember({"main", "focus"}));
  app.add_option("--image", g.image, "Run this ARM image (VELTOR.elf) in the emulator");
}

void add_output_options(CLI::App& app, Given& g) {
  app.add_option("--vcd", g.vcd, "Write the logic trace as VCD");
  app.add_option("--report", g.report, "Write a JSON summary of the run");
  app.add_option("--track", g.track, "Write each printed line beside the true path (CSV)");
  add_vcd_options(app, g.vcd_options);
}

void add_mode_options(CLI::App& app, Given& g) {
  app.add_flag("--pty", g.pty,
               "Serial line on a pseudo-terminal at real-time pace (runs for --duration, or "
               "until ^C without it)");
  app.add_option("--pty-link", g.pty_link,
                 "With --pty: a symbolic link to the terminal here, removed at the end");
  app.add_flag("--realtime", g.realtime,
               "Run the board at the chip's pace: virtual time follows wall time (standard "
               "output, the trace and a debugger's view with it); time a debugger holds the core "
               "halted is not made up");
  app.add_flag("--bench", g.bench,
               "Print virtual seconds per wall second: the default scenario and a one-hour run, "
               "and the default scenario and a 600 s run on the emulator, the last also with a "
               "GDB client attached");
  app.add_flag("--quiet", g.quiet, "Do not write the serial bytes to standard output");
}

void apply_scenario(const Given& g, SimOptions& o) {
  if (!g.scenario_files.empty()) {
    // Loaded before the options below are applied, because they override it field by field. Only
    // the first file is read: a batch comes here once per file, through one_of_many.
    o.scenario = board::scenario::load_scenario(g.scenario_files.front());
  }
  auto& s = o.scenario;
  if (g.duration) {
    const std::optional<double> seconds = board::text::decimal_number(*g.duration);
    // Written as a negated range so that a NaN, which fails both comparisons, would be refused
    // along with 0 and negative values.
    if (!seconds || !(*seconds > 0 && *seconds <= board::scenario::kMaxDuration)) {
      const std::string why = board::text::why_not_decimal(*g.duration);
      throw ScenarioError("--duration: '" + *g.duration +
                          "' is not a number of seconds above 0 and at most 1e8" +
                          (why.empty() ? "" : " (" + why + ")"));
    }
    s.duration_s = *seconds;
    // Set for the option alone. A duration from the scenario file does not count, so --pty with
    // only that one still runs until it is stopped (see o.forever in apply_mode).
    o.duration_given = true;
  }
  if (g.seed) s.seed = board::scenario::parse_seed(*g.seed, "--seed");
  if (g.path) s.path = board::scenario::parse_description(*g.path, "path");
  if (g.surface) s.surface = board::scenario::parse_description(*g.surface, "surface");
  if (g.crystal) s.crystal_present = *g.crystal == "present";
  // Dereferenced without a test: the IsMember list of --sensor has to hold only names that
  // sensor_state_named knows.
  if (g.sensor) s.sensor = *board::scenario::sensor_state_named(*g.sensor);
  if (g.drop) s.drop_image_bytes = board::scenario::parse_index_list(*g.drop, "--drop-image-bytes");
  if (g.corrupt) {
    s.corrupt_image_bytes = board::scenario::parse_index_list(*g.corrupt, "--corrupt-image-bytes");
  }
}

void apply_firmware(const Given& g, SimOptions& o) {
  // --program, else the scenario's "program".
  const std::optional<std::string> program = g.program ? g.program : o.scenario.program;
  if (program == std::optional<std::string>("focus")) o.program = Program::Focus;
  if (o.program == Program::Focus && !have_program(Program::Focus)) {
    throw ScenarioError("--program focus: not available in this build");
  }
  if (g.image) {
    o.image = *g.image;
    // The frame program, asked for by --program or by the scenario, runs
    // the target build's image of it beside the one given (as --bench
    // finds it).
    if (o.program == Program::Focus) o.image->replace_filename("VELTOR-focus.elf");
    // Messages name both files when the one run is not the one typed: --image out/VELTOR.elf with
    // the focus program runs out/VELTOR-focus.elf.
    const std::string what =
        *o.image == *g.image ? "--image" : "--image " + *g.image + " (the focus program's image)";
    board::scenario::check_regular_input_file(*o.image, what);
    if (!have_image_runner()) {
      throw ScenarioError("--image " + o.image->string() +
                          ": running an ARM image is not available in this build");
    }
    try {
      o.loaded_image = read_image(*o.image);
    } catch (const std::invalid_argument& e) {
      // Rethrown as the type that parse_options catches, so an unreadable image ends in a message
      // and status 2.
      throw ScenarioError(e.what());
    }
  }
}

// Every image the run loads or may load: the one given and the one run,
// and with --bench the target build's.
void add_image_inputs(const Given& g, const SimOptions& o, board::OutputPlan& plan) {
  if (g.image) plan.add_input("--image", *g.image);
  // o.image is set only when g.image is, so *g.image holds a value here. The two differ when the
  // focus program's image replaced the one typed; both are registered.
  if (o.image && o.image != std::filesystem::path(*g.image)) {
    plan.add_input("--image (the focus program's image)", *o.image);
  }
#ifdef VELTOR_SIM_BENCH_IMAGE
  if (o.bench) {
    std::filesystem::path built = VELTOR_SIM_BENCH_IMAGE;
    plan.add_input("--bench (its image)", built);
    // replace_filename changes built itself, so the first image has to be registered before this
    // line.
    plan.add_input("--bench (its image)", built.replace_filename("VELTOR-focus.elf"));
  }
#endif
}

void apply_mode(const Given& g, SimOptions& o) {
  if (g.pty && g.bench) throw ScenarioError("--pty and --bench do not go together");
  o.pty = g.pty;
  o.realtime = g.realtime;
  o.bench = g.bench;
  o.quiet = g.quiet;
  o.forever = g.pty && !o.duration_given;
  if (g.log) {
    if (g.bench) throw ScenarioError("--log and --bench do not go together");
    o.log = parse_log_categories(*g.log);
  }
  if (g.pty_link) {
    if (!g.pty) throw ScenarioError("--pty-link needs --pty");
    // Compared with the paths as typed, since the outputs are not resolved until apply_outputs
    // runs after this.
    check_pty_link_place(*g.pty_link, {{"--vcd", g.vcd},
                                       {"--report", g.report},
                                       {"--track", g.track},
                                       {"--pulseview", g.vcd_options.pulseview}});
    o.pty_link = *g.pty_link;
  }
}

// Every output resolved, and none on an input or on another output, before
// anything runs.
void apply_outputs(const Given& g, SimOptions& o) {
  board::OutputPlan plan;
  for (const std::string& file : g.scenario_files) plan.add_input("--scenario", file);
  for (const board::scenario::Description* d : {&o.scenario.path, &o.scenario.surface}) {
    if (!d->file.empty()) plan.add_input("--" + d->what, d->file);
  }
  for (const auto& named : o.scenario.named_files) plan.add_input(named.where, named.file);
  add_image_inputs(g, o, plan);
  // Standard output is claimed only when the serial bytes go there. The cases of a batch set
  // quiet, so they do not claim it.
  if (!o.pty && !o.quiet && !o.bench)
    plan.add_standard_output("the serial bytes on standard output (--quiet leaves it free)");
  if (g.vcd) o.vcd = plan.add_output("--vcd", *g.vcd);
  if (g.report) o.report = plan.add_output("--report", *g.report);
  if (g.track) o.track = plan.add_output("--track", *g.track);
  apply_vcd_options(g.vcd_options, o, plan);
  apply_debug_options(g.debug, o, plan);
}

SimOptions build_options(const Given& g) {
  // The order matters: apply_firmware reads the scenario's program, apply_mode reads
  // duration_given, and apply_outputs reads the image, the mode flags and the files the scenario
  // names.
  SimOptions o;
  apply_scenario(g, o);
  apply_firmware(g, o);
  apply_mode(g, o);
  apply_outputs(g, o);
  check_step_options(g.checks);
  o.checks = g.checks;
  // The path and surface are built now, so a bad one is reported before
  // anything runs, and their files are read once.
  o.path = board::scenario::make_path(o.scenario.path, o.scenario.seed);
  o.surface = board::scenario::make_surface(o.scenario.surface, o.scenario.seed);
  // Path, surface and steps are all given the seed as it stands after --seed, not the one the
  // scenario file held.
  board::scenario::with_scenario_seed(o.scenario.steps, o.scenario.seed);
  return o;
}

// The command line for one scenario of several.
Given one_of_many(const Given& g, const std::string& file) {
  Given one = g;
  one.scenario_files = {file};
  one.quiet = true;
  return one;
}

// The options of a batch that are not of its files, checked once: a bad
// one is the command line's fault, not each scenario's.
void check_batch_command_line(const Given& g) {
  if (g.vcd || g.report || g.track || g.pty || g.realtime || g.bench || g.debug.gdb ||
      g.debug.profile || g.debug.profile_top || g.debug.itm) {
    throw ScenarioError(
        "--vcd, --report, --track, --pty, --realtime, --bench, --gdb, --profile and --itm are "
        "for one run, not several scenarios (--artifacts keeps each one's report, track and "
        "VCD)");
  }
  Given bare = g;
  bare.scenario_files.clear();
  bare.quiet = true;
  // Called for its exceptions alone; the result is dropped. With no file the options fall on a
  // default scenario, so --duration 0, for example, is refused here once rather than in every
  // case.
  build_options(bare);
}

// One case of a batch, in a child of its worker (see batch/batch_worker.h):
// its serial lines stamped on standard output, its verdict on descriptor 3,
// its outputs in its folder of artefacts.
SimOptions case_options(const Given& g, const std::string& file, const std::string& artifacts) {
  Given one = one_of_many(g, file);
  if (!artifacts.empty()) {
    const CaseOutputs outputs = case_outputs(artifacts);
    // Put into Given rather than into the finished options, so the artefacts pass through the same
    // OutputPlan as paths typed by hand.
    one.report = outputs.report;
    one.track = outputs.track;
    one.vcd = outputs.vcd;
  }
  SimOptions o = build_options(one);
  o.verdict_fd = kVerdictFd;
  o.serial_log_fd = STDOUT_FILENO;
  return o;
}

}  // namespace

ParseOutcome parse_options(int argc, char** argv) {
  CLI::App app(kDescription, "veltor-sim");
  app.get_formatter()->column_width(34);
  app.footer(kExitStatus);
  // CLI11 keeps references to the members of g and fills them during app.parse, so g has to stay
  // in place until then.
  Given g;
  add_scenario_options(app, g);
  add_firmware_options(app, g);
  add_output_options(app, g);
  add_mode_options(app, g);
  add_debug_options(app, g.debug);
  add_log_options(app, g.log);
  add_step_options(app, g.checks);
  add_batch_options(app, g.batch);

  app.set_version_flag("--version", veltor::version_text("veltor-sim"));

  ParseOutcome outcome;
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // have to come before the general one or they would end in status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return outcome;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return outcome;
  } catch (const CLI::ParseError& e) {
    std::cerr << "veltor-sim: " << e.what() << " (see veltor-sim --help)\n";
    outcome.exit_status = 2;
    return outcome;
  }

  try {
    // The worker's function is called after this function has returned, so it holds its own copy
    // of g. The lambda passed to make_batch refers to the local g and must not be kept beyond that
    // call.
    if (g.batch.worker) {
      // The dispatcher has checked the command line and every file.
      outcome.batch_worker = [g](const std::string& file, const std::string& artifacts) {
        // Runs outside the try block around it: what case_options throws goes to the function's
        // caller, not to the handlers below.
        return case_options(g, file, artifacts);
      };
    } else if (is_batch(g.batch, g.scenario_files)) {
      check_batch_command_line(g);
      // Each scenario checked as if it were the only one, before any runs;
      // one that is not a scenario is an error case of the batch.
      outcome.batch =
          make_batch(g.batch, g.scenario_files, {argv + 1, argv + argc},
                     [&g](const std::string& file) { return build_options(one_of_many(g, file)); });
    } else {
      outcome.options = build_options(g);
    }
  } catch (const ScenarioError& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
    outcome.exit_status = 2;
  } catch (const board::OutputError& e) {
    // An output refused while the options are built counts as bad input, hence 2; status 1 is for
    // one that fails once the run is under way.
    std::cerr << "veltor-sim: " << e.what() << "\n";
    outcome.exit_status = 2;
  }
  return outcome;
}

}  // namespace sim
