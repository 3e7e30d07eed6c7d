#include "simulation.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/scenario/path.h"
#include "board/scenario/path_chain.h"
#include "board/scenario/path_motion.h"
#include "board/scenario/surface.h"
#include "board/scenario/surface_pixels.h"
#include "bench_client.h"
#include "run_observer.h"
#include "run_outputs.h"
#include "realtime_pacer.h"
#include "run_report.h"
#include "serial_log.h"
#include "serial_output.h"
#include "steps/run_checks.h"
#include "steps/verdict.h"
#include "stop_signals.h"
#include "vcd_space.h"

#if VELTOR_SIM_HAVE_SENSOR
#include "board/sensor/sensor_model.h"
#endif

// The firmware's own sensor image, linked in from the firmware library.
extern const unsigned char SROM[1986];

namespace sim {

namespace {

using board::scenario::SensorState;

#if VELTOR_SIM_HAVE_SENSOR
board::SensorPresence presence_of(SensorState state) {
  switch (state) {
    case SensorState::AbsentLow:
      return board::SensorPresence::AbsentLow;
    case SensorState::AbsentHigh:
      return board::SensorPresence::AbsentHigh;
    case SensorState::Garbage:
      return board::SensorPresence::Garbage;
    default:
      return board::SensorPresence::Present;
  }
}

board::SensorConfig sensor_config(const board::scenario::Scenario& s) {
  board::SensorConfig c;
  c.seed = s.seed;
  c.presence = presence_of(s.sensor);
  c.busy = s.sensor == SensorState::Busy;
  c.expected_image.assign(SROM, SROM + sizeof SROM);
  c.drop_image_bytes = s.drop_image_bytes;
  c.corrupt_image_bytes = s.corrupt_image_bytes;
  return c;
}
#endif

// A full disk under the VCD ends the run at once, with nothing replaced; a window
// whose event never came is worth a word. False when the run must fail.
bool report_vcd_state(const SimOptions& o, const RunOutputs& outputs) {
  const board::VcdWriter* vcd = outputs.vcd();
  if (vcd == nullptr) return true;
  if (vcd->write_failed()) {
    const int error = vcd->write_error() != 0 ? vcd->write_error() : EIO;
    std::cerr << "veltor-sim: --vcd " << o.vcd->given.string() << ": " << std::strerror(error)
              << "; the run stopped at " << board::scenario::to_seconds(vcd->failed_at())
              << " s of board time, after " << vcd->bytes_written()
              << " bytes of the trace; no output file was replaced\n";
    return false;
  }
  if (o.vcd_request.trigger && !vcd->triggered()) {
    std::cerr << "veltor-sim: --vcd-on " << o.vcd_request.trigger->given
              << ": the event did not happen; the VCD holds the lines' levels at the end\n";
  }
  return true;
}

}  // namespace

#if VELTOR_SIM_HAVE_SENSOR
nlohmann::json sensor_report(const board::SensorModel& sensor) {
  const board::MotionCounts reported = sensor.reported_totals();
  const board::MotionCounts pending = sensor.pending_motion();
  return {{"image_ok", sensor.image_ok()},
          {"image_bytes_received", sensor.image_bytes_received()},
          {"configured", sensor.configured()},
          {"motion_bursts", sensor.motion_bursts()},
          {"reported_counts", {{"x", reported.dx}, {"y", reported.dy}}},
          {"pending_counts", {{"x", pending.dx}, {"y", pending.dy}}}};
}
#endif

// Where the serial bytes went; with --quiet they went nowhere on purpose.
nlohmann::json serial_report(const SerialOutput* serial, bool on_pty) {
  if (serial == nullptr) return {{"to", nullptr}};
  nlohmann::json r = serial->account().to_json();
  r["to"] = on_pty ? "pty" : "stdout";
  return r;
}

int run_simulation(const SimOptions& o) {
  const auto& s = o.scenario;
  try {
    std::unique_ptr<FirmwareBackend> backend;
    try {
      backend = o.image ? make_image_backend(*o.image, o.debug, o.loaded_image)
                        : make_host_backend(o.program);
    } catch (const std::invalid_argument& e) {
      std::cerr << "veltor-sim: " << e.what() << "\n";
      return 2;
    }
    // A chain, so that a step can send the sensor along another path.
    board::scenario::PathChain path(o.path);
    const std::shared_ptr<board::scenario::Surface> surface = o.surface;
    board::scenario::PathMotion motion(path, s.counts_per_mm());
    board::scenario::SurfacePixels pixels(path, *surface,
                                          1 / board::scenario::kCountsPerMillimetre);

    board::BoardConfig config;
    config.crystal_present = s.crystal_present;
    config.duration = o.forever ? board::kNever : board::from_seconds(s.duration_s);
    config.log_unimplemented = o.log.unimp;
    board::Board board(config);
    std::optional<RealtimePacer> pacer;
    if (o.realtime) {
      pacer.emplace(board.clock());
      board.bus().schedule(*pacer, "realtime");
    }

#if VELTOR_SIM_HAVE_SENSOR
    board::SensorModel sensor(board, sensor_config(s));
    sensor.set_motion_source(&motion);
    sensor.set_pixel_source(&pixels);
    board.spi1().attach(&sensor);
#else
    std::cerr << "veltor-sim: this build has no sensor model; nothing answers on SPI1\n";
#endif

    std::unique_ptr<PtyLine> pty;
    if (o.pty) {
      pty = std::make_unique<PtyLine>(o.pty_link);
      std::cerr << "veltor-sim: serial line on " << pty->path() << "\n";
    }
    std::unique_ptr<SerialOutput> serial;
    if (pty) {
      serial = std::make_unique<SerialOutput>(*pty);
    } else if (!o.quiet) {
      serial = std::make_unique<SerialOutput>(STDOUT_FILENO, o.realtime);
    }
    // An output that cannot be created (a directory without write
    // permission) is bad input too: nothing has run yet.
    std::optional<RunOutputs> opened;
    try {
      opened.emplace(o);
    } catch (const board::OutputError& e) {
      // A FIFO waits for its reader; a signal may end that wait.
      if (stop_reason() != 0) return exit_status_of_stop(stop_reason());
      std::cerr << "veltor-sim: " << e.what() << "\n";
      return 2;
    }
    RunOutputs& outputs = *opened;
    RunObserver observer(board.clock(), path, motion, outputs.track());

#if VELTOR_SIM_HAVE_SENSOR
    // An absent sensor reports nothing: what the firmware prints then comes
    // from an idle MISO line, not from totals.
    if (s.sensor != SensorState::AbsentLow && s.sensor != SensorState::AbsentHigh) {
      observer.set_reported_totals([&sensor] { return sensor.reported_totals(); });
    }
#endif
    board.trace().attach(observer);
    if (board::OutputFile* itm = outputs.itm()) {
      // Port 0's bytes as a SWO viewer shows that channel: the bytes of each
      // store, lowest first.
      board.itm().on_stimulus([itm](unsigned port, std::uint32_t value, unsigned bytes) {
        if (port != 0) return;
        char text[4];
        for (unsigned i = 0; i < bytes; ++i) text[i] = static_cast<char>(value >> (8 * i));
        itm->write(std::string_view(text, bytes));
      });
    }
    if (serial) board.trace().attach(*serial);
    std::unique_ptr<SerialLog> serial_log;
    if (o.serial_log_fd >= 0) {
      serial_log = std::make_unique<SerialLog>(o.serial_log_fd);
      board.trace().attach(*serial_log);
    }
    std::optional<VcdDiskGuard> disk_guard;
    if (outputs.vcd()) {
      if (outputs.vcd_trigger()) board.trace().attach(*outputs.vcd_trigger());
      board.trace().attach(*outputs.vcd());
      disk_guard.emplace(board.clock(), *outputs.vcd());
      board.trace().attach(*disk_guard);
    }

    StepControls controls;
    controls.last_position = [&observer] { return observer.last_line_position(); };
    controls.stack_high_water = [&backend] { return backend->stack_high_water(); };
    controls.set_path = [&path](const board::scenario::SetPath& step, board::Ticks at) {
      path.continue_with(step.built_path, board::scenario::to_seconds(at));
    };
#if VELTOR_SIM_HAVE_SENSOR
    controls.set_sensor = [&sensor](SensorState state, board::Ticks at) {
      sensor.set_presence(presence_of(state), state == SensorState::Busy, at);
    };
#endif
    const std::unique_ptr<StepRunner> checks = start_checks(board, s, o.checks, controls);

    std::string failure;
    try {
      backend->run(board);
    } catch (const std::exception& e) {
      failure = e.what();
      if (outputs.vcd_trigger()) outputs.vcd_trigger()->on_fault(board.clock().now());
    }
    board.trace().end(board.clock().now());
    const board::Ticks end = std::min(board.clock().now(), board.clock().power_off_at());
    if (checks) checks->finish(end);
    write_verdict(o.verdict_fd, checks.get(), end, failure);
    if (serial) {
      serial->finish();
      // Every byte is accounted for; a closed standard output is no news.
      const std::string loss = serial->account().describe_loss();
      if (!loss.empty() && stop_reason() != SIGPIPE) std::cerr << "veltor-sim: " << loss << "\n";
    }
    // A failed run still lands its outputs, complete up to the fault.
    if (!failure.empty()) {
      std::cerr << "veltor-sim: the run failed at "
                << board::scenario::to_seconds(board.clock().now()) << " s: " << failure << "\n"
                << backend->fault_text();
    }
    backend->finish(outputs.profile());
    nlohmann::json report;
    if (outputs.wants_report()) {
      report = run_report(o, observer, *backend);
      report["serial"] = serial_report(serial.get(), pty != nullptr);
#if VELTOR_SIM_HAVE_SENSOR
      report["sensor_model"] = sensor_report(sensor);
#endif
      if (!failure.empty()) {
        const nlohmann::json fault = backend->fault();
        report["fault"] = fault.is_null() ? nlohmann::json{{"what", failure}} : fault;
      }
    }
    if (!report_vcd_state(o, outputs)) return 1;
    outputs.commit(report);
    if (!failure.empty()) return 1;
    const int stop = stop_reason();
    // A signal says why the run ended, even if standard output failed with
    // it (a closed terminal: SIGHUP, then EIO).
    if (stop != 0 && stop != SIGPIPE) {
      std::cerr << "veltor-sim: " << stop_name(stop) << ": stopped at "
                << board::scenario::to_seconds(board.clock().now()) << " s virtual time\n";
      return exit_status_of_stop(stop);
    }
    if (checks && !report_checks(*checks, std::cerr)) return 1;
    if (serial && serial->write_error() != 0 && serial->write_error() != EPIPE) {
      std::cerr << "veltor-sim: standard output: " << std::strerror(serial->write_error()) << "\n";
      return 1;
    }
    // A closed standard output ends the run quietly, as `| head` expects.
    if (stop == SIGPIPE) return exit_status_of_stop(stop);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
    return 1;
  }
}

int run_benchmark(const SimOptions& options) {
  struct Run {
    const char* backend;
    SimOptions options;
    bool attached = false;  // a client on its GDB server lets it run
  };
  std::vector<Run> runs;
  SimOptions host = options;
  host.image.reset();
  host.quiet = true;
  host.bench = false;
  runs.push_back({"host", host});
  if (!options.duration_given) {
    runs.push_back({"host", host});
    runs.back().options.scenario.duration_s = 3600.0;
  }
  // The emulator on the same scenario: the image given, or the target
  // build's image of the program when it is there.
  std::optional<std::filesystem::path> image = options.image;
#ifdef VELTOR_SIM_BENCH_IMAGE
  std::filesystem::path built = VELTOR_SIM_BENCH_IMAGE;
  if (options.program == Program::Focus) built.replace_filename("VELTOR-focus.elf");
  std::error_code error;
  if (!image && std::filesystem::is_regular_file(built, error)) image = built;
#endif
  if (image) {
    runs.push_back({"image", host});
    runs.back().options.image = image;
    // Past the boot: the emulator's speed on the polling the firmware does.
    if (!options.duration_given) {
      runs.push_back(runs.back());
      runs.back().options.scenario.duration_s = 600.0;
    }
#if VELTOR_SIM_HAVE_EMU
    // The same run with a debugger attached and nothing set.
    runs.push_back(runs.back());
    runs.back().backend = "image+gdb";
    runs.back().attached = true;
#endif
  }
  // With --vcd: each run without the trace, then with it (its window as
  // given), one after the other so the two meet the machine alike.
  if (options.vcd) {
    std::vector<Run> paired;
    for (const Run& run : runs) {
      paired.push_back(run);
      paired.back().options.vcd.reset();
      paired.push_back(run);
      const std::string name = run.backend;
      paired.back().backend = name == "host"    ? "host+vcd"
                              : name == "image" ? "image+vcd"
                                                : "image+gdb+vcd";
    }
    runs = paired;
  }
  std::printf("%-10s %12s %12s %14s %12s\n", "back-end", "virtual s", "wall s", "virtual/wall",
              "peak RSS MB");
  std::fflush(stdout);
  int status = 0;
  for (Run& run : runs) {
    const double duration = run.options.scenario.duration_s;
    if (run.attached) {
      run.options.debug.gdb_host = "127.0.0.1";
      run.options.debug.gdb_port = free_local_port();
    }
    // Each run is a power-on: a fresh process with the firmware's statics
    // at their start values. The child times its own run and sends the
    // figure back, so process start-up is not counted.
    int fds[2];
    if (::pipe(fds) != 0) {
      std::cerr << "veltor-sim: cannot create a pipe\n";
      return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      std::cerr << "veltor-sim: cannot fork\n";
      return 1;
    }
    if (child == 0) {
      ::close(fds[0]);
      const auto start = std::chrono::steady_clock::now();
      const int result = run_simulation(run.options);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const bool sent = ::write(fds[1], &seconds, sizeof seconds) == sizeof seconds;
      _exit(sent ? result : 1);
    }
    ::close(fds[1]);
    if (run.attached && !continue_to_the_end(run.options.debug.gdb_port)) {
      std::cerr << "veltor-sim: the benchmark's client could not attach\n";
    }
    double wall = 0;
    const bool got = ::read(fds[0], &wall, sizeof wall) == sizeof wall;
    ::close(fds[0]);
    int wait_status = 0;
    rusage usage{};
    ::wait4(child, &wait_status, 0, &usage);
    if (!got || !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
      std::cerr << "veltor-sim: the " << duration << " s " << run.backend
                << " benchmark run failed\n";
      status = 1;
      continue;
    }
    std::printf("%-10s %12.1f %12.3f %13.0fx %12.1f\n", run.backend, duration, wall,
                duration / wall, static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
  }
  if (image) std::printf("image: %s\n", image->c_str());
  return status;
}

}  // namespace sim
