// veltor-sim's inputs under abuse: directories, devices and sockets where a
// file is read, sizes promised beyond the file, seeds that do not fit, and a
// path file that can be read only once (a FIFO).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/sim_binary.h"
#include "support/sim_scratch.h"

using sim_test::read_file;
using sim_test::run_sim;

namespace {

class SimInputs : public sim_test::SimScratch {};

}  // namespace

TEST_F(SimInputs, WhatCannotBeReadGetsStatusTwoAndSaysWhy) {
  std::filesystem::create_directory(file("dir"));
  ASSERT_EQ(::mknod(file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const int socket_fd = sim_test::bind_socket(file("sock"));
  ASSERT_GE(socket_fd, 0);
  // 19 bytes promising a 32768 x 32768 image.
  std::ofstream(file("big.pgm")) << "P5\n32768 32768\n255\n";
  std::ofstream(file("far.csv")) << "0,0,0\n1,1e300,0\n";
  std::ofstream(file("seed.json")) << R"({"surface": {"type": "texture", "seed": 1.5}})";
  std::ofstream(file("top_seed.json")) << R"({"seed": -1})";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"--scenario", file("dir")}, "scenario " + file("dir") + ": is a directory"},
      {{"--surface", "pgm:" + file("dir")}, "is a directory"},
      {{"--path", "csv:" + file("dir")}, "is a directory"},
      {{"--image", file("dir")}, "--image " + file("dir") + ": is a directory"},
      {{"--image", file("null")}, "is a character device, not a regular file"},
      {{"--path", "csv:" + file("sock")}, "is a socket"},
      {{"--surface", "pgm:" + file("big.pgm")}, "32768 x 32768 pixels is more than 16 Mpixel"},
      {{"--path", "csv:" + file("far.csv")}, "far.csv:2: x and y must be within 1e6 mm"},
      {{"--duration", "1e9"}, "--duration: '1e9' is not a number of seconds"},
      {{"--seed", "-1"}, "--seed: '-1' is not a seed"},
      {{"--seed", "1.5"}, "--seed: '1.5' is not a seed"},
      {{"--seed", "18446744073709551616"}, "'18446744073709551616' is not a seed"},
      {{"--path", "walk:seed=-3"}, "'-3' is not a seed"},
      {{"--scenario", file("seed.json")}, "'1.5' is not a seed"},
      {{"--scenario", file("top_seed.json")}, "\"seed\": -1 is not a seed"},
      {{"--drop-image-bytes", "-1"}, "--drop-image-bytes: '-1' is not an image byte index"},
      {{"--corrupt-image-bytes", "3-9999"}, "'3-9999' is not an image byte index"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args[0] + " " + r.args[1]);
    const auto run = run_sim(r.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("No such file"), std::string::npos) << run.err;
  }
  ::close(socket_fd);
}

TEST_F(SimInputs, SeedsAreExactSixtyFourBitIntegers) {
  const auto a = run_sim({"--duration", "1", "--path", "walk", "--seed", "9007199254740992"});
  const auto b = run_sim({"--duration", "1", "--path", "walk", "--seed", "9007199254740993"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(a.out, b.out);
  const auto top = run_sim({"--duration", "0.2", "--quiet", "--seed", "18446744073709551615",
                            "--report", file("r.json")});
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_EQ(nlohmann::json::parse(read_file(file("r.json")))["seed"].get<std::uint64_t>(),
            18446744073709551615ull);
}

// A FIFO yields its rows once: a second read of the path file would find
// nothing (or wait for ever), so a complete run shows it was read once.
TEST_F(SimInputs, APathFileIsReadOnce) {
  ASSERT_EQ(::mkfifo(file("path.csv").c_str(), 0644), 0);
  const auto child = sim_test::start_sim(
      {"--duration", "1", "--path", "csv:" + file("path.csv"), "--report", file("r.json")}, dir_);
  { std::ofstream(file("path.csv")) << "time,x,y\n0,0,0\n1,20,-10\n"; }
  // Bounded: a run that waits for a second writer is ended and fails here.
  int status = -1;
  for (int i = 0; i < 3000 && status < 0; ++i) {
    int raw = 0;
    if (::waitpid(child.pid, &raw, WNOHANG) == child.pid) status = WEXITSTATUS(raw);
    if (status < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status < 0) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
  }
  EXPECT_EQ(status, 0) << read_file(dir_ / "stderr");
  const auto report = nlohmann::json::parse(read_file(file("r.json")));
  EXPECT_GT(report["lines"].get<int>(), 50);
  EXPECT_NE(report["reported"]["figure"]["x"].get<int>(), 0);
}
