// A debugger that changes nothing it should not: halts by ^C at any moment
// are exact, a ^C is never lost, looking at registers moves no time, kill
// and run as gdb means them, and the debug unit's limits. Raw clients
// where exactness matters, gdb-multiarch where the behaviour is gdb's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gdb/rsp_codec.h"
#include "support/gdb_fixture.h"
#include "support/rsp_client.h"

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)

namespace {

using sim_test::GdbSession;
using sim_test::read_file;
using sim_test::target_elf;

TEST_F(GdbSession, InterruptsAndAttachesAtRandomMomentsGiveTheUndebuggedRun) {
  const std::vector<std::string> outputs = {"--duration",   "20",    "--report",
                                            file("d.json"), "--vcd", file("d.vcd")};
  const int port = start(outputs);
  ASSERT_NE(port, 0);
  auto client = std::make_unique<sim_test::RspClient>(port);
  ASSERT_TRUE(client->connected());
  std::mt19937 random(16);
  std::uniform_int_distribution<int> pause_us(0, 4000);
  int halts = 0;
  for (; halts < 40; ++halts) {
    std::string got;
    if (halts % 8 == 7) {
      // Detached, the core runs on; a new client's attach halts it.
      ASSERT_TRUE(client->send_packet("D"));
      ASSERT_TRUE(client->expect_packet("OK"));
      client->close();
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      client = std::make_unique<sim_test::RspClient>(port);
      ASSERT_TRUE(client->send_packet("?"));
      got = client->read_through("#");
      if (got.empty()) break;  // the run ended first
    } else {
      ASSERT_TRUE(client->send_packet("c"));
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      ASSERT_TRUE(client->send("\x03"));
      // Up to the stop reply's checksum, which comes with the next read.
      got = client->read_through("#");
      if (got.find("$W") != std::string::npos) break;  // the run ended first
    }
    ASSERT_NE(got.find("$T02thread:1;"), std::string::npos) << got << " at " << halts;
    // The whole state, as a debugger reads it at each halt.
    ASSERT_TRUE(client->send_packet("g"));
    ASSERT_FALSE(client->read_through("#").empty());
  }
  EXPECT_GE(halts, 10);
  ASSERT_TRUE(client->send_packet("D"));
  EXPECT_TRUE(client->expect_packet("OK"));
  client->close();
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");

  const sim_test::SimResult plain =
      sim_test::run_sim({"--image", target_elf(), "--duration", "20", "--report", file("p.json"),
                         "--vcd", file("p.vcd")});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(read_file(dir_ / "stdout"), plain.out);
  const std::string report = read_file(dir_ / "d.json");
  EXPECT_EQ(report.find("\"fault\""), std::string::npos) << report;
  EXPECT_EQ(report, read_file(dir_ / "p.json"));
  EXPECT_TRUE(read_file(dir_ / "d.vcd") == read_file(dir_ / "p.vcd")) << "the traces differ";
}

TEST_F(GdbSession, AnInterruptRightAfterTheResumeStopsTheRun) {
  const int port = start({"--duration", "30", "--quiet"});
  ASSERT_NE(port, 0);
  sim_test::RspClient client(port);
  ASSERT_TRUE(client.connected());
  const struct {
    const char* name;
    std::vector<std::string> writes;
  } rows[] = {
      {"vCont;c and ^C in one write", {gdb::encode_packet("vCont;c") + "\x03"}},
      {"c and ^C in one write", {gdb::encode_packet("c") + "\x03"}},
      {"c, then ^C at once", {gdb::encode_packet("c"), "\x03"}},
  };
  for (const auto& row : rows) {
    for (const std::string& bytes : row.writes) ASSERT_TRUE(client.send(bytes)) << row.name;
    EXPECT_TRUE(client.expect_packet("T02thread:1;")) << row.name;
  }
  ASSERT_TRUE(client.send_packet("D"));
  EXPECT_TRUE(client.expect_packet("OK"));
  client.close();
  EXPECT_EQ(finish(), 0);
}

TEST_F(GdbSession, LookingAtEveryModelledRegisterMovesNoTimeAndChangesNoOutput) {
  if (!sim_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  const int port = start({"--duration", "0.6", "--vcd", file("d.vcd")});
  ASSERT_NE(port, 0);
  // Every register block the board models, read over and over; then a
  // watchpoint on GPIOA's BRR (chip select), whose stops read it too.
  std::string looks;
  for (const char* block : {"0x40010800", "0x40010c00", "0x40011000", "0x40011400", "0x40013000",
                            "0x40013800", "0x40021000", "0x40022000"}) {
    for (int n = 0; n < 4; ++n) looks += std::string("x/8wx ") + block + "\n";
  }
  for (int n = 0; n < 4; ++n) looks += "x/4wx 0xe000e010\n";
  const std::string out = gdb(port, "break Read_Data_burst\ncontinue\nmonitor time\n" + looks +
                                        "monitor time\ndelete\nwatch *(unsigned *)0x40010814\n"
                                        "continue\n");
  std::vector<std::string> times;
  const std::regex time("virtual time [0-9.]+ us, [0-9]+ core cycles");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), time); it != std::sregex_iterator();
       ++it) {
    times.push_back(it->str());
  }
  ASSERT_EQ(times.size(), 2u) << out;
  EXPECT_EQ(times[0], times[1]);
  EXPECT_NE(out.find("Hardware watchpoint 2: *(unsigned *)0x40010814"), std::string::npos) << out;
  EXPECT_EQ(out.find("Cannot access memory"), std::string::npos) << out;
  // BRR reads 0: gdb sees no change at each stop, reads it again and
  // goes on, to the run's end.
  EXPECT_NE(out.find("exited normally"), std::string::npos) << out;
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");

  const sim_test::SimResult plain =
      sim_test::run_sim({"--image", target_elf(), "--duration", "0.6", "--vcd", file("p.vcd")});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(read_file(dir_ / "stdout"), plain.out);
  EXPECT_TRUE(read_file(dir_ / "d.vcd") == read_file(dir_ / "p.vcd")) << "the traces differ";
}

