// The VCD's window: --vcd-from/--vcd-until (or a scenario's) write only
// that span, in board time, with the levels at its start; --vcd-on opens it
// at an event with its `before`; bad window options stop before anything
// is written; a trace that cannot fit is refused ahead, and a full disk
// stops the run at once with the old files intact.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/sim_scratch.h"

namespace {

using sim_test::read_file;

// A VCD of one-bit lines: the initial levels and every change, in units.
struct Vcd {
  std::uint64_t start = 0;  // the $dumpvars stamp
  std::uint64_t last = 0;   // the last stamp
  std::map<char, char> initial;
  std::vector<std::pair<std::uint64_t, std::string>> changes;  // (stamp, "1!")
  std::string timescale;
};

Vcd parse_vcd(const std::string& text) {
  Vcd v;
  std::istringstream in(text);
  std::uint64_t stamp = 0;
  bool dumpvars = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("$timescale")) v.timescale = line;
    if (line.starts_with('#')) {
      stamp = std::stoull(line.substr(1));
      v.last = stamp;
    } else if (line == "$dumpvars") {
      dumpvars = true;
      v.start = stamp;
    } else if (line == "$end") {
      dumpvars = false;
    } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
      if (dumpvars) {
        v.initial[line[1]] = line[0];
      } else {
        v.changes.emplace_back(stamp, line);
      }
    }
  }
  return v;
}

// The levels of the whole run's lines just before `stamp`.
std::map<char, char> levels_before(const Vcd& v, std::uint64_t stamp) {
  std::map<char, char> levels = v.initial;
  for (const auto& [at, change] : v.changes) {
    if (at >= stamp) break;
    levels[change[1]] = change[0];
  }
  return levels;
}

// Decoded items "START-END dec-1: XX" with their first sample; `input` may
// tell sigrok's VCD reader to skip ahead ("vcd:skip=N").
std::vector<std::pair<std::uint64_t, std::string>> decode(const std::string& vcd,
                                                          const std::string& decoder,
                                                          const std::string& rows,
                                                          const std::string& input = "vcd") {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  std::istringstream in(sim_test::capture("sigrok-cli -I " + input + " -i '" + vcd + "' -P " +
                                          decoder + " -A " + rows +
                                          " --protocol-decoder-samplenum"));
  for (std::string line; std::getline(in, line);) {
    const std::size_t dash = line.find('-');
    const std::size_t colon = line.find(": ");
    if (dash == std::string::npos || colon == std::string::npos) continue;
    out.emplace_back(std::stoull(line.substr(0, dash)), line.substr(colon + 2));
  }
  return out;
}

const std::string kSpi = "spi:clk=SCK:mosi=MOSI:miso=MISO:cs=CS:cpol=1:cpha=1";
const std::string kUart = "uart:tx=TX:baudrate=115200";
constexpr std::uint64_t kUnitsPerSecond = 100'000'000;  // 10 ns

class SimVcdWindow : public sim_test::SimScratch {};

}  // namespace

