// The two ways the firmware runs on the virtual board, behind one call, so
// a scenario test can be parameterised over both:
//   Host:  the firmware compiled for the PC, in a fresh process;
//   Image: the cross-compiled VELTOR.elf on the Cortex-M3 emulator.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "board/board.h"
#include "board/fresh_process_run.h"

#if defined(VELTOR_HAS_EMU)
#include "emu/image_runner.h"
#endif

namespace veltor_test {

enum class Backend { Host, Image };

std::string to_string(Backend backend);

// The target build's image: $VELTOR_TARGET_ELF if set, else the path the
// build passes in; nullopt when there is no such file (tests then skip).
std::optional<std::filesystem::path> target_elf();

// Whether `backend` can run here (Image needs the emulator and the image).
bool backend_available(Backend backend);

// One power-on run of the whole firmware. `setup` attaches devices before
// the firmware starts. The Image back-end throws std::runtime_error if it
// is not available.
board::RunOutcome run_on(Backend backend, const board::BoardConfig& config,
                         const std::function<void(board::Board&)>& setup);

#if defined(VELTOR_HAS_EMU)
struct ImageRun {
  board::RunOutcome outcome;
  emu::ImageReport report;
};

// The Image back-end with its report (stack, counts, fault) and options.
ImageRun run_image(const board::BoardConfig& config,
                   const std::function<void(board::Board&)>& setup,
                   const emu::ImageRunOptions& options = {});
#endif

}  // namespace veltor_test
