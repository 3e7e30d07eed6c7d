// The one list of break- and watchpoints: the dispatcher keeps it and the
// target's own points never drift from it (same kind, address and length),
// through duplicates, removals, the debug unit's limits and a process that
// takes the points over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "gdb/rsp_dispatcher.h"
#include "gdb/target_description.h"

namespace {

// Holds the points it was told to set, refusing those at 0xBAD; removing
// one it does not hold is a fault of the caller.
class PointTarget : public gdb::Target {
 public:
  std::uint32_t read_register(unsigned) override { return 0; }
  void write_register(unsigned, std::uint32_t) override {}
  std::size_t read_memory(std::uint32_t, std::span<std::uint8_t>) override { return 0; }
  bool write_memory(std::uint32_t, std::span<const std::uint8_t>) override { return false; }
  bool set_point(gdb::PointKind kind, std::uint32_t address, std::uint32_t length,
                 bool insert) override {
    const gdb::Point point{kind, address, length};
    if (insert) {
      if (address == 0xBAD) return false;
      held.push_back(point);
      return true;
    }
    const auto it = std::find(held.begin(), held.end(), point);
    if (it == held.end()) {
      ADD_FAILURE() << "removed a point never set at " << std::hex << address;
      return false;
    }
    held.erase(it);
    return true;
  }
  bool erase_flash(std::uint32_t, std::uint32_t) override { return false; }
  bool write_flash(std::uint32_t, std::span<const std::uint8_t>) override { return false; }
  void flash_done() override {}
  void reset_core() override {}
  void power_on() override {}
  double elapsed_microseconds() const override { return 0; }
  std::uint64_t core_cycles() const override { return 0; }

