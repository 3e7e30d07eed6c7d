/*
 * Runs one firmware program on a virtual board, either as host code in a fresh process or as an
 * image on the emulator, and gives back the same kind of outcome for both. run_on picks the path;
 * the image path goes through run_image, which finds its file with target_elf and reuses a runner
 * already loaded. backend_available relies on the same lookup, so a test can skip where a run
 * would throw.
 */
#include "support/backend.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "board/recorded_trace.h"
#include "focus_entry.h"
#include "support/firmware_entry.h"

namespace veltor_test {

std::string to_string(Backend backend) {
  return backend == Backend::Host ? "Host" : "Image";
}

void PrintTo(Backend backend, std::ostream* out) {
  *out << to_string(backend);
}

std::string backend_name(const testing::TestParamInfo<Backend>& info) {
  return to_string(info.param);
}

std::optional<std::filesystem::path> target_elf(Program program) {
  std::filesystem::path path;
  // An empty variable counts as unset and falls through to the path built in.
  if (const char* env = std::getenv("VELTOR_TARGET_ELF"); env != nullptr && *env != '\0') {
    path = env;
  } else {
#if defined(VELTOR_TARGET_ELF)
    path = VELTOR_TARGET_ELF;
#else
    return std::nullopt;
#endif
  }
  // Only the file name changes, so /b/VELTOR.elf becomes /b/VELTOR-focus.elf and an override moves
  // every program's directory.
  if (program == Program::Focus) path.replace_filename("VELTOR-focus.elf");
  if (program == Program::CaptureProbe) path.replace_filename("VELTOR-capture-probe.elf");
  std::error_code ec;
  // With the error code, a path that cannot be examined gives nullopt instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

bool backend_available(Backend backend, Program program) {
#if defined(VELTOR_HAS_EMU)
  if (backend == Backend::Host) return program != Program::CaptureProbe;
  return target_elf(program).has_value();
#else
  static_cast<void>(program);
  return backend == Backend::Host && program != Program::CaptureProbe;
#endif
}

#if defined(VELTOR_HAS_EMU)

namespace {

// Each image is read once per test process.
const emu::ImageRunner& image_runner(Program program) {
  static std::map<Program, std::unique_ptr<const emu::ImageRunner>> loaded;
  // The lookup inserts a null entry first. If loading throws, that null stays and the next call
  // tries again.
  auto& runner = loaded[program];
  if (!runner) {
    const auto elf = target_elf(program);
    if (!elf) throw std::runtime_error("no firmware image: build the target preset first");
    runner = std::make_unique<const emu::ImageRunner>(*elf);
  }
  return *runner;
}

}  // namespace

ImageRun run_image(const board::BoardConfig& config, const Setup& setup,
                   const emu::ImageRunOptions& options, Program program) {
  const emu::ImageRunner& runner = image_runner(program);
  // Declared before the board, so the trace attached below outlives it.
  ImageRun run;
  board::Board board(config);
  board.trace().attach(run.outcome.trace);
  // Declared after the board: destroyed first, even if the run throws.
  Owner devices = setup(board);
  run.report = runner.run(board, options);
  // The trace ends at the board's stop time and before the devices go, so what their destructors
  // do to the pins comes after its end.
  board.trace().end(board.clock().now());
  devices.reset();
  run.outcome.powered_off = run.report.powered_off;
  // A run that stopped in any way but power-off carries the report's summary as its error.
  if (!run.report.powered_off) run.outcome.error = run.report.summary();
  return run;
}

#endif

board::RunOutcome run_on(Backend backend, const board::BoardConfig& config, const Setup& setup,
                         Program program) {
  if (backend == Backend::Host) {
    if (program == Program::CaptureProbe) {
      throw std::runtime_error("the capture probe is an image only");
    }
    // Set in the run's process, which ends without destructors: the devices
    // stay alive to the end there, and the board goes first.
    Owner devices;
    return board::run_in_fresh_process(
        config, [&](board::Board& b) { devices = setup(b); },
        [program] {
          if (program == Program::Focus) {
            veltor_focus_main();
          } else {
            veltor_firmware_main();
          }
        });
  }
#if defined(VELTOR_HAS_EMU)
  return run_image(config, setup, {}, program).outcome;
#else
  throw std::runtime_error("this build has no image runner");
#endif
}

}  // namespace veltor_test
