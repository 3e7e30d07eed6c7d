// The bus finds each register block by its page table, also where blocks
// share a table entry or are not page-sized, and runs models' events in time
// order, a tie going to the block mapped first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/bus.h"
#include "board/power_off.h"

using namespace board;

namespace {

// Answers a read with its id and the offset; runs one event at a set time
// and notes, in a log shared by all, when it ran.
class Probe : public Model {
 public:
  Probe(std::uint32_t id, std::vector<std::string>& log) : id_(id), log_(log) {}
  std::uint32_t read(std::uint32_t offset) override { return id_ << 16 | offset; }
  void write(std::uint32_t offset, std::uint32_t value) override {
    if (offset == 0) event_at_ = value;
  }
  Ticks next_event() const override { return event_at_; }
  void run_until(Ticks t) override {
    log_.push_back(std::to_string(id_) + "@" + std::to_string(t));
    event_at_ = kNever;
  }

 private:
  std::uint32_t id_;
  std::vector<std::string>& log_;
  Ticks event_at_ = kNever;
};

}  // namespace

TEST(Bus, FindsEveryBlockByAddress) {
  std::vector<std::string> log;
  Probe a(1, log), b(2, log), c(3, log), d(4, log);
  Clock clock;
  Bus bus(clock);
  bus.map(0x40010800, 0x400, a, "a");
  bus.map(0x40050800, 0x400, b, "b");  // 256 pages on: the same table entry as a
  bus.map(0xE000E010, 0x10, c, "c");   // a small block inside a page
  bus.map(0x20000300, 0x200, d, "d");  // straddles two pages
  bus.set_fast_forward_after(0);
  struct Row {
    std::uint32_t address;
    std::uint32_t value;
  };
  for (const Row& r : {Row{0x40010800, 0x10000}, Row{0x40010BFC, 0x103FC}, Row{0x40050804, 0x20004},
                       Row{0xE000E018, 0x30008}, Row{0x20000300, 0x40000}, Row{0x200004FC, 0x401FC},
                       Row{0x40010800, 0x10000}}) {
    EXPECT_EQ(bus.read(r.address), r.value) << std::hex << r.address;
  }
  for (const std::uint32_t unmapped : {0x40010C00u, 0xE000E000u, 0xE000E020u, 0x20000500u}) {
    EXPECT_FALSE(bus.is_mapped(unmapped)) << std::hex << unmapped;
    EXPECT_THROW(bus.read(unmapped), BusError) << std::hex << unmapped;
  }
}

TEST(Bus, RunsEventsInTimeOrderTiesByMapping) {
  std::vector<std::string> log;
  Probe a(1, log), b(2, log), c(3, log);
  Clock clock;
  Bus bus(clock);
  bus.map(0x40000000, 0x400, a, "a");
  bus.map(0x40000400, 0x400, b, "b");
  bus.map(0x40000800, 0x400, c, "c");
  bus.write(0x40000800, 50);  // c first, b and a at one time later
  bus.write(0x40000400, 80);
  bus.write(0x40000000, 80);
  clock.advance_to(79);
  bus.sync();
  EXPECT_EQ(log, (std::vector<std::string>{"3@50"}));
  clock.advance_to(80);
  bus.sync();
  EXPECT_EQ(log, (std::vector<std::string>{"3@50", "1@80", "2@80"}));
  clock.set_power_off_at(80);
  EXPECT_THROW(bus.sync(), PowerOff);
}

TEST(Bus, PowerOffBroughtBeforeTheNextEventIsSeenAtTheNextAccess) {
  std::vector<std::string> log;
  Probe a(1, log);
  Clock clock;
  Bus bus(clock);
  bus.map(0x40000000, 0x400, a, "a");
  bus.write(0x40000000, 500);
  clock.advance_to(100);
  bus.sync();
  // Moved after the bus last looked (a stop, a scenario's end).
  clock.set_power_off_at(300);
  clock.advance_to(299);
  EXPECT_EQ(bus.read(0x40000004), 0x10004u);
  clock.advance_to(300);
  EXPECT_THROW(bus.read(0x40000004), PowerOff);
  EXPECT_TRUE(log.empty());
}
