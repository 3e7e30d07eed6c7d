// veltor-sim's output files under abuse: special files and links given as
// outputs, two outputs on one file, signals, SIGKILL, a full disk and a
// closed standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/sim_binary.h"
#include "support/sim_scratch.h"

using sim_test::read_file;
using sim_test::run_sim;

namespace {

class SimOutputs : public sim_test::SimScratch {};

// Ends with a complete last row and a closing brace: what a cut file lacks.
void expect_complete(const std::string& report, const std::string& track) {
  const auto r = nlohmann::json::parse(report);  // throws on a cut file
  EXPECT_TRUE(r.contains("lines"));
  ASSERT_FALSE(track.empty());
  EXPECT_EQ(track.back(), '\n');
}

}  // namespace

TEST_F(SimOutputs, DevicesFifosAndLinksAreWrittenNotReplaced) {
  ASSERT_EQ(::mknod(file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("real.csv", file("link.csv"));
  std::filesystem::create_symlink("/proc/self/fd/1", file("stdout"));
  std::string from_fifo;
  std::thread reader([&] { from_fifo = read_file(file("fifo")); });
  const auto run = run_sim({"--duration", "0.5", "--quiet", "--vcd", file("null"), "--report",
                            file("fifo"), "--track", file("link.csv")});
  reader.join();
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(::stat(file("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_fifo(file("fifo")));
  EXPECT_TRUE(std::filesystem::is_symlink(file("link.csv")));
  expect_complete(from_fifo, read_file(file("real.csv")));
  // A link to the process's standard output writes into what it points at.
  const auto to_stdout = run_sim({"--duration", "0.3", "--quiet", "--report", file("stdout")});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_TRUE(nlohmann::json::accept(to_stdout.out)) << to_stdout.out;
  EXPECT_TRUE(std::filesystem::is_symlink(file("stdout")));
  EXPECT_TRUE(sim_test::temporaries_in(dir_).empty());
}

TEST_F(SimOutputs, BadOrSharedOutputsAreRefusedBeforeTheRun) {
  std::filesystem::create_directory(file("dir"));
  std::filesystem::create_symlink("x", file("to_x"));
  std::filesystem::create_symlink("/proc/self/fd/1", file("stdout"));
  std::ofstream(file("path.csv")) << "0,0,0\n1,1,1\n";
  const int socket_fd = sim_test::bind_socket(file("sock"));
  ASSERT_GE(socket_fd, 0);
  // A descriptor the run inherits open for reading only.
  const int read_only = ::open(file("path.csv").c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(read_only), file("ro"));
  const struct {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {{"--report", file("dir")}, "is a directory"},
      {{"--report", file("x"), "--track", file("x")}, "the same file as --report"},
      {{"--report", file("to_x"), "--vcd", file("x")}, "the same file as --vcd"},
      {{"--track", file("path.csv"), "--path", "csv:" + file("path.csv")}, "the input --path"},
      {{"--report", file("stdout")}, "standard output"},
      {{"--report", file("sock")}, "Connection refused"},
      {{"--report", file("ro")}, "is not open for writing"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args[1]);
    const auto run = run_sim(r.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(file("x")));
  EXPECT_EQ(read_file(file("path.csv")), "0,0,0\n1,1,1\n");
  ::close(read_only);
  ::close(socket_fd);
}

// Each signal ends the run with its outputs complete and exit 128 + N.
TEST_F(SimOutputs, SignalsEndTheRunWithCompleteOutputs) {
  const struct {
    int signal;
    int status;
    const char* name;
  } rows[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto child =
        sim_test::start_sim({"--duration", "100000", "--path", "circle", "--report", file("r.json"),
                             "--track", file("t.csv"), "--vcd", file("t.vcd")},
                            dir_);
    ASSERT_TRUE(sim_test::wait_for_stop_handlers(child));
    ::kill(child.pid, r.signal);
    EXPECT_EQ(sim_test::wait_sim(child), r.status) << read_file(dir_ / "stderr");
    const std::string report = read_file(file("r.json"));
    expect_complete(report, read_file(file("t.csv")));
    EXPECT_EQ(nlohmann::json::parse(report)["stopped_by"], r.name);
    EXPECT_NE(read_file(file("t.vcd")).find("$enddefinitions"), std::string::npos);
    EXPECT_TRUE(sim_test::temporaries_in(dir_).empty());
  }
}

// SIGKILL leaves the old files as they were, and no temporary, not even one
// that a kill between naming and renaming would leave: the next run removes
// those of dead processes.
TEST_F(SimOutputs, SigkillLeavesOldFilesAndNoTemporaries) {
  std::ofstream(file("r.json")) << "old";
  const auto child =
      sim_test::start_sim({"--duration", "100000", "--quiet", "--report", file("r.json")}, dir_);
  ASSERT_TRUE(sim_test::wait_for_stop_handlers(child));
  ::kill(child.pid, SIGKILL);
  EXPECT_EQ(sim_test::wait_sim(child), 128 + SIGKILL);
  EXPECT_EQ(read_file(file("r.json")), "old");
  EXPECT_TRUE(sim_test::temporaries_in(dir_).empty());
  const std::string stale = file("r.json") + ".partial-" + std::to_string(child.pid);
  std::ofstream(stale) << "{\"half";
  const auto next = run_sim({"--duration", "0.2", "--quiet", "--report", file("r.json")});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(sim_test::temporaries_in(dir_).empty());
}

// A write that fails (a full disk; here a file-size limit) on one output
// leaves none of them, and says why.
TEST_F(SimOutputs, AFailedWriteLandsNoOutput) {
  std::ofstream(file("r.json")) << "old";
  const auto child = sim_test::start_sim({"--duration", "2", "--quiet", "--vcd", file("t.vcd"),
                                          "--report", file("r.json"), "--track", file("t.csv")},
                                         dir_, -1, 64 * 1024);
  EXPECT_EQ(sim_test::wait_sim(child), 1);
  EXPECT_NE(read_file(dir_ / "stderr").find("File too large"), std::string::npos)
      << read_file(dir_ / "stderr");
  EXPECT_EQ(read_file(file("r.json")), "old");
  EXPECT_FALSE(std::filesystem::exists(file("t.vcd")));
  EXPECT_FALSE(std::filesystem::exists(file("t.csv")));
  EXPECT_TRUE(sim_test::temporaries_in(dir_).empty());
}

// `veltor-sim | head -1`: the run ends at the first line after the reader
// left, quietly, with exit 141 and its files complete.
TEST_F(SimOutputs, AClosedStandardOutputEndsTheRunAtOnce) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const auto child = sim_test::start_sim(
      {"--duration", "1000", "--report", file("r.json"), "--track", file("t.csv")}, dir_, fds[1]);
  ::close(fds[1]);
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') {
  }
  ::close(fds[0]);
  EXPECT_EQ(sim_test::wait_sim(child), 141);
  EXPECT_EQ(read_file(dir_ / "stderr"), "");
  const std::string report = read_file(file("r.json"));
  expect_complete(report, read_file(file("t.csv")));
  const auto r = nlohmann::json::parse(report);
  EXPECT_LT(r["end_s"].get<double>(), 5.0);
  EXPECT_EQ(r["stopped_by"], "closed standard output");
}

// Standard output on a full disk (a /dev/full node): the run stops, says
// why, and its files still land complete.
TEST_F(SimOutputs, AFullStandardOutputSaysWhy) {
  ASSERT_EQ(::mknod(file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const int full = ::open(file("full").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const auto child = sim_test::start_sim(
      {"--duration", "1000", "--report", file("r.json"), "--track", file("t.csv")}, dir_, full);
  ::close(full);
  EXPECT_EQ(sim_test::wait_sim(child), 1);
  EXPECT_NE(read_file(dir_ / "stderr").find("standard output: No space left on device"),
            std::string::npos)
      << read_file(dir_ / "stderr");
  expect_complete(read_file(file("r.json")), read_file(file("t.csv")));
}

// Started with standard output or error closed (`>&-`), the run never lets
// an output file take the free number: the serial bytes and the messages
// would land in it (a VCD has no comma of its own).
TEST_F(SimOutputs, AClosedStandardStreamNeverLandsInAnOutput) {
  struct Case {
    const char* name;
    int stdout_fd, stderr_fd;
    bool signal;
    int status;
  };
  const Case cases[] = {{"stdout closed", sim_test::kClosed, -1, false, 1},
                        {"stderr closed", -1, sim_test::kClosed, true, 143}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file("t.vcd"));
    const auto child = sim_test::start_sim({"--duration", c.signal ? "100000" : "1000", "--vcd",
                                            file("t.vcd"), "--report", file("r.json")},
                                           dir_, c.stdout_fd, 0, c.stderr_fd);
    if (c.signal) {
      ASSERT_TRUE(sim_test::wait_for_stop_handlers(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(child.pid, SIGTERM);
    }
    EXPECT_EQ(sim_test::wait_sim(child), c.status);
    const std::string vcd = read_file(file("t.vcd"));
    ASSERT_FALSE(vcd.empty());
    EXPECT_EQ(vcd.find(','), std::string::npos);
    EXPECT_EQ(vcd.find("SIGTERM"), std::string::npos);
    EXPECT_TRUE(nlohmann::json::accept(read_file(file("r.json"))));
  }
  EXPECT_NE(read_file(dir_ / "stderr").find("standard output: Bad file descriptor"),
            std::string::npos)
      << read_file(dir_ / "stderr");
}

// --realtime holds the board back to the wall clock; what the run does and
// writes stays the same.
TEST_F(SimOutputs, RealtimePacingChangesNoOutput) {
  const auto run = [&](const std::string& name, bool realtime) {
    std::vector<std::string> args = {"--duration", "0.4",
                                     "--vcd",      file((name + ".vcd").c_str()),
                                     "--report",   file((name + ".json").c_str())};
    if (realtime) args.push_back("--realtime");
    return run_sim(args);
  };
  const sim_test::SimResult paced = run("paced", true);
  const sim_test::SimResult plain = run("plain", false);
  ASSERT_EQ(paced.status, 0) << paced.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(plain.out.empty());
  EXPECT_EQ(paced.out, plain.out);
  EXPECT_EQ(read_file(dir_ / "paced.json"), read_file(dir_ / "plain.json"));
  EXPECT_TRUE(read_file(dir_ / "paced.vcd") == read_file(dir_ / "plain.vcd"))
      << "the traces differ";
}
