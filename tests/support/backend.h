// The two ways the firmware runs on the virtual board, behind one call, so
// a scenario test can be parameterised over both:
//   Host:  the firmware compiled for the PC, in a fresh process;
//   Image: the cross-compiled image on the Cortex-M3 emulator, in this process.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "board/board.h"
#include "board/fresh_process_run.h"

#if defined(VELTOR_HAS_EMU)
#include "emu/image_runner.h"
#endif

namespace veltor_test {

enum class Backend { Host, Image };

// The program on the board: VELTOR itself, or the lens-focusing VELTOR-focus.
// CaptureProbe is a test image (image back-end only) that runs both frame
// captures once after the boot.
enum class Program { Veltor, Focus, CaptureProbe };

std::string to_string(Backend backend);
// For gtest's messages: "Host" / "Image".
void PrintTo(Backend backend, std::ostream* out);

// Both back-ends, and their names, for INSTANTIATE_TEST_SUITE_P.
inline auto all_backends() {
  return testing::Values(Backend::Host, Backend::Image);
}
std::string backend_name(const testing::TestParamInfo<Backend>& info);

// The target build's image of `program`: VELTOR.elf is $VELTOR_TARGET_ELF if
// set, else the path the build passes in; VELTOR-focus.elf sits beside it.
// nullopt when there is no such file (tests then skip).
std::optional<std::filesystem::path> target_elf(Program program = Program::Veltor);

// Whether `program` can run on `backend` here (Image needs the emulator and
// the image).
bool backend_available(Backend backend, Program program = Program::Veltor);

// Skips the running test when `backend` cannot run `program` here.
#define VELTOR_REQUIRE_BACKEND(...)                                        \
  if (!::veltor_test::backend_available(__VA_ARGS__)) {                    \
    GTEST_SKIP() << "no target image here; build the target preset first"; \
  }

// Devices a setup attached that must live through the run and die before
// the board (a sensor model listens to the board's pins and unplugs itself
// from SPI1 when destroyed).
using Owner = std::shared_ptr<void>;

class Setup;

template <typename T>
inline constexpr bool is_std_function = false;
template <typename R, typename... A>
inline constexpr bool is_std_function<std::function<R(A...)>> = true;

// What attaches devices to a board: any callable on a board, which may
// return the owner of what it attached.
template <typename F>
concept Attaching = std::invocable<F&, board::Board&> && !std::same_as<F, Setup>;

// Attaches devices to a board before the firmware starts. It takes either a
// callable `void(board::Board&)` (the devices outlive the run on their own)
// or one that returns what owns the devices: the run keeps that until the
// firmware has stopped and the trace has ended, then destroys it before the
// board. On the host back-end all of it happens in the run's own process.
class Setup {
 public:
  Setup() = default;

  // Implicit, so that a test passes its lambda as it is.
  template <Attaching F>
  Setup(F attach) {
    if constexpr (is_std_function<F>) {
      if (!attach) return;  // an empty std::function attaches nothing
    }
    attach_ = [attach = std::move(attach)](board::Board& board) mutable -> Owner {
      if constexpr (std::is_void_v<std::invoke_result_t<F&, board::Board&>>) {
        attach(board);
        return nullptr;
      } else {
        return Owner(attach(board));
      }
    };
  }

  // What owns the attached devices (nullptr if nothing needs owning).
  Owner operator()(board::Board& board) const { return attach_ ? attach_(board) : nullptr; }

 private:
  std::function<Owner(board::Board&)> attach_;
};

// One power-on run of the whole program. The Image back-end throws
// std::runtime_error if it is not available.
board::RunOutcome run_on(Backend backend, const board::BoardConfig& config, const Setup& setup,
                         Program program = Program::Veltor);

#if defined(VELTOR_HAS_EMU)
struct ImageRun {
  board::RunOutcome outcome;
  emu::ImageReport report;
};

// The Image back-end with its report (stack, counts, fault) and options.
ImageRun run_image(const board::BoardConfig& config, const Setup& setup,
                   const emu::ImageRunOptions& options = {}, Program program = Program::Veltor);
#endif

}  // namespace veltor_test
