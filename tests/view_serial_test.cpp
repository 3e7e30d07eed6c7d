// veltor-view on a terminal: what it accepts from the line (never a line it
// did not see from its first byte, never stale bytes, gaps marked), and how
// it takes and gives back the terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "support/view_harness.h"

using namespace view_harness;

namespace {

// The CSV's rows (host_time,x,y,x_mm,y_mm,gap) as "x,y,gap".
std::vector<std::string> rows_of(const fs::path& csv) {
  // Takes each row apart by its commas: x starts after the first, y ends before the third, and the
  // gap flag follows the last. So "T,1910,20,a,b,0" becomes "1910,20,0".
  std::vector<std::string> rows;
  std::istringstream in(read_text(csv));
  std::string line;
  // Drops the header. A file that is still empty gives no rows, so callers can poll while the
  // viewer writes.
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto x = line.find(',') + 1;
    const auto y_end = line.find(',', line.find(',', x) + 1);
    rows.push_back(line.substr(x, y_end - x) + line.substr(line.rfind(',')));
  }
  return rows;
}

TEST(ViewSerial, StaleBytesDroppedFirstLineSkippedGapsMarked) {
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  // Held by the terminal before the viewer opens it.
  pty.write_all("1,1\n2,2\n3,3\n");
  Child view(
      {view_program(), (dir / "board").string(), "--csv", (dir / "t.csv").string(), "--quiet"},
      dir / "out", dir / "err");
  // The CSV's appearance is the cue to send. Bytes written sooner could be discarded with the
  // stale ones.
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "t.csv"); }));
  pty.close_slave();
  // The first line may have begun before the viewer opened the terminal.
  // Then 1915 with its first digit lost, and a second of lines lost.
  pty.write_all("14,10\n1910,20\n1912,20\n1914,20\n915,20\n1916,20\n2800,-40\n2801,-41\n");
  // Eight lines go out and the first is skipped, which leaves seven. Wait for them all before
  // hanging up, since unread input may be lost with the terminal.
  ASSERT_TRUE(eventually([&] { return rows_of(dir / "t.csv").size() == 7; }));
  pty.close_master();
  EXPECT_EQ(view.wait(), 0);
  // A row is marked when x or y moved by more than 34 from the row before. 1914 to 915 is 999,
  // back to 1916 is 1001, and on to 2800 is 884, so three are marked; 2800 to 2801 is not.
  EXPECT_EQ(rows_of(dir / "t.csv"),
            (std::vector<std::string>{"1910,20,0", "1912,20,0", "1914,20,0", "915,20,1",
                                      "1916,20,1", "2800,-40,1", "2801,-41,0"}));
  EXPECT_NE(read_text(dir / "out")
                .find("7 lines, 0 bad lines, 3 gaps, first line skipped, last 2801,-41 "),
            std::string::npos)
      << read_text(dir / "out");
}

TEST(ViewSerial, ASecondViewerOnTheSamePortIsRefused) {
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Child first(
      {view_program(), (dir / "board").string(), "--csv", (dir / "a.csv").string(), "--quiet"},
      dir / "a.out", dir / "a.err");
  // The first viewer must hold the port before the second starts, or either could be the one
  // refused.
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "a.csv"); }));
  // By the device's own name this time.
  Child second({view_program(), fs::read_symlink(dir / "board").string(), "--csv",
                (dir / "b.csv").string(), "--quiet"},
               dir / "b.out", dir / "b.err");
  EXPECT_EQ(second.wait(), 2);
  EXPECT_NE(read_text(dir / "b.err").find("port busy"), std::string::npos)
      << read_text(dir / "b.err");
  // The refusal comes before any output is created.
  EXPECT_FALSE(fs::exists(dir / "b.csv"));
  // The first one reads on.
  pty.write_all("\n5,5\n");
  EXPECT_TRUE(
      eventually([&] { return read_text(dir / "a.csv").find(",5,5,") != std::string::npos; }));
  first.signal(SIGINT);
  EXPECT_EQ(first.wait(), 0);
}

TEST(ViewSerial, RefusesItsOwnControllingTerminal) {
  ScratchDir dir;
  PtyPair pty(dir / "tty", false);
  ASSERT_TRUE(pty.ok());
  const fs::path tty = dir / "tty";
  // Forked by hand because the new session has to be set up between fork and exec.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own whose controlling terminal is the pty.
    ::setsid();
    // Must follow setsid: a session leader without a controlling terminal gets one by opening a
    // terminal without O_NOCTTY.
    const int t = ::open(tty.c_str(), O_RDWR);
    const int e = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 and 127 keep a failed setup apart from the viewer's own status 2, and _exit skips the
    // test process's exit handlers in the child.
    if (t < 0 || e < 0) ::_exit(126);
    ::dup2(t, 0);
    ::dup2(t, 1);
    ::dup2(e, 2);
    const std::string program = view_program().string();
    ::execl(program.c_str(), program.c_str(), tty.c_str(), "--quiet", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // Polls with WNOHANG so that a viewer that reads on fails the test instead of hanging it.
  const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "veltor-view read its own terminal";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(read_text(dir / "err").find("own terminal"), std::string::npos)
      << read_text(dir / "err");
}

TEST(ViewSerial, GivesTheTerminalItsModesBack) {
  ScratchDir dir;
  PtyPair pty(dir / "tty", false);
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  // Line mode must be on at first, or seeing it off later would prove nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  Child view({view_program(), (dir / "tty").string(), "--quiet"}, dir / "out", dir / "err");
  termios during{};
  // Wait until the viewer has changed the modes; interrupted sooner, it would have nothing to give
  // back.
  ASSERT_TRUE(eventually(
      [&] { return ::tcgetattr(pty.slave(), &during) == 0 && (during.c_lflag & ICANON) == 0; }));
  view.signal(SIGINT);
  EXPECT_EQ(view.wait(), 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Compared with an explicit length, because control characters may be zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<const char*>(before.c_cc), NCCS));
}

}  // namespace

namespace {

TEST(ViewSerial, InterruptTerminateAndHangUpAllEndWithOutputs) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    PtyPair pty(dir / "board");
    ASSERT_TRUE(pty.ok());
    Child view({view_program(), (dir / "board").string(), "--csv", (dir / "t.csv").string(),
                "--svg", (dir / "t.svg").string(), "--quiet"},
               dir / "out", dir / "err");
    ASSERT_TRUE(eventually([&] { return fs::exists(dir / "t.csv"); }));
    pty.write_all("\n1,2\n3,4\n");
    // Both rows must be in before the signal, or the summary could count fewer than two lines.
    ASSERT_TRUE(eventually([&] { return rows_of(dir / "t.csv").size() == 2; }));
    view.signal(sig);
    // A signal left to its default action would kill the viewer, with no exit status 0 and no
    // summary.
    EXPECT_EQ(view.wait(), 0);
    EXPECT_TRUE(fs::exists(dir / "t.svg"));
    EXPECT_NE(read_text(dir / "out").find("veltor-view: 2 lines, 0 bad lines, 0 gaps"),
              std::string::npos)
        << read_text(dir / "out");
  }
}

}  // namespace
