// veltor-sim --pty as a real line: bytes sent while nobody has the
// terminal open are gone, a late reader starts with current data, a reader
// that stops reading loses what does not fit, and the report accounts for
// every byte. The reader here is the test itself, through --pty-link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/pty_reader.h"
#include "support/sim_binary.h"
#include "support/sim_scratch.h"

using sim_test::read_file;

namespace {

class SimPty : public sim_test::SimScratch {
 protected:
  // Waits (bounded) for the run's link to its terminal.
  bool wait_for_link() const {
    for (int i = 0; i < 3000; ++i) {
      if (std::filesystem::is_symlink(file("line"))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

void expect_balanced(const nlohmann::json& serial) {
  EXPECT_EQ(serial["produced"].get<long>(),
            serial["delivered"].get<long>() + serial["lost"].get<long>())
      << serial.dump();
  long by_reason = 0;
  for (const auto& [reason, count] : serial["lost_by"].items()) by_reason += count.get<long>();
  EXPECT_EQ(by_reason, serial["lost"].get<long>()) << serial.dump();
}

}  // namespace

// The reader opens a second into the run: what came before is lost, not
// queued for it, so its bytes are exactly the end of the run's stream.
TEST_F(SimPty, ALateReaderGetsCurrentDataAndEveryByteIsCounted) {
  const std::vector<std::string> scenario{"--duration", "2.5", "--path", "circle"};
  const auto plain = sim_test::run_sim(scenario);
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> args = scenario;
  args.insert(args.end(), {"--pty", "--pty-link", file("line"), "--report", file("r.json")});
  const auto child = sim_test::start_sim(args, dir_);
  ASSERT_TRUE(wait_for_link());
  std::this_thread::sleep_for(std::chrono::seconds(1));  // be late
  const int fd = ::open(file("line").c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const std::string got = sim_test::read_until_closed(fd);
  ::close(fd);
  ASSERT_EQ(sim_test::wait_sim(child), 0) << read_file(dir_ / "stderr");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file("line"))));

  ASSERT_FALSE(got.empty());
  ASSERT_LT(got.size(), plain.out.size());
  EXPECT_EQ(got, plain.out.substr(plain.out.size() - got.size()));
  const auto serial = nlohmann::json::parse(read_file(file("r.json")))["serial"];
  expect_balanced(serial);
  EXPECT_EQ(serial["produced"].get<std::size_t>(), plain.out.size());
  EXPECT_EQ(serial["delivered"].get<std::size_t>(), got.size());
  EXPECT_EQ(serial["lost_by"]["no_reader"].get<std::size_t>(), plain.out.size() - got.size());
  EXPECT_NE(read_file(dir_ / "stderr").find("while no reader had the line open"),
            std::string::npos);
}

// A reader that opens the terminal twice in quick succession (the kernel
// may report the two opens as one) and closes one descriptor still has the
// line: it gets the rest of the stream, counted as delivered.
TEST_F(SimPty, AReaderThatOpensTwiceAndClosesOneKeepsTheLine) {
  const std::vector<std::string> scenario{"--duration", "2", "--path", "circle"};
  const auto plain = sim_test::run_sim(scenario);
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const bool close_first : {true, false}) {
    SCOPED_TRACE(close_first ? "closes the first" : "closes the second");
    std::filesystem::remove(file("r.json"));
    std::vector<std::string> args = scenario;
    args.insert(args.end(), {"--pty", "--pty-link", file("line"), "--report", file("r.json")});
    const auto child = sim_test::start_sim(args, dir_);
    ASSERT_TRUE(wait_for_link());
    const int first = ::open(file("line").c_str(), O_RDONLY | O_NOCTTY);
    const int second = ::open(file("line").c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ::close(close_first ? first : second);
    const int kept = close_first ? second : first;
    const std::string got = sim_test::read_until_closed(kept);
    ::close(kept);
    ASSERT_EQ(sim_test::wait_sim(child), 0) << read_file(dir_ / "stderr");

    const auto serial = nlohmann::json::parse(read_file(file("r.json")))["serial"];
    expect_balanced(serial);
    EXPECT_GT(got.size(), plain.out.size() / 2);
    EXPECT_EQ(got, plain.out.substr(plain.out.size() - got.size()));
    EXPECT_EQ(serial["delivered"].get<std::size_t>(), got.size());
    EXPECT_EQ(serial["lost_by"]["no_reader"].get<std::size_t>(), plain.out.size() - got.size());
  }
}

// A reader that opens the line and never reads: its queue fills, the rest
// is dropped as too slow, and at the end what it holds counts as lost.
TEST_F(SimPty, AStalledReaderLosesWhatDoesNotFitAndNothingSilently) {
  const auto child = sim_test::start_sim({"--program", "focus", "--duration", "2.5", "--pty",
                                          "--pty-link", file("line"), "--report", file("r.json")},
                                         dir_);
  ASSERT_TRUE(wait_for_link());
  const int fd = ::open(file("line").c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const int status = sim_test::wait_sim(child);
  ::close(fd);
  ASSERT_EQ(status, 0) << read_file(dir_ / "stderr");
  const auto serial = nlohmann::json::parse(read_file(file("r.json")))["serial"];
  expect_balanced(serial);
  EXPECT_EQ(serial["delivered"], 0);
  EXPECT_GT(serial["lost_by"]["reader_too_slow"].get<long>(), 0);
  EXPECT_GT(serial["lost_by"]["unread_at_end"].get<long>(), 0);
  const std::string err = read_file(dir_ / "stderr");
  EXPECT_NE(err.find("because the reader was too slow"), std::string::npos) << err;
  EXPECT_NE(err.find("still unread when the run ended"), std::string::npos) << err;
}

// The link takes a new name or the place of an older link to a terminal (a
// run that was killed); it never replaces a file or a link of the user's,
// nor takes the name an output of the run is written to.
TEST_F(SimPty, TheLinkTakesOnlyAPlaceOfItsOwn) {
  std::ofstream(file("mine.txt")) << "mine";
  std::filesystem::create_symlink("mine.txt", file("to_mine"));
  std::filesystem::create_symlink("x", file("to_x"));
  std::filesystem::create_symlink("/dev/pts/999999", file("stale"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--pty-link", file("mine.txt")}, 2, "not a symbolic link"},
      {{"--pty-link", file("to_mine")}, 2, "not to a pseudo-terminal"},
      {{"--pty-link", file("x"), "--report", file("x")}, 2, "the same name as --report"},
      {{"--pty-link", file("x"), "--track", file("to_x")}, 2, "the same name as --track"},
      {{"--pty-link", ""}, 2, "not a file name"},
      {{"--pty-link", file("stale")}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--pty", "--duration", "0.1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = sim_test::run_sim(args);
    SCOPED_TRACE(c.args.at(1));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(read_file(file("mine.txt")), "mine");
  EXPECT_EQ(std::filesystem::read_symlink(file("to_mine")), "mine.txt");
  EXPECT_EQ(std::filesystem::read_symlink(file("to_x")), "x");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file("x"))));
  // The older link was replaced by the run's own, and that is gone too.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file("stale"))));
}
