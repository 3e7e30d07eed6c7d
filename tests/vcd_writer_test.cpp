// The VCD writer's window on a trigger, driven with pin changes: the ring
// of recent changes gives `before`, the levels at the window's start are
// the initial values, and `after` ends it; a trigger that never comes
// leaves the levels at the end.
#include <gtest/gtest.h>

#include <sstream>

#include "board/vcd_writer.h"
#include "support/sim_binary.h"

using namespace board;

namespace {

constexpr Ticks kUs = kTicksPerMicrosecond;

// PC6 toggles every microsecond from 1 us to 100 us (high at odd ones).
void toggle_pc6(VcdWriter& writer, Ticks trigger_at) {
  for (Ticks us = 1; us <= 100; ++us) {
    writer.on_pin(PinChange{us * kUs, 'C', 6, us % 2 == 1});
    if (us * kUs == trigger_at) writer.trigger(trigger_at);
  }
  writer.on_end(100 * kUs);
  writer.commit();
}

// After the header: "#stamp" lines and PC6's ('&') changes, in order; and
// PC6's initial value.
struct Pc6Lines {
  std::vector<std::string> lines;
  std::string initial;
};

Pc6Lines read_pc6(const std::filesystem::path& file) {
  Pc6Lines t;
  std::istringstream in(sim_test::read_file(file));
  enum { kHeader, kDumpvars, kChanges } part = kHeader;
  for (std::string line; std::getline(in, line);) {
    if (part == kHeader && line == "$dumpvars") {
      part = kDumpvars;
    } else if (part == kDumpvars && line == "$end") {
      part = kChanges;
    } else if (part == kDumpvars && line.ends_with('&')) {
      t.initial = line;
    } else if (part == kChanges && (line.starts_with('#') || line.ends_with('&'))) {
      t.lines.push_back(line);
    }
  }
  return t;
}

class VcdWriterWindow : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = sim_test::scratch_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(VcdWriterWindow, ATriggerKeepsBeforeAndAfter) {
  VcdWindow window;
  window.on_trigger = true;
  window.before = 10 * kUs;
  window.after = 5 * kUs;
  VcdWriter writer(dir_ / "t.vcd", window);
  toggle_pc6(writer, 50 * kUs);
  const std::string text = sim_test::read_file(dir_ / "t.vcd");
  // From 40 us (4000 units of 10 ns), PC6 low there (40 is even), then
  // every toggle from 41 us to 54 us, and the window's end at 55 us.
  EXPECT_NE(text.find("#4000\n$dumpvars\n"), std::string::npos) << text;
  const Pc6Lines t = read_pc6(dir_ / "t.vcd");
  EXPECT_EQ(t.initial, "0&");
  std::vector<std::string> expected;
  for (Ticks us = 41; us < 55; ++us) {
    expected.push_back("#" + std::to_string(us * 100));
    expected.push_back(us % 2 == 1 ? "1&" : "0&");
  }
  expected.push_back("#5500");
  EXPECT_EQ(t.lines, expected);
}

TEST_F(VcdWriterWindow, ATriggerThatNeverComesLeavesTheLevelsAtTheEnd) {
  VcdWindow window;
  window.on_trigger = true;
  window.before = 10 * kUs;
  VcdWriter writer(dir_ / "t.vcd", window);
  toggle_pc6(writer, kNever);
  const std::string text = sim_test::read_file(dir_ / "t.vcd");
  EXPECT_NE(text.find("#10000\n$dumpvars\n"), std::string::npos) << text;
  const Pc6Lines t = read_pc6(dir_ / "t.vcd");
  EXPECT_EQ(t.initial, "0&");  // low after 100 us
  EXPECT_EQ(t.lines, std::vector<std::string>{});
}
