// A fixture for runs of veltor-sim on the firmware's target image (skipped
// when it is not built) that may leave a GDB server running: the child is
// ended at the test's end, whatever its client did.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/sim_scratch.h"

namespace sim_test {

#if defined(VELTOR_TARGET_ELF)
// The image the target build made, or $VELTOR_TARGET_ELF.
inline std::string target_elf() {
  const char* elf = std::getenv("VELTOR_TARGET_ELF");
  return elf != nullptr ? elf : VELTOR_TARGET_ELF;
}

class TargetImageScratch : public SimScratch {
 protected:
  void SetUp() override {
    SimScratch::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists(target_elf())) GTEST_SKIP() << "no target image";
  }
  void TearDown() override {
    // The server never outlives its test.
    if (child_.pid > 0 && ::waitpid(child_.pid, nullptr, WNOHANG) == 0) {
      ::kill(child_.pid, SIGKILL);
      ::waitpid(child_.pid, nullptr, 0);
    }
    SimScratch::TearDown();
  }

  SimChild child_;
};
#endif

}  // namespace sim_test
