/*
 * Replaces this process with the image runner that sits beside the executable when the command
 * line asks for one, and otherwise returns so that the caller carries on.
 */
#include "image_handover.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>

namespace sim {

namespace {

[[maybe_unused]] bool needs_image_runner(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--image" || arg.rfind("--image=", 0) == 0 || arg == "--bench") return true;
  }
  return false;
}

}  // namespace

void hand_over_to_image_runner(int argc, char** argv) {
#ifdef VELTOR_SIM_IMAGE_RUNNER
  if (!needs_image_runner(argc, argv)) return;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  // execv returns only when it fails, and then the caller simply goes on.
  const std::filesystem::path runner = self.parent_path() / VELTOR_SIM_IMAGE_RUNNER;
  ::execv(runner.c_str(), argv);
#else
  static_cast<void>(argc);
  static_cast<void>(argv);
#endif
}

}  // namespace sim