TEST_F(GdbSession, UnderExtendedRemoteKillAndRunStartAgainAndMonitorCommandsComeFromTheTable) {
  if (!sim_test::have_program("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is not installed";
  const int port = start({"--duration", "2", "--quiet"});
  ASSERT_NE(port, 0);
  const std::string out = gdb(port, R"(info registers xpsr lr
break Read_Data_burst
continue
kill
run
monitor help
monitor halt
monitor reg pc
monitor mdw 0x08000000 2
monitor frobnicate
)",
                              "extended-remote");
  const auto has = [&](const std::string& pattern) {
    return std::regex_search(out, std::regex(pattern));
  };
  // At the first attach, as after a reset.
  EXPECT_TRUE(has("xpsr +0x1000000 ")) << out;
  EXPECT_TRUE(has("lr +0xffffffff ")) << out;
  EXPECT_TRUE(has("Breakpoint 1, Read_Data_burst[^]*killed[^]*Breakpoint 1, Read_Data_burst"))
      << out;
  for (const char* line :
       {"monitor reset \\[halt\\|run\\] +\\S", "monitor mww ADDRESS VALUE", "monitor shutdown +\\S",
        "target halted", "pc \\(/32\\): 0x0800", "0x08000000: 20000400 080"}) {
    EXPECT_TRUE(has(line)) << line << " in\n" << out;
  }
  // An unknown command is an error, shown with its text.
  EXPECT_TRUE(
      has("unknown monitor command 'frobnicate'; monitor help lists them[^]*"
          "Protocol error with Rcmd"))
      << out;
  // gdb left after the error; the run went on to its end.
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");
}

// What gdb never sends, and the debug unit's limits, through the real
// server: refused or answered, never fatal; then a shutdown ends the run.
TEST_F(GdbSession, TheDebugUnitsLimitsBadInputAndAShutdown) {
  const int port = start({"--duration", "5", "--quiet", "--report", file("r.json")});
  ASSERT_NE(port, 0);
  {
    sim_test::RspClient first(port);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.send_packet("m8000000,4"));
    EXPECT_TRUE(first.expect_packet("00040020"));
    ASSERT_TRUE(first.send_packet("D"));
    EXPECT_TRUE(first.expect_packet("OK"));
  }
  sim_test::RspClient client(port);
  ASSERT_TRUE(client.connected());
  // A new client's NAK has nothing to resend; its attach halted the core.
  ASSERT_TRUE(client.send("-"));
  ASSERT_TRUE(client.send_packet("?"));
  EXPECT_EQ(client.read_through(gdb::encode_packet("T02thread:1;")),
            "+" + gdb::encode_packet("T02thread:1;"));
  const auto monitor = [](const std::string& command) { return "qRcmd," + gdb::to_hex(command); };
  const struct {
    std::string packet;
    std::string reply;
  } rows[] = {
      {"Z1,8000100,2", "OK"},  // flash: the FPB's reach
      {"z1,8000100,2", "OK"},
      {"Z1,20000000,2", "E0e"},
      {"Z1,60000000,2", "E0e"},
      {"Z2,20000000,8000", "OK"},  // 32 KB, aligned
      {"z2,20000000,8000", "OK"},
      {"Z2,20000000,10000", "E0e"},
      {"Z2,20000002,4", "E0e"},
      {"Z2,20000000,c", "E0e"},
      {"Z2,20000000,ffffffff", "E0e"},
      {"Z3,40013000,0", "E01"},
      {"vRun;;2d78", "E01"},
      {"vRun;", "T05thread:1;"},  // remote or not, a power-on
      {monitor("mdw 0x20000000 99999"), "E01"},
      {monitor("reg"), "OK"},
      {monitor("mww 0x20000000 0x12345678"), "OK"},
      {"m20000000,4", "78563412"},
      {monitor(""), "OK"},  // the help
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(client.send_packet(row.packet));
    EXPECT_TRUE(client.expect_packet(row.reply)) << row.packet;
  }
  // Packets that come while the core runs are served with it halted.
  ASSERT_TRUE(client.send_packet("c"));
  ASSERT_TRUE(client.send(gdb::encode_packet("Z0,8000640,2") + gdb::encode_packet("m8000000,4")));
  EXPECT_EQ(client.read_through(gdb::encode_packet("00040020")),
            "+++" + gdb::encode_packet("T02thread:1;") + gdb::encode_packet("OK") +
                gdb::encode_packet("00040020"));
  ASSERT_TRUE(client.send_packet("z0,8000640,2"));
  EXPECT_TRUE(client.expect_packet("OK"));
  ASSERT_TRUE(client.send_packet(monitor("shutdown")));
  EXPECT_TRUE(client.expect_packet("OK"));
  EXPECT_TRUE(client.closed_by_server());
  EXPECT_EQ(finish(), 0) << read_file(dir_ / "stderr");
  const std::string report = read_file(dir_ / "r.json");
  EXPECT_NE(report.find("\"stopped_by\": \"debugger\""), std::string::npos) << report;
}

}  // namespace

#endif
