/*
 * Offers two ways to run the firmware behind one interface: calling an entry function linked into
 * this process, or running an ARM image in the emulator. The factories turn setup failures into
 * std::invalid_argument worded for the command line, while run() throws std::runtime_error when a
 * run ends badly. ImageBackend::run() stores the emulator's report in a member first, and the
 * methods that describe the run or its fault read it afterwards.
 */
#include "firmware_backend.h"

#include <stdexcept>

#include "board/active_board.h"
#include "board/power_off.h"

#include "debug_options.h"
#include "pty_line.h"

#if VELTOR_SIM_HAVE_EMU
#include <iostream>

#include "emu/image_runner.h"
#include "fault_dump.h"
#include "gdb/tcp_transport.h"
#include "image_stats.h"
#include "profile_top.h"
#include "stop_signals.h"
#endif

int veltor_firmware_main();
#if VELTOR_SIM_HAVE_FOCUS
int veltor_focus_main();
#endif

namespace sim {

namespace {

// The firmware's statics start at their power-on values once per process,
// so one process runs it once.
class HostBackend : public FirmwareBackend {
 public:
  explicit HostBackend(int (*entry)()) : entry_(entry) {}

  void run(board::Board& board) override {
    // Clears the active board on every way out, exceptions included, so that the pointer does not
    // outlive this run.
    struct Attach {
      explicit Attach(board::Board& b) { board::set_active_board(&b); }
      ~Attach() { board::set_active_board(nullptr); }
    } attach(board);
    try {
      // Power-off arrives as an exception that unwinds the firmware up to here, and it is the one
      // good end. Other exceptions go on to the caller.
      entry_();
    } catch (const board::PowerOff&) {
      return;
    }
    throw std::runtime_error("the firmware's main returned");
  }

 private:
  int (*entry_)();
};

#if VELTOR_SIM_HAVE_EMU
// Runs an image in the emulator and keeps its results. The transport, statistics and profile are
// members because run() hands the emulator plain pointers to them, so they have to stay in place
// while it runs.
class ImageBackend : public FirmwareBackend {
 public:
  ImageBackend(const std::filesystem::path& image, std::shared_ptr<const emu::ImageRunner> runner,
               const DebugRequest& debug, std::unique_ptr<gdb::TcpTransport> transport)
      : image_(image),
        runner_(std::move(runner)),
        debug_(debug),
        transport_(std::move(transport)) {}

  void run(board::Board& board) override {
    // The statistics listen twice: as a trace sink to the board's pins and serial lines, and below
    // as the emulator's observer. Attaching before the run lets them see the boot.
    board.trace().attach(stats_);
    emu::ImageRunOptions options;
    options.observer = &stats_;
    if (transport_) {
      options.debug.transport = transport_.get();
      options.debug.note = [](const std::string& text) {
        std::cerr << "veltor-sim: " << text << "\n";
      };
      options.debug.should_stop = [] { return stop_reason() != 0; };
      options.debug.new_history = [] { PtyLine::history_restarts(); };
    }
    if (debug_.profiling()) options.profile = &profile_;
    if (debug_.fault_handler) options.on_fault = emu::ImageRunOptions::OnFault::Handler;
    // Stored before the fault test, so that fault_text() and fault() still have the report after
    // the throw.
    run_ = runner_->run(board, options);
    if (!run_.fault.empty()) throw std::runtime_error("image run ended: " + run_.fault);
  }
  nlohmann::json report() const override { return stats_.report(run_, image_); }
  void finish(board::OutputFile* profile) const override {
    if (profile != nullptr) profile->write(profile_.collapsed());
    if (debug_.profile_top > 0) print_profile_top(profile_, debug_.profile_top);
  }
  std::string fault_text() const override { return dump().text(); }
  nlohmann::json fault() const override { return dump().json(); }
  std::optional<std::uint32_t> stack_high_water() const override {
    return stats_.stack_high_water();
  }
  std::string stopped_by() const override { return run_.killed ? "debugger" : ""; }

 private:
  // Built once: the message and the report share it, and it asks
  // addr2line for source lines.
  const FaultDump& dump() const {
    // Made on first use, so a run whose fault nobody asks for starts no addr2line. It copies from
    // run_, so it must not be asked for before run() has ended.
    if (!dump_) dump_.emplace(run_, runner_->image(), image_);
    return *dump_;
  }

  std::filesystem::path image_;
  std::shared_ptr<const emu::ImageRunner> runner_;
  DebugRequest debug_;
  std::unique_ptr<gdb::TcpTransport> transport_;
  ImageStats stats_;
  emu::CycleProfile profile_;
  emu::ImageReport run_;
  mutable std::optional<FaultDump> dump_;
};
#endif

}  // namespace

bool have_program(Program program) {
#if VELTOR_SIM_HAVE_FOCUS
  static_cast<void>(program);
  return true;
#else
  return program == Program::Main;
#endif
}

bool have_image_runner() {
#if VELTOR_SIM_HAVE_EMU
  return true;
#else
  return false;
#endif
}

std::unique_ptr<FirmwareBackend> make_host_backend(Program program) {
  if (program == Program::Main) return std::make_unique<HostBackend>(&veltor_firmware_main);
#if VELTOR_SIM_HAVE_FOCUS
  return std::make_unique<HostBackend>(&veltor_focus_main);
#else
  throw std::invalid_argument("--program focus: not available in this build");
#endif
}

std::shared_ptr<const emu::ImageRunner> read_image(const std::filesystem::path& image) {
#if VELTOR_SIM_HAVE_EMU
  try {
    return std::make_shared<const emu::ImageRunner>(image);
  } catch (const std::exception& e) {
    throw std::invalid_argument("--image " + image.string() + ": " + e.what());
  }
#else
  throw std::invalid_argument("--image " + image.string() +
                              ": running an ARM image is not available in this build");
#endif
}

std::unique_ptr<FirmwareBackend> make_image_backend(
    const std::filesystem::path& image, const DebugRequest& debug,
    std::shared_ptr<const emu::ImageRunner> loaded) {
#if VELTOR_SIM_HAVE_EMU
  // Loaded before the port is opened, so a bad image is refused without a GDB server ever
  // listening.
  if (!loaded) loaded = read_image(image);
  std::unique_ptr<gdb::TcpTransport> transport;
  if (debug.gdb_host) {
    try {
      transport =
          std::make_unique<gdb::TcpTransport>(gdb::Endpoint{*debug.gdb_host, debug.gdb_port});
    } catch (const std::runtime_error& e) {
      throw std::invalid_argument(std::string("--gdb: ") + e.what());
    }
    std::cerr << "veltor-sim: GDB server on " << transport->host() << ":" << transport->port()
              << std::endl;
  }
  std::unique_ptr<FirmwareBackend> backend;
  try {
    // The transport is null without a GDB host, and run() then sets up no debugging.
    backend = std::make_unique<ImageBackend>(image, std::move(loaded), debug, std::move(transport));
  } catch (const std::exception& e) {
    throw std::invalid_argument("--image " + image.string() + ": " + e.what());
  }
  return backend;
#else
  static_cast<void>(debug);
  static_cast<void>(loaded);
  throw std::invalid_argument("--image " + image.string() +
                              ": running an ARM image is not available in this build");
#endif
}

}  // namespace sim
