#include "support/backend.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "board/recorded_trace.h"
#include "support/firmware_entry.h"

namespace veltor_test {

std::string to_string(Backend backend) {
  return backend == Backend::Host ? "Host" : "Image";
}

std::optional<std::filesystem::path> target_elf() {
  std::filesystem::path path;
  if (const char* env = std::getenv("VELTOR_TARGET_ELF"); env != nullptr && *env != '\0') {
    path = env;
  } else {
#if defined(VELTOR_TARGET_ELF)
    path = VELTOR_TARGET_ELF;
#else
    return std::nullopt;
#endif
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

bool backend_available(Backend backend) {
#if defined(VELTOR_HAS_EMU)
  return backend == Backend::Host || target_elf().has_value();
#else
  return backend == Backend::Host;
#endif
}

#if defined(VELTOR_HAS_EMU)

namespace {

// The image is read once per test process.
const emu::ImageRunner& image_runner() {
  static const std::unique_ptr<const emu::ImageRunner> runner = [] {
    const auto elf = target_elf();
    if (!elf) throw std::runtime_error("no firmware image: build the target preset first");
    return std::make_unique<const emu::ImageRunner>(*elf);
  }();
  return *runner;
}

}  // namespace

ImageRun run_image(const board::BoardConfig& config,
                   const std::function<void(board::Board&)>& setup,
                   const emu::ImageRunOptions& options) {
  const emu::ImageRunner& runner = image_runner();
  ImageRun run;
  board::Board board(config);
  board.trace().attach(run.outcome.trace);
  if (setup) setup(board);
  run.report = runner.run(board, options);
  board.trace().end(board.clock().now());
  run.outcome.powered_off = run.report.powered_off;
  if (!run.report.powered_off) run.outcome.error = run.report.summary();
  return run;
}

#endif

board::RunOutcome run_on(Backend backend, const board::BoardConfig& config,
                         const std::function<void(board::Board&)>& setup) {
  if (backend == Backend::Host) {
    return board::run_in_fresh_process(config, setup, [] { veltor_firmware_main(); });
  }
#if defined(VELTOR_HAS_EMU)
  return run_image(config, setup).outcome;
#else
  throw std::runtime_error("this build has no image runner");
#endif
}

}  // namespace veltor_test