  std::vector<gdb::Point> held;
};

// "S8000100,2 W20000000,4": a kind's letter, the address and the length.
std::string text(std::span<const gdb::Point> points) {
  std::string out;
  for (const gdb::Point& p : points) {
    char item[32];
    std::snprintf(item, sizeof item, "%s%c%x,%x", out.empty() ? "" : " ",
                  "SHWRA"[static_cast<int>(p.kind)], p.address, p.length);
    out += item;
  }
  return out;
}

std::string sorted_text(std::vector<gdb::Point> points) {
  std::sort(points.begin(), points.end(), [](const gdb::Point& a, const gdb::Point& b) {
    return std::tie(a.kind, a.address, a.length) < std::tie(b.kind, b.address, b.length);
  });
  return text(points);
}

TEST(GdbPointList, OneKeyForDuplicatesRemovalAndTheLimitsAndTheTargetHoldsTheSame) {
  struct Row {
    const char* packet;
    const char* reply;
    const char* watchpoints;  // after the packet, in the order set
    const char* breakpoints;
  };
  const Row rows[] = {
      // A breakpoint, a watchpoint and a breakpoint of the other kind at one
      // address, and one of another length there: four points.
      {"Z1,8000100,2", "OK", "", "H8000100,2"},
      {"Z2,8000100,2", "OK", "W8000100,2", "H8000100,2"},
      {"Z0,8000100,2", "OK", "W8000100,2", "H8000100,2 S8000100,2"},
      {"Z0,8000100,4", "OK", "W8000100,2", "H8000100,2 S8000100,2 S8000100,4"},
      // Set twice, there once; removed once, gone.
      {"Z0,8000100,2", "OK", "W8000100,2", "H8000100,2 S8000100,2 S8000100,4"},
      {"z2,8000100,2", "OK", "", "H8000100,2 S8000100,2 S8000100,4"},
      {"z0,8000100,2", "OK", "", "H8000100,2 S8000100,4"},
      {"z0,8000100,2", "OK", "", "H8000100,2 S8000100,4"},
      {"z3,8000100,2", "OK", "", "H8000100,2 S8000100,4"},
      // Watchpoints keep the order they were set in, around a removal.
      {"Z3,20000000,4", "OK", "R20000000,4", "H8000100,2 S8000100,4"},
      {"Z4,20000010,8", "OK", "R20000000,4 A20000010,8", "H8000100,2 S8000100,4"},
      {"Z2,20000020,4", "OK", "R20000000,4 A20000010,8 W20000020,4", "H8000100,2 S8000100,4"},
      {"z3,20000000,4", "OK", "A20000010,8 W20000020,4", "H8000100,2 S8000100,4"},
      {"Z3,20000000,4", "OK", "A20000010,8 W20000020,4 R20000000,4", "H8000100,2 S8000100,4"},
      // The fourth watchpoint fills the unit; one removed frees its place.
      {"Z2,20000040,4", "OK", "A20000010,8 W20000020,4 R20000000,4 W20000040,4",
       "H8000100,2 S8000100,4"},
      {"Z2,20000080,4", "E0e", "A20000010,8 W20000020,4 R20000000,4 W20000040,4",
       "H8000100,2 S8000100,4"},
      {"z2,20000020,4", "OK", "A20000010,8 R20000000,4 W20000040,4", "H8000100,2 S8000100,4"},
      {"Z2,20000080,4", "OK", "A20000010,8 R20000000,4 W20000040,4 W20000080,4",
       "H8000100,2 S8000100,4"},
      // A point the target refuses is not in the list.
      {"Z0,bad,2", "E0e", "A20000010,8 R20000000,4 W20000040,4 W20000080,4",
       "H8000100,2 S8000100,4"},
  };
  PointTarget target;
  gdb::Dispatcher dispatcher(target);
  for (const Row& row : rows) {
    EXPECT_EQ(dispatcher.handle(row.packet).replies.at(0), row.reply) << row.packet;
    const gdb::PointList& points = dispatcher.points();
    EXPECT_EQ(text(points.watchpoints()), row.watchpoints) << row.packet;
    EXPECT_EQ(text(points.breakpoints()), row.breakpoints) << row.packet;
    EXPECT_EQ(points.has_watchpoints(), *row.watchpoints != '\0') << row.packet;
    EXPECT_EQ(sorted_text(target.held), sorted_text(points.all())) << row.packet;
  }

  // Six hardware breakpoints fill the FPB; removing one frees its place,
  // removing a software one at the same address does not.
  const auto at = [](unsigned address) {
    char packet[32];
    std::snprintf(packet, sizeof packet, "Z1,%x,2", address);
    return std::string(packet);
  };
  for (unsigned n = 1; n < gdb::kHardwareBreakpoints; ++n) {
    EXPECT_EQ(dispatcher.handle(at(0x8000200 + 2 * n)).replies.at(0), "OK") << n;
  }
  EXPECT_EQ(dispatcher.points().hardware_breakpoints(), gdb::kHardwareBreakpoints);
  EXPECT_EQ(dispatcher.handle("Z1,8000300,2").replies.at(0), "E0e");
  EXPECT_EQ(dispatcher.handle("z0,8000100,4").replies.at(0), "OK");
  EXPECT_EQ(dispatcher.handle("Z1,8000300,2").replies.at(0), "E0e");
  EXPECT_EQ(dispatcher.handle("z1,8000100,2").replies.at(0), "OK");
  EXPECT_EQ(dispatcher.handle("Z1,8000300,2").replies.at(0), "OK");
  EXPECT_EQ(sorted_text(target.held), sorted_text(dispatcher.points().all()));

  // Software breakpoints fill the list up to its size and no further: a
  // worker that takes over is handed them all.
  std::vector<std::string> filled;
  for (std::size_t n = dispatcher.points().all().size(); n < gdb::kMaxPoints; ++n) {
    filled.push_back(at(0x8001000 + 2 * static_cast<unsigned>(n)));
    filled.back()[1] = '0';
    EXPECT_EQ(dispatcher.handle(filled.back()).replies.at(0), "OK") << n;
  }
  EXPECT_EQ(dispatcher.handle("Z0,8002000,2").replies.at(0), "E0e");
  for (std::string& packet : filled) {
    packet[0] = 'z';
    EXPECT_EQ(dispatcher.handle(packet).replies.at(0), "OK");
  }
  EXPECT_EQ(sorted_text(target.held), sorted_text(dispatcher.points().all()));

  // A process taking over sets exactly these points on its target, in the
  // same order; the client gone, neither side keeps any.
  PointTarget other;
  gdb::Dispatcher taker(other);
  std::vector<gdb::Point> given = dispatcher.points().all();
  given.push_back({gdb::PointKind::Software, 0xBAD, 2});  // refused there
  taker.adopt_points(given);
  given.pop_back();
  EXPECT_EQ(text(taker.points().all()), text(given));
  EXPECT_EQ(sorted_text(other.held), sorted_text(given));
  EXPECT_EQ(taker.points().hardware_breakpoints(), gdb::kHardwareBreakpoints);
  taker.adopt_points(given);  // again: the same, not twice
  EXPECT_EQ(text(taker.points().all()), text(given));
  EXPECT_EQ(sorted_text(other.held), sorted_text(given));
  std::vector<gdb::Point> twice = given;
  twice.insert(twice.end(), given.begin(), given.end());
  taker.adopt_points(twice);
  EXPECT_EQ(text(taker.points().all()), text(given));
  EXPECT_EQ(sorted_text(other.held), sorted_text(given));
  taker.forget_client();
  dispatcher.forget_client();
  EXPECT_EQ(text(taker.points().all()), "");
  EXPECT_TRUE(other.held.empty());
  EXPECT_TRUE(target.held.empty());
  EXPECT_FALSE(taker.points().has_watchpoints());
  EXPECT_EQ(taker.points().hardware_breakpoints(), 0u);
}

}  // namespace
