#include "firmware_backend.h"

#include <stdexcept>

#include "board/active_board.h"
#include "board/power_off.h"

#if VELTOR_SIM_HAVE_EMU
#include "emu/image_runner.h"
#include "image_stats.h"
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
    struct Attach {
      explicit Attach(board::Board& b) { board::set_active_board(&b); }
      ~Attach() { board::set_active_board(nullptr); }
    } attach(board);
    try {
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
class ImageBackend : public FirmwareBackend {
 public:
  explicit ImageBackend(const std::filesystem::path& image) : image_(image), runner_(image) {}
  void run(board::Board& board) override {
    board.trace().attach(stats_);
    emu::ImageRunOptions options;
    options.observer = &stats_;
    run_ = runner_.run(board, options);
    if (!run_.fault.empty()) throw std::runtime_error("image run ended: " + run_.fault);
  }
  nlohmann::json report() const override { return stats_.report(run_, image_); }

 private:
  std::filesystem::path image_;
  emu::ImageRunner runner_;
  ImageStats stats_;
  emu::ImageReport run_;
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
  return VELTOR_SIM_HAVE_EMU + 0 != 0;
}

std::unique_ptr<FirmwareBackend> make_host_backend(Program program) {
  if (program == Program::Main) return std::make_unique<HostBackend>(&veltor_firmware_main);
#if VELTOR_SIM_HAVE_FOCUS
  return std::make_unique<HostBackend>(&veltor_focus_main);
#else
  throw std::invalid_argument("--program focus: not available in this build");
#endif
}

std::unique_ptr<FirmwareBackend> make_image_backend(const std::filesystem::path& image) {
#if VELTOR_SIM_HAVE_EMU
  try {
    return std::make_unique<ImageBackend>(image);
  } catch (const std::exception& e) {
    throw std::invalid_argument("--image " + image.string() + ": " + e.what());
  }
#else
  throw std::invalid_argument("--image " + image.string() +
                              ": running an ARM image is not available in this build");
#endif
}

}  // namespace sim
