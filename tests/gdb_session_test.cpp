// veltor-sim's GDB server against Debian's gdb-multiarch in batch mode, and
// against a raw client that sends what gdb never would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gdb/rsp_codec.h"
#include "support/gdb_batch.h"
#include "support/rsp_client.h"

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)

namespace {

using sim_test::target_elf;

using GdbSession = sim_test::GdbBatch;

TEST_F(GdbSession, BreaksWatchesReadsRegistersAndDetachesWithTheSameOutput) {
  if (!sim_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  const int port = start({"--duration", "1", "--vcd", (dir_ / "debugged.vcd").string()});
  ASSERT_NE(port, 0);
  const std::string out = gdb(port, R"(info registers sp pc
break Read_Data_burst
continue
bt
print SumX
watch SumX
continue
x/wx 0x40013008
delete
detach
)");
  const auto has = [&](const std::string& pattern) {
    return std::regex_search(out, std::regex(pattern));
  };
  EXPECT_TRUE(has("sp +0x20000400")) << out;
  EXPECT_TRUE(has("pc +0x[0-9a-f]+ +0x[0-9a-f]+ <Reset_Handler>")) << out;
  EXPECT_TRUE(has("Breakpoint 1, Read_Data_burst \\(\\)")) << out;
  EXPECT_TRUE(has("#1 +0x[0-9a-f]+ in main \\(\\)")) << out;
  EXPECT_TRUE(has("\\$1 = 0\\n")) << out;
  EXPECT_TRUE(has("Hardware watchpoint 2: SumX\\s+Old value = 0\\s+New value = -?[1-9][0-9]*"))
      << out;
  // SPI1's SR between transfers: TXE set, RXNE clear.
  EXPECT_TRUE(has("0x40013008:\\s+0x00000002")) << out;
  EXPECT_TRUE(has("Inferior 1 \\(Remote target\\) detached")) << out;
  EXPECT_EQ(finish(), 0) << sim_test::read_file(dir_ / "stderr");

  // The board stood still while the core was halted: the same lines, and
  // the same trace with no gap in virtual time.
  const sim_test::SimResult plain = sim_test::run_sim(
      {"--image", target_elf(), "--duration", "1", "--vcd", (dir_ / "plain.vcd").string()});
  ASSERT_EQ(plain.status, 0);
  EXPECT_FALSE(plain.out.empty());
  EXPECT_EQ(sim_test::read_file(dir_ / "stdout"), plain.out);
  const std::string vcd = sim_test::read_file(dir_ / "plain.vcd");
  EXPECT_FALSE(vcd.empty());
  EXPECT_TRUE(sim_test::read_file(dir_ / "debugged.vcd") == vcd) << "the traces differ";
}

TEST_F(GdbSession, StepsResetsLoadsAndContinuesToTheBreakpointAgainAndKillKeepsTheOutputs) {
  if (!sim_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  const int port = start({"--duration", "2", "--report", file("r.json"), "--vcd", file("t.vcd")});
  ASSERT_NE(port, 0);
  const std::string out = gdb(port, R"(break Read_Data_burst
continue
next
next
step
finish
stepi
until
monitor reset halt
load
continue
monitor time
monitor frobnicate
kill
)");
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Breakpoint 1, Read_Data_burst ()"), 2u) << out;
  // next over ON_CS(), into SPI_SendReceive, and back out of its poll loop.
  EXPECT_TRUE(std::regex_search(out, std::regex("SPI_SendReceive \\(data=.*\\) at .*spi\\.cpp")))
      << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex(
               "Read_Data_burst \\(\\) at .*VELTOR\\.cpp:[0-9]+\\n.*\\nValue returned is \\$1 = ")))
      << out;
  EXPECT_EQ(count("core reset, halted at the reset vector"), 1u) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Loading section \\.text"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("virtual time [0-9.]+ us, [0-9]+ core cycles")))
      << out;
  EXPECT_EQ(count("unknown monitor command 'frobnicate'"), 1u) << out;
  EXPECT_EQ(finish(), 0) << sim_test::read_file(dir_ / "stderr");
  EXPECT_NE(sim_test::read_file(dir_ / "r.json").find("\"image\""), std::string::npos);
  EXPECT_NE(sim_test::read_file(dir_ / "t.vcd").find("$enddefinitions"), std::string::npos);
}

// A client that speaks the framing badly, a second client, a watchpoint on
// a peripheral register, ^C, and a client that leaves without detaching:
// the server answers or refuses, and the run goes on to its end.
TEST_F(GdbSession, BadInputIsAnsweredAndALostClientCountsAsADetach) {
  const int port = start({"--duration", "0.5"});
  ASSERT_NE(port, 0);
  sim_test::RspClient client(port);
  ASSERT_TRUE(client.connected());
  const auto send = [&](const std::string& bytes) { ASSERT_TRUE(client.send(bytes)); };
  const auto expect = [&](const std::string& want) { return client.expect(want); };
  send("garbage$m0,4#00");  // bad checksum: NAK
  EXPECT_TRUE(expect("-"));
  send(gdb::encode_packet("m" + std::string(0x5000, '0')));  // over PacketSize
  EXPECT_TRUE(expect(gdb::encode_packet("E16")));
  send(gdb::encode_packet("m60000000,4"));  // nothing there
  EXPECT_TRUE(expect(gdb::encode_packet("E14")));
  send(gdb::encode_packet("Z0,zz"));
  EXPECT_TRUE(expect(gdb::encode_packet("E01")));
  send(gdb::encode_packet("qNoSuchThing"));
  EXPECT_TRUE(expect(gdb::encode_packet("")));
  send(gdb::encode_packet("m8000000,4"));  // the vector table's SP
  EXPECT_TRUE(expect(gdb::encode_packet("00040020")));

  // A second client is let in and closed at once.
  sim_test::RspClient second(port);
  EXPECT_TRUE(second.closed_by_server());
  send(gdb::encode_packet("?"));
  EXPECT_TRUE(expect(gdb::encode_packet("T05thread:1;")));

  // A watchpoint on SPI1's DR stops at each byte the firmware sends.
  send(gdb::encode_packet("Z2,4001300c,4"));
  EXPECT_TRUE(expect(gdb::encode_packet("OK")));
  for (int sent = 0; sent < 2; ++sent) {
    send(gdb::encode_packet("c"));
    EXPECT_TRUE(expect(gdb::encode_packet("T05watch:4001300c;thread:1;"))) << sent;
  }
  send(gdb::encode_packet("z2,4001300c,4"));
  EXPECT_TRUE(expect(gdb::encode_packet("OK")));
  // ^C halts the running core.
  send(gdb::encode_packet("c"));
  send(std::string(1, '\x03'));
  EXPECT_TRUE(expect(gdb::encode_packet("T02thread:1;")));

  send(gdb::encode_packet("c"));
  client.close();
  EXPECT_EQ(finish(), 0);
  const std::string err = sim_test::read_file(dir_ / "stderr");
  EXPECT_NE(err.find("refused a second GDB client"), std::string::npos) << err;
  EXPECT_NE(err.find("left without detaching"), std::string::npos) << err;
}

TEST_F(GdbSession, APortThatCannotBeTakenIsBadInput) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof a;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size);
  const std::string port = std::to_string(ntohs(a.sin_port));
  for (const std::string& where :
       {port, "127.0.0.1:" + port, std::string("99999"), std::string("nohost.invalid:1")}) {
    const sim_test::SimResult r =
        sim_test::run_sim({"--image", target_elf(), "--gdb", where, "--duration", "0.1"});
    EXPECT_EQ(r.status, 2) << where << ": " << r.err;
    EXPECT_NE(r.err.find("--gdb"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  ::close(taken);
  EXPECT_EQ(sim_test::run_sim({"--gdb", "0"}).status, 2);  // without --image
}

}  // namespace

#endif
