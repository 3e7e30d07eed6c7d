// Reverse execution in veltor-sim's GDB server: gdb-multiarch's reverse
// commands in batch mode, and a raw client for what gdb never sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/gdb_fixture.h"
#include "support/pty_reader.h"
#include "support/rsp_client.h"
#include "support/thumb_program.h"

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)

namespace {

using sim_test::read_file;

class GdbReverse : public sim_test::GdbSession {
 protected:
  void SetUp() override {
    GdbSession::SetUp();
    if (IsSkipped()) return;
    if (!sim_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  }

  // Sends a packet and waits for the reply wanted.
  static bool ask(sim_test::RspClient& client, const std::string& payload,
                  const std::string& want) {
    return client.send_packet(payload) && client.expect_packet(want);
  }
  // The text between two `echo` marks of a session.
  static std::string between(const std::string& out, const std::string& from,
                             const std::string& to) {
    const auto begin = out.find(from);
    const auto end = out.find(to, begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return out.substr(begin + from.size(), end - begin - from.size());
  }
  // The values gdb printed ($N = value), in order.
  static std::vector<std::string> printed(const std::string& out) {
    return all(out, "\\$[0-9]+ = (-?[0-9]+)\\n");
  }
  // Every match of the first group of `pattern`.
  static std::vector<std::string> all(const std::string& out, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator();
         ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  }
};

TEST_F(GdbReverse, GoesBackToEarlierHitsStepsBackAndDetachesWithTheOutputsOfAPlainRun) {
  const std::vector<std::string> outputs = {"--duration",  "1",          "--vcd",
                                            file("d.vcd"), "--report",   file("d.json"),
                                            "--track",     file("d.csv")};
  const int port = start(outputs);
  ASSERT_NE(port, 0);
  const std::string out = gdb(port, R"(break Read_Data_burst
continue
continue
print SumX
monitor time
continue
continue
print SumX
reverse-continue
reverse-continue
print SumX
monitor time
monitor history
echo @before\n
info registers
echo @stepped\n
stepi
stepi
stepi
stepi
stepi
reverse-stepi
reverse-stepi
reverse-stepi
reverse-stepi
reverse-stepi
echo @back\n
info registers
echo @end\n
delete
detach
)");
  const std::vector<std::string> sums = printed(out);
  ASSERT_EQ(sums.size(), 3u) << out;
  EXPECT_NE(sums[0], sums[1]) << out;
  EXPECT_EQ(sums[2], sums[0]) << out;
  const std::vector<std::string> times = all(out, "(virtual time [0-9.]+ us, [0-9]+ core cycles)");
  ASSERT_EQ(times.size(), 2u) << out;
  EXPECT_EQ(times[1], times[0]);
  EXPECT_TRUE(std::regex_search(
      out, std::regex("history from 0\\.000000 s \\(instruction 0\\) to 0\\.[0-9]+ s "
                      "\\(instruction [1-9][0-9]*\\); the core at")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("[1-9][0-9]* snapshots .* MB of memory"))) << out;
  const std::string before = between(out, "@before\n", "@stepped\n");
  EXPECT_NE(before.find("pc "), std::string::npos) << out;
  EXPECT_EQ(between(out, "@back\n", "@end\n"), before) << out;
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");

  // Forward again from the past replays what happened: each output as an
  // undebugged run writes it, standard output without a byte twice.
  std::vector<std::string> plain = {"--image", sim_test::target_elf(), "--duration", "1",
                                    "--vcd",   file("p.vcd"),          "--report",   file("p.json"),
                                    "--track", file("p.csv")};
  const sim_test::SimResult run = sim_test::run_sim(plain);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.out.empty());
  EXPECT_TRUE(read_file(dir_ / "stdout") == run.out) << "standard output differs";
  for (const char* name : {"vcd", "json", "csv"}) {
    const std::string debugged = read_file(dir_ / (std::string("d.") + name));
    EXPECT_FALSE(debugged.empty()) << name;
    EXPECT_TRUE(debugged == read_file(dir_ / (std::string("p.") + name))) << name << " differs";
  }
}

TEST_F(GdbReverse, WatchpointsOnSramAndOnARegisterAreMetGoingBackwards) {
  const int port = start({"--duration", "1"});
  ASSERT_NE(port, 0);
  const std::string out = gdb(port, R"(break Read_Data_burst
continue
continue
print SumX
continue
print SumX
watch SumX
reverse-continue
delete
awatch *(unsigned *)0x40010810
reverse-continue
bt 1
delete
detach
)");
  const std::vector<std::string> sums = printed(out);
  ASSERT_EQ(sums.size(), 2u) << out;
  ASSERT_NE(sums[0], sums[1]) << out;
  // Where SumX last changed: from the earlier value to the later one, as
  // gdb tells it going backwards (old: the later one).
  EXPECT_TRUE(std::regex_search(
      out, std::regex("Hardware watchpoint 2: SumX\\s+Old value = " + sums[1] +
                      "\\s+New value = " + sums[0] + "\\s+.* in Read_Data_burst \\(\\)")))
      << out;
  // GPIOA's BSRR: the chip select raised at the end of the last burst.
  EXPECT_TRUE(std::regex_search(out, std::regex("Hardware access \\(read/write\\) watchpoint 3: "
                                                "\\*\\(unsigned \\*\\)0x40010810[\\s\\S]*"
                                                "#0 +GPIO_SetBits")))
      << out;
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");
}

// The count is kept by whole blocks, and by a hook on every instruction
// while a watchpoint is set (one never hit here, on the stack's far end):
// both give each stop the same instruction count, across the IT blocks
// (GPIO_Init, the soft float) whose skipped instructions no hook sees.
TEST_F(GdbReverse, BlocksCountedWholeGiveEachStopTheCountOfOneCountedByInstruction) {
  std::vector<std::string> stops;
  for (const std::string watch : {"", "rwatch *(unsigned *)&__stack_start\n"}) {
    // The port is read from the new run's messages, not the last one's.
    std::filesystem::remove(dir_ / "stderr");
    const int port = start({"--duration", "1"});
    ASSERT_NE(port, 0);
    const std::string out = gdb(port, watch + R"(break Read_Data_burst
continue
continue
continue
stepi
stepi
stepi
monitor history
print $pc
delete
detach
)");
    const auto at = all(out, "the core at ([0-9.]+ s \\(instruction [0-9]+\\))");
    const auto pc = all(out, "\\$1 = .* (0x[0-9a-f]+)");
    ASSERT_EQ(at.size(), 1u) << out;
    ASSERT_EQ(pc.size(), 1u) << out;
    stops.push_back(at[0] + " at " + pc[0]);
    EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");
  }
  EXPECT_EQ(stops[0], stops[1]);
}

// GPIO_Init's IT blocks skip most of their instructions: stepping back
// visits the instructions stepping forward ran, in reverse, and no other.
TEST_F(GdbReverse, StepsBackOverTheInstructionsAnITBlockSkipped) {
  const int port = start({"--duration", "1"});
  ASSERT_NE(port, 0);
  std::string commands = "break GPIO_Init\ncontinue\ndelete\np/x $pc\n";
  constexpr int kSteps = 30;
  for (int n = 0; n < kSteps; ++n) commands += "stepi\np/x $pc\n";
  for (int n = 0; n < kSteps; ++n) commands += "reverse-stepi\np/x $pc\n";
  const std::string out = gdb(port, commands + "detach\n");
  const std::vector<std::string> pcs = all(out, "\\$[0-9]+ = (0x[0-9a-f]+)\\n");
  ASSERT_EQ(pcs.size(), 2u * kSteps + 1) << out;
  const std::vector<std::string> forward(pcs.begin(), pcs.begin() + kSteps + 1);
  const std::vector<std::string> back(pcs.rbegin(), pcs.rbegin() + kSteps + 1);
  EXPECT_EQ(back, forward) << out;
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");
}

// The pty, as standard output, carries each byte once: a replay resumes
// the line only past the furthest point it had reached.
TEST_F(GdbReverse, ThePtyGetsEachByteOnceAfterGoingBackAndForth) {
  const int port = start({"--duration", "1", "--pty", "--pty-link", file("line")});
  ASSERT_NE(port, 0);
  // The line is announced after the server; the core waits for the client,
  // so the reader is there before any byte.
  ASSERT_FALSE(sim_test::wait_announced(dir_ / "stderr", "serial line on (\\S+)").empty());
  const int fd = ::open(file("line").c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(fd, 0) << read_file(dir_ / "stderr");
  std::string got;
  std::thread reader([&] { got = sim_test::read_until_closed(fd); });
  const std::string out = gdb(port, R"(break Read_Data_burst
continue 4
reverse-continue
reverse-continue
continue
reverse-stepi
delete
detach
)");
  const int status = finish();
  reader.join();
  ::close(fd);
  EXPECT_EQ(status, 0) << read_file(dir_ / "stderr");
  const sim_test::SimResult plain =
      sim_test::run_sim({"--image", sim_test::target_elf(), "--duration", "1"});
  ASSERT_EQ(plain.status, 0);
  ASSERT_FALSE(plain.out.empty());
  EXPECT_TRUE(got == plain.out) << out << "\n--- pty:\n" << got;
}

TEST_F(GdbReverse, StopsAtTheStartOfHistoryAndAWriteInThePastStartsANewOne) {
  const int port = start({"--duration", "1"});
  ASSERT_NE(port, 0);
  const std::string out = gdb(port, R"(reverse-stepi
reverse-continue
break Read_Data_burst
continue
continue
continue
continue
reverse-continue
reverse-continue
set var SumX = 100000
monitor history
delete
detach
)");
  const auto starts = all(out, "(No more reverse-execution history\\.)");
  EXPECT_EQ(starts.size(), 2u) << out;
  EXPECT_NE(out.find("a new history since a debugger write at 0."), std::string::npos) << out;
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");

  // The stream holds the old history up to where it had come, then the new
  // one from the write on: the totals with the poked SumX.
  const std::string written = read_file(dir_ / "stdout");
  const sim_test::SimResult plain =
      sim_test::run_sim({"--image", sim_test::target_elf(), "--duration", "1"});
  ASSERT_EQ(plain.status, 0);
  const auto poked = written.find("\n264");
  ASSERT_NE(poked, std::string::npos) << written;
  EXPECT_EQ(plain.out.substr(0, poked + 1), written.substr(0, poked + 1));
  EXPECT_NE(written, plain.out);
}

TEST_F(GdbReverse, BadReversePacketsAreAnsweredAndNeverFatal) {
  // Long enough for the packets sent while the core runs.
  const int port = start({"--duration", "60"});
  ASSERT_NE(port, 0);
  sim_test::RspClient client(port);
  ASSERT_TRUE(client.connected());
  struct Exchange {
    const char* packet;
    const char* reply;
  };
  // Malformed, then a step back at power-on: the start of history, as the
  // stop says.
  for (const Exchange& e : {Exchange{"bx", "E01"}, Exchange{"bs0", "E01"}, Exchange{"b", "E01"},
                            Exchange{"bs", "T05thread:1;replaylog:begin;"}}) {
    EXPECT_TRUE(ask(client, e.packet, e.reply)) << e.packet;
  }
  // Going back while the core runs: a message and an error; it runs on.
  ASSERT_TRUE(client.send_packet("c"));
  EXPECT_TRUE(client.expect("+"));  // taken: what follows comes while the core runs
  // (Both in one read: the client forgets what came with the first.)
  ASSERT_TRUE(client.send_packet("bc"));
  EXPECT_TRUE(client.expect(
      gdb::encode_packet("O" +
                         gdb::to_hex("the core is running: interrupt it before going back\n")) +
      gdb::encode_packet("E0c")));
  ASSERT_TRUE(client.send(std::string(1, '\x03')));
  EXPECT_TRUE(client.expect_packet("T02thread:1;"));
  // No break- or watchpoint behind: back to the start, and there it stays.
  for (const Exchange& e :
       {Exchange{"bs", "T05thread:1;"}, Exchange{"bc", "T05thread:1;replaylog:begin;"},
        Exchange{"bc", "T05thread:1;replaylog:begin;"}, Exchange{"c", "W00"}}) {
    EXPECT_TRUE(ask(client, e.packet, e.reply)) << e.packet;
  }
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");
}

TEST_F(GdbReverse, InterruptsAndMovesBackAndForthLeaveTheOutputsOfAPlainRun) {
  const int port = start({"--duration", "20", "--vcd", file("d.vcd")});
  ASSERT_NE(port, 0);
  sim_test::RspClient client(port);
  ASSERT_TRUE(client.connected());
  for (int n = 0; n < 30; ++n) {
    ASSERT_TRUE(client.send_packet("c"));
    ASSERT_TRUE(client.expect("+"));  // running: the interrupt comes in a read of its own
    // Somewhere along the run (where matters not, only that it is not at once).
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(client.send(std::string(1, '\x03')));
    ASSERT_TRUE(client.expect_packet("T02thread:1;")) << n;
    if (n % 10 == 9) {
      // Back to the start; the interrupts after it come as the board replays.
      EXPECT_TRUE(ask(client, "bs", "T05thread:1;"));
      EXPECT_TRUE(ask(client, "bc", "T05thread:1;replaylog:begin;"));
    }
  }
  EXPECT_TRUE(ask(client, "D", "OK"));
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");
  const sim_test::SimResult plain = sim_test::run_sim(
      {"--image", sim_test::target_elf(), "--duration", "20", "--vcd", file("p.vcd")});
  ASSERT_EQ(plain.status, 0);
  EXPECT_TRUE(read_file(dir_ / "stdout") == plain.out) << "standard output differs";
  EXPECT_TRUE(read_file(dir_ / "d.vcd") == read_file(dir_ / "p.vcd")) << "the traces differ";
}

TEST_F(GdbReverse, GoesBackFromAFaultAndRunsIntoItAgain) {
  namespace thumb = veltor_test::thumb;
  veltor_test::ThumbProgram program;
  program.op(thumb::movs(0, 1)).op(thumb::movs(1, 2)).load_constant(2, 0x60000000);
  const std::uint32_t load = program.here();
  program.op(thumb::ldr(3, 2, 0)).op(thumb::kSpin);  // nothing answers at 0x60000000
  const std::filesystem::path image = program.write("reverse-fault");
  const int port = start({"--duration", "1"}, image.string());
  std::filesystem::remove(image);
  ASSERT_NE(port, 0);
  sim_test::RspClient client(port);
  ASSERT_TRUE(client.connected());
  char pc[16];
  std::snprintf(pc, sizeof pc, "%08x", __builtin_bswap32(load - 2));
  EXPECT_TRUE(ask(client, "c", "T0athread:1;"));  // SIGBUS, before the handler runs
  // Back over the literal load before the faulting one.
  EXPECT_TRUE(ask(client, "bs", "T05thread:1;"));
  EXPECT_TRUE(ask(client, "p0f", pc));
  EXPECT_TRUE(ask(client, "p2", "00000000"));
  EXPECT_TRUE(ask(client, "c", "T0athread:1;"));
  EXPECT_TRUE(client.send_packet("k"));
  // Killed at the fault, not failed by it: the chip would have taken it.
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(read_file(dir_ / "stderr").find("the run failed"), std::string::npos)
      << read_file(dir_ / "stderr");
}

}  // namespace

#endif
