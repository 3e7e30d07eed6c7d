// A closed standard output ends a run that keeps reverse-execution history
// as it ends one without: at once, quietly, with the same status and
// outputs, and with nothing of the run left (the supervisor relays the
// output of processes that take over from one another).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/rsp_client.h"
#include "support/target_image_scratch.h"

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)

namespace {

using sim_test::read_file;

// Every process below `pid`.
std::vector<int> descendants(int pid) {
  std::vector<int> found;
  std::vector<int> pending{pid};
  while (!pending.empty()) {
    const int parent = pending.back();
    pending.pop_back();
    for (const int child : sim_test::children_of(parent)) {
      found.push_back(child);
      pending.push_back(child);
    }
  }
  return found;
}

// The first line on `fd` (waiting at most 20 s for each read); "" if none.
std::string first_line(int fd) {
  std::string line;
  char c = 0;
  while (line.empty() || line.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20'000) != 1 || ::read(fd, &c, 1) != 1) return "";
    line.push_back(c);
  }
  return line;
}

class GdbReverseClosedStdout : public sim_test::TargetImageScratch {
 protected:
  // Starts the run in `dir`, its standard output on `out`; with `history`, a
  // GDB server whose client resumes the core, so that history is kept. The
  // client (null without history or when it could not attach).
  std::unique_ptr<sim_test::RspClient> start_run(const std::filesystem::path& dir,
                                                 std::vector<std::string> args, bool history,
                                                 int out, long file_size_limit = 0) {
    args.insert(args.begin(), {"--image", sim_test::target_elf(), "--duration", "100000"});
    if (history) args.insert(args.end(), {"--gdb", "0"});
    child_ = sim_test::start_sim(args, dir, out, file_size_limit);
    if (!history) return nullptr;
    const int port = sim_test::announced_gdb_port(dir / "stderr");
    if (port == 0) return nullptr;
    auto client = std::make_unique<sim_test::RspClient>(port);
    if (!client->send_packet("c") || !client->expect("+")) return nullptr;
    return client;
  }

  // The run's exit status once it has ended, waiting at most 30 s; -1 if it
  // has not, and then it is ended here, every process of it.
  int finish_run() {
    int status = -1;
    for (int step = 0; step < 600 && status < 0; ++step) {
      int raw = 0;
      if (::waitpid(child_.pid, &raw, WNOHANG) == child_.pid) {
        status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (status < 0) {
      for (const int pid : descendants(child_.pid)) ::kill(pid, SIGKILL);
      ::kill(child_.pid, SIGKILL);
      ::waitpid(child_.pid, nullptr, 0);
    }
    child_.pid = -1;
    return status;
  }

  // What the run said on standard error besides the server's address.
  static std::string said(const std::filesystem::path& dir) {
    return std::regex_replace(read_file(dir / "stderr"),
                              std::regex("veltor-sim: GDB server on [0-9.:]+\n"), "");
  }
};

struct Case {
  const char* name;
  bool history;  // a client resumes the core, so history is kept
};
constexpr Case kCases[] = {{"plain", false}, {"history", true}};

TEST_F(GdbReverseClosedStdout, EndsTheRunAtOnceAndQuietlyAsWithoutHistory) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = dir_ / c.name;
    std::filesystem::create_directory(dir);
    const std::string report = (dir / "r.json").string();
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const auto client =
        start_run(dir, {"--report", report, "--vcd", (dir / "v.vcd").string()}, c.history, out[1]);
    ::close(out[1]);
    ASSERT_EQ(client != nullptr, c.history) << read_file(dir / "stderr");
    EXPECT_FALSE(first_line(out[0]).empty());
    // With history: the process running the board and its snapshots.
    const std::vector<int> processes = descendants(child_.pid);
    EXPECT_EQ(processes.empty(), !c.history);
    ::close(out[0]);

    // The client is told the run ended.
    if (client) {
      EXPECT_TRUE(client->expect_packet("W00"));
    }
    EXPECT_EQ(finish_run(), 128 + SIGPIPE) << read_file(dir / "stderr");
    for (const int pid : processes) {
      EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid << " left";
    }
    EXPECT_EQ(said(dir), "");
    const nlohmann::json r = nlohmann::json::parse(read_file(report), nullptr, false);
    EXPECT_EQ(r.is_object() ? r["stopped_by"] : nlohmann::json(), "closed standard output") << r;
    EXPECT_FALSE(read_file(dir / "v.vcd").empty());
    EXPECT_TRUE(sim_test::temporaries_in(dir).empty());
  }
}

TEST_F(GdbReverseClosedStdout, AFailedWriteFailsTheRunAsWithoutHistory) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = dir_ / c.name;
    std::filesystem::create_directory(dir);
    const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    // As on a full disk: a write past 1 KiB fails (EFBIG).
    const auto client = start_run(dir, {}, c.history, out, 1024);
    ::close(out);
    ASSERT_EQ(client != nullptr, c.history) << read_file(dir / "stderr");
    if (client) {
      EXPECT_TRUE(client->expect_packet("W00"));
    }
    EXPECT_EQ(finish_run(), 1) << read_file(dir / "stderr");
    EXPECT_EQ(said(dir), "veltor-sim: standard output: File too large\n");
  }
}

}  // namespace

#endif
