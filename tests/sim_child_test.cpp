// A run a test starts never outlives the test process, even one that dies
// without stopping it: a GDB server would otherwise wait for its client for
// ever.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/rsp_client.h"
#include "support/target_image_scratch.h"

namespace {

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)
class SimChildLife : public sim_test::TargetImageScratch {};

// Running, not merely a zombie no one has reaped yet.
bool alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string skipped;
  char state = 'X';
  stat >> skipped >> skipped >> state;  // pid, (name), state
  return stat && state != 'Z' && state != 'X';
}

TEST_F(SimChildLife, AGdbServerEndsWithTheTestProcessThatStartedIt) {
  // A stand-in for the test process: it starts a server waiting for a
  // client, says which process that is, and dies.
  const pid_t stand_in = ::fork();
  ASSERT_GE(stand_in, 0);
  if (stand_in == 0) {
    const sim_test::SimChild server =
        sim_test::start_sim({"--image", sim_test::target_elf(), "--gdb", "0"}, dir_);
    std::ofstream(dir_ / "server.pid") << server.pid << "\n";
    sim_test::announced_gdb_port(dir_ / "stderr");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(stand_in, &status, 0), stand_in);
  int server = 0;
  std::ifstream(dir_ / "server.pid") >> server;
  ASSERT_GT(server, 0);
  // The server was the stand-in's child; now an orphan, it is not ours to
  // reap, so it is watched until it is gone.
  bool ended = false;
  for (int step = 0; step < 200 && !ended; ++step) {
    ended = !alive(server);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) ::kill(server, SIGKILL);
  EXPECT_TRUE(ended) << sim_test::read_file(dir_ / "stderr");
}
#endif

}  // namespace
