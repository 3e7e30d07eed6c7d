// A test fixture for veltor-sim's GDB server: the firmware image run with a
// server on a free port, gdb-multiarch in batch mode against it, and the
// run's end. The server never outlives its test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/rsp_client.h"
#include "support/target_image_scratch.h"

namespace sim_test {

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)
class GdbSession : public TargetImageScratch {
 protected:
  // Starts veltor-sim with a GDB server on a free port; returns the port.
  int start(std::vector<std::string> args, const std::string& image = target_elf()) {
    args.insert(args.begin(), {"--image", image, "--gdb", "0"});
    child_ = start_sim(args, dir_);
    const int port = announced_gdb_port(dir_ / "stderr");
    if (port == 0) ADD_FAILURE() << "no server announced: " << read_file(dir_ / "stderr");
    return port;
  }

  // Runs gdb-multiarch in batch mode on `commands` after connecting with
  // `target MODE` (remote or extended-remote).
  std::string gdb(int port, const std::string& commands, const std::string& mode = "remote") {
    const std::filesystem::path script = dir_ / "session.gdb";
    std::ofstream(script) << "set pagination off\nset confirm off\ntarget " << mode
                          << " 127.0.0.1:" << port << "\n"
                          << commands;
    return capture("timeout 120 gdb-multiarch -nx -batch -x '" + script.string() + "' '" +
                   target_elf() + "' 2>&1");
  }

  int finish() {
    const int status = wait_sim(child_);
    child_.pid = -1;
    return status;
  }
};
#endif

}  // namespace sim_test
