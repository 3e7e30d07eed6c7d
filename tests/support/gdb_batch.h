// A fixture for veltor-sim's GDB server driven by gdb-multiarch in batch
// mode: the server as a child process in a scratch directory, never left
// running after its test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/rsp_client.h"
#include "support/sim_binary.h"
#include "support/sim_scratch.h"

namespace sim_test {

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)

inline std::string target_elf() {
  const char* elf = std::getenv("VELTOR_TARGET_ELF");
  return elf != nullptr ? elf : VELTOR_TARGET_ELF;
}

class GdbBatch : public SimScratch {
 protected:
  void SetUp() override {
    SimScratch::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists(target_elf())) GTEST_SKIP() << "no target image";
  }
  void TearDown() override {
    // The server never outlives its test, whatever gdb did.
    if (child_.pid > 0 && ::waitpid(child_.pid, nullptr, WNOHANG) == 0) {
      ::kill(child_.pid, SIGKILL);
      ::waitpid(child_.pid, nullptr, 0);
    }
    SimScratch::TearDown();
  }

  // veltor-sim with a GDB server on a free port; returns the port.
  int start(std::vector<std::string> args, const std::string& image = target_elf()) {
    args.insert(args.begin(), {"--image", image, "--gdb", "0"});
    child_ = start_sim(args, dir_);
    const int port = announced_gdb_port(dir_ / "stderr");
    if (port == 0) ADD_FAILURE() << "no server announced: " << read_file(dir_ / "stderr");
    return port;
  }

  // gdb-multiarch in batch mode on `commands`, after connecting.
  std::string gdb(int port, const std::string& commands) {
    const std::filesystem::path script = dir_ / "session.gdb";
    std::ofstream(script) << "set pagination off\nset confirm off\ntarget remote 127.0.0.1:" << port
                          << "\n"
                          << commands;
    return capture("timeout 120 gdb-multiarch -nx -batch -x '" + script.string() + "' '" +
                   target_elf() + "' 2>&1");
  }

  int finish() {
    const int status = wait_sim(child_);
    child_.pid = -1;
    return status;
  }

  SimChild child_;
};

#endif

}  // namespace sim_test
