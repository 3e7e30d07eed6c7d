#include "sim_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <map>

namespace sim {

namespace {

using board::scenario::ScenarioError;

constexpr const char* kDescription =
    "Runs the VELTOR firmware, power-on to power-off, on the virtual board with the sensor moving\n"
    "over a surface, and writes the bytes of the board's serial line to standard output\n"
    "(diagnostics go to standard error).\n\n"
    "Paths (mm, s): still | line:speed=20,angle=0,length=0 | circle:radius=20,period=4 |\n"
    "  figure8:size=40,period=4 | walk:speed=20,turn=90,step=0.05,seed=N | csv:FILE (time,x,y)\n"
    "Surfaces: texture:scale=0.4,contrast=0.8,seed=N | pgm:FILE\n"
    "Resolution: 400 counts per inch (15.748 counts per mm) unless a scenario sets "
    "counts_per_inch.";

void check_output_place(const std::filesystem::path& file, const char* option) {
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    throw ScenarioError(std::string(option) + " " + file.string() + ": directory " + dir.string() +
                        " does not exist");
  }
  if (std::filesystem::is_directory(file, error)) {
    throw ScenarioError(std::string(option) + " " + file.string() + ": is a directory");
  }
}

}  // namespace

ParseOutcome parse_options(int argc, char** argv) {
  CLI::App app(kDescription, "veltor-sim");
  app.get_formatter()->column_width(34);

  std::optional<double> duration;
  std::optional<std::uint64_t> seed;
  std::optional<std::string> path, surface, scenario_file, crystal, sensor, drop, corrupt;
  std::optional<std::string> program, image, vcd, report, track;
  bool pty = false, realtime = false, bench = false, quiet = false;

  app.add_option("--duration", duration, "Virtual seconds of the run (default 5)");
  app.add_option("--seed", seed, "Seed of every random choice (default 1)");
  app.add_option("--path", path, "The sensor's path over the surface (default figure8)");
  app.add_option("--surface", surface, "What the sensor sees (default texture)");
  app.add_option("--scenario", scenario_file, "A scenario file (JSON); options override it");
  app.add_option("--crystal", crystal, "absent: the 8 MHz crystal never starts")
      ->check(CLI::IsMember({"present", "absent"}));
  app.add_option("--sensor", sensor, "Sensor fault: absent-low, absent-high, busy, garbage")
      ->check(CLI::IsMember({"present", "absent-low", "absent-high", "busy", "garbage"}));
  app.add_option("--drop-image-bytes", drop, "Image bytes lost on the wire, e.g. 0,10-19");
  app.add_option("--corrupt-image-bytes", corrupt, "Image bytes arriving with their bits flipped");
  app.add_option("--program", program, "Firmware program: main or focus (default main)")
      ->check(CLI::IsMember({"main", "focus"}));
  app.add_option("--image", image, "Run this ARM image (VELTOR.elf) in the emulator");
  app.add_option("--vcd", vcd, "Write the logic trace as VCD");
  app.add_option("--report", report, "Write a JSON summary of the run");
  app.add_option("--track", track, "Write each printed line beside the true path (CSV)");
  app.add_flag("--pty", pty, "Serial line on a pseudo-terminal at real-time pace (runs until ^C)");
  app.add_flag("--realtime", realtime, "Write standard output at the line's real-time pace");
  app.add_flag("--bench", bench,
               "Print virtual seconds per wall second: the default scenario and a one-hour run, "
               "and the default scenario on the emulator");
  app.add_flag("--quiet", quiet, "Do not write the serial bytes to standard output");

  ParseOutcome outcome;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return outcome;
  } catch (const CLI::ParseError& e) {
    std::cerr << "veltor-sim: " << e.what() << " (see veltor-sim --help)\n";
    outcome.exit_status = 2;
    return outcome;
  }

  try {
    SimOptions o;
    if (scenario_file) o.scenario = board::scenario::load_scenario(*scenario_file);
    auto& s = o.scenario;
    if (duration) {
      // Written so that NaN fails too.
      if (!(*duration > 0 && *duration <= board::scenario::kMaxDuration)) {
        throw ScenarioError("--duration: must be a number of seconds above 0 and at most 1e8");
      }
      s.duration_s = *duration;
      o.duration_given = true;
    }
    if (seed) s.seed = *seed;
    if (path) s.path = board::scenario::parse_description(*path, "path");
    if (surface) s.surface = board::scenario::parse_description(*surface, "surface");
    if (crystal) s.crystal_present = *crystal == "present";
    if (sensor) s.sensor = *board::scenario::sensor_state_named(*sensor);
    if (drop) s.drop_image_bytes = board::scenario::parse_index_list(*drop, "--drop-image-bytes");
    if (corrupt) {
      s.corrupt_image_bytes = board::scenario::parse_index_list(*corrupt, "--corrupt-image-bytes");
    }
    if (program == std::optional<std::string>("focus")) o.program = Program::Focus;
    if (o.program == Program::Focus && !have_program(Program::Focus)) {
      throw ScenarioError("--program focus: not available in this build");
    }
    if (image) {
      o.image = *image;
      if (!std::filesystem::is_regular_file(*o.image)) {
        throw ScenarioError("--image " + *image + ": no such file");
      }
      if (!have_image_runner()) {
        throw ScenarioError("--image " + *image +
                            ": running an ARM image is not available in this build");
      }
    }
    const std::pair<const std::optional<std::string>*, const char*> outputs[] = {
        {&vcd, "--vcd"}, {&report, "--report"}, {&track, "--track"}};
    for (const auto& [value, name] : outputs) {
      if (*value) check_output_place(**value, name);
    }
    if (vcd) o.vcd = *vcd;
    if (report) o.report = *report;
    if (track) o.track = *track;
    if (pty && bench) throw ScenarioError("--pty and --bench do not go together");
    o.pty = pty;
    o.realtime = realtime;
    o.bench = bench;
    o.quiet = quiet;
    o.forever = pty && !o.duration_given;
    // Build the path and surface once now, so a bad one is reported before
    // anything runs.
    static_cast<void>(board::scenario::make_path(s.path, s.seed));
    static_cast<void>(board::scenario::make_surface(s.surface, s.seed));
    outcome.options = std::move(o);
  } catch (const ScenarioError& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
    outcome.exit_status = 2;
  }
  return outcome;
}

}  // namespace sim