TEST_F(SimVcdWindow, AWindowHoldsOnlyItsSpanWithTheLevelsAtItsStart) {
  const auto whole = sim_test::run_sim({"--quiet", "--duration", "1.6", "--vcd", file("all.vcd")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto run = sim_test::run_sim(
      {"--duration", "1.6", "--vcd", file("w.vcd"), "--vcd-from", "1", "--vcd-until", "1.5"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Vcd all = parse_vcd(read_file(file("all.vcd")));
  const Vcd w = parse_vcd(read_file(file("w.vcd")));
  EXPECT_EQ(all.timescale, "$timescale 10ns $end");

  // Board time: from 1 s to 1.5 s, and nothing outside.
  const std::uint64_t from = kUnitsPerSecond, until = kUnitsPerSecond * 3 / 2;
  EXPECT_EQ(w.start, from);
  EXPECT_EQ(w.last, until);
  ASSERT_FALSE(w.changes.empty());
  EXPECT_GT(w.changes.front().first, from);
  EXPECT_LT(w.changes.back().first, until);
  // The lines' levels at 1 s, then the whole run's changes in the span.
  EXPECT_EQ(w.initial, levels_before(all, from + 1));
  std::vector<std::pair<std::uint64_t, std::string>> span;
  for (const auto& c : all.changes) {
    if (c.first > from && c.first < until) span.push_back(c);
  }
  EXPECT_EQ(w.changes, span);

  // It decodes to the serial and SPI bytes of the whole run in the span,
  // read by sigrok from 1 s on (both count samples from 1 s).
  for (const auto& [decoder, rows] :
       {std::pair{kUart, "uart=tx-data"}, std::pair{kSpi, "spi=mosi-data"}}) {
    std::vector<std::pair<std::uint64_t, std::string>> expected, got;
    const std::uint64_t margin = 20'000;  // 200 us: bytes cut by the window's edges left out
    const std::uint64_t span_units = until - from;
    const std::string skip = "vcd:skip=" + std::to_string(from);
    for (const auto& [at, item] : decode(file("all.vcd"), decoder, rows, skip)) {
      if (at > margin && at + margin < span_units) expected.emplace_back(at, item);
    }
    for (const auto& [at, item] : decode(file("w.vcd"), decoder, rows)) {
      if (at > margin && at + margin < span_units) got.emplace_back(at, item);
    }
    EXPECT_GT(expected.size(), 20u) << decoder;
    EXPECT_EQ(got, expected) << decoder;
  }

  // A scenario's window is the same window.
  std::ofstream(file("s.json")) << R"({"duration": 1.6, "vcd_from": 1, "vcd_until": 1.5})";
  const auto from_file =
      sim_test::run_sim({"--quiet", "--scenario", file("s.json"), "--vcd", file("s.vcd")});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(read_file(file("s.vcd")), read_file(file("w.vcd")));
}

// The frame program reads its frame period without the read wait: the
// window opens at that violation and keeps the command ahead of it.
TEST_F(SimVcdWindow, ATriggerOnAViolationKeepsWhatCameBefore) {
  std::ofstream(file("v.json"))
      << R"({"program": "focus", "duration": 1, "steps": [{"at": 0.9, "expect-no-violation": "read-wait"}]})";
  const auto run =
      sim_test::run_sim({"--quiet", "--scenario", file("v.json"), "--vcd", file("t.vcd"),
                         "--vcd-on", "violation,before=0.002,after=0.01"});
  if (run.err.find("not available in this build") != std::string::npos)
    GTEST_SKIP() << "no frame program";
  ASSERT_EQ(run.status, 1) << run.err;  // the step saw the violation
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.err, m, std::regex("read-wait broken at ([0-9.]+) s")))
      << run.err;
  const double violation_s = std::stod(m[1]);
  const Vcd t = parse_vcd(read_file(file("t.vcd")));
  const double start_s = static_cast<double>(t.start) / kUnitsPerSecond;
  EXPECT_NEAR(start_s + 0.002, violation_s, 0.0001);  // printed to 0.1 ms
  EXPECT_EQ(t.last - t.start, 1'200'000u);            // before + after
  // The frame period read (command 0x11) begins inside `before`.
  const std::uint64_t trigger = 200'000;
  bool command_before = false;
  for (const auto& [at, item] : decode(file("t.vcd"), kSpi, "spi=mosi-transfer")) {
    if (at < trigger && item.starts_with("11 ")) command_before = true;
  }
  EXPECT_TRUE(command_before);
}

TEST_F(SimVcdWindow, BadWindowOptionsWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string vcd = file("t.vcd");
  const std::vector<Case> cases = {
      {{"--vcd", vcd, "--vcd-from", "1.5", "--vcd-until", "1"}, "is not after --vcd-from 1.5 s"},
      {{"--vcd", vcd, "--vcd-from", "6"}, "--vcd-from 6 s is beyond the run, which ends at 5 s"},
      {{"--vcd", vcd, "--vcd-until", "5.5"}, "--vcd-until 5.5 s is beyond the run"},
      {{"--vcd", vcd, "--vcd-from", "-1"}, "is not a number of seconds"},
      {{"--vcd", vcd, "--vcd-on", "lightning"}, "unknown event (events: violation"},
      {{"--vcd", vcd, "--vcd-on", "violation:late"}, "no timing rule 'late'"},
      {{"--vcd", vcd, "--vcd-on", "reset,before=soon"}, "before='soon' is not a number"},
      {{"--vcd", vcd, "--vcd-on", "reset,before=60"},
       "before='60' is not a number of seconds from 0 to 10"},
      {{"--vcd", vcd, "--vcd-on", "line:(x"}, "invalid regular expression"},
      {{"--vcd", vcd, "--vcd-on", "fault", "--vcd-from", "1"}, "does not go with --vcd-from"},
      {{"--pulseview", file("t.pvs")}, "--pulseview needs --vcd"},
      {{"--vcd-from", "1"}, "--vcd-from needs --vcd"},
      {{"--vcd", vcd, "--pulseview", file("t.pvs"), "--vcd-on", "mark:"}, "unknown event"},
  };
  for (const Case& c : cases) {
    const auto run = sim_test::run_sim(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << c.message;
  }
}

// A 1 MB file system: a 30 s trace is refused before the run; a window
// whose size is not known ahead (to the end of the run) stops the run at
// once when the disk fills, with the old files left as they were.
TEST_F(SimVcdWindow, AFullDiskIsRefusedAheadOrStopsTheRun) {
  const std::filesystem::path small = dir_ / "small";
  std::filesystem::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  const std::string vcd = (small / "t.vcd").string();
  const std::string report = (small / "r.json").string();

  auto run = sim_test::run_sim({"--quiet", "--duration", "30", "--vcd", vcd});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("the trace would take about"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("MB free in"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(small));

  std::ofstream(vcd) << "old trace";
  std::ofstream(report) << "old report";
  run = sim_test::run_sim({"--quiet", "--duration", "30", "--vcd", vcd, "--vcd-on",
                           "mark:sensor.configured", "--report", report});
  EXPECT_EQ(run.status, 1) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      run.err, m,
      std::regex("No space left on device; the run stopped at ([0-9.]+) s of board time, "
                 "after [0-9]+ bytes of the trace; no output file was replaced")))
      << run.err;
  EXPECT_LT(std::stod(m[1]), 15.0);  // 1 MB is some 6 s of trace, far short of 30
  EXPECT_EQ(read_file(vcd), "old trace");
  EXPECT_EQ(read_file(report), "old report");
  EXPECT_TRUE(sim_test::temporaries_in(small).empty());
  EXPECT_EQ(::umount2(small.c_str(), MNT_DETACH), 0);
}

TEST_F(SimVcdWindow, TheHelpListsTheEvents) {
  const auto run = sim_test::run_sim({"--help"});
  ASSERT_EQ(run.status, 0);
  for (const char* event : {"--vcd-on EVENT[,before=T][,after=T]", "violation[:RULE]", "fault ",
                            "reset ", "sensor-state ", "mark:NAME ", "line:REGEX "}) {
    EXPECT_NE(run.out.find(event), std::string::npos) << event;
  }
}
