// The address decoder: maps a 32-bit address to the model of its register
// block, keeps every model's own events in time order with the clock, ends
// the run at power-off, and lets a poll loop on an unchanged register skip
// ahead to that register's next change (never past it). The skip is taken
// only when the loop reads once more: code that happened to read the same
// value a few times and then moves on is not made late.
//
// Every register access of the firmware comes through here, so the common
// case is inline and short: a table of 1 KB pages gives the register block,
// and the event loop runs only when an event is due.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/clock.h"
#include "board/model.h"

namespace board {

class Bus {
 public:
  explicit Bus(Clock& clock) : clock_(clock) {
    pages_.fill(&no_region_);
    note_due();
  }

  void map(std::uint32_t base, std::uint32_t size, Model& model, std::string name);
  // A model with no registers, only events of its own (a scenario's step
  // runner): run in time order with the others, never addressed.
  void schedule(Model& model, std::string name) { map(0, 0, model, std::move(name)); }

  // Bring every model up to the clock's time, processing events in order.
  // Throws PowerOff once the clock has reached the power-off time.
  void sync() {
    if (clock_.wake_due()) [[unlikely]]
      wake();
  }

  std::uint32_t read(std::uint32_t address) {
    Region& region = region_of(address, "read");
    // The poll goes on: nothing could change the value before the skip point.
    if (skip_pending_) {
      if (address == last_address_) clock_.advance_to(skip_to_);
      skip_pending_ = false;
    }
    sync();
    const std::uint32_t value = region.model->read(address - region.base);
    if (!region.reads_keep_schedule) refresh(region);
    note_poll(region, address, value);
    return value;
  }

  void write(std::uint32_t address, std::uint32_t value) {
    Region& region = region_of(address, "write");
    sync();
    region.model->write(address - region.base, value);
    if (region.has_events) refresh(region);
    repeats_ = 0;
    skip_pending_ = false;
  }

  // The debugger's way in: the register's own effect (Model::debug_read),
  // with the models brought up to the clock, but no part in a poll's
  // skip-ahead, no move of the clock and no power-off. A write ends a
  // skip armed on a value it may have changed. Throws BusError where
  // nothing is mapped.
  std::uint32_t debug_read(std::uint32_t address);
  void debug_write(std::uint32_t address, std::uint32_t value);

  bool is_mapped(std::uint32_t address) const { return search(address) != nullptr; }

  // A model's own schedule changed from outside a register access (a frame
  // queued for the receiver, a device attached): look again at every model.
  // A poll loop's skip, computed from the old schedule, is dropped.
  void reschedule() {
    stale_ = true;
    skip_pending_ = false;
    repeats_ = 0;
    note_due();
  }

  // Poll reads after which the clock may skip ahead (0 turns skipping off).
  void set_fast_forward_after(unsigned repeats) { skip_after_ = repeats == 0 ? kNoSkip : repeats; }

 private:
  struct Region {
    std::uint32_t base;
    std::uint32_t size;
    Model* model;
    std::string name;
    Ticks next_event;          // the model's, as of its last access or event
    bool timed;                // has had an event: in timed_
    bool reads_keep_schedule;  // the model's; also true when it has no events
    bool has_events;           // the model's
  };

  static constexpr std::uint32_t kPageBytes = 0x400;  // a register block's size
  static constexpr std::size_t kPages = 256;
  static std::size_t page_of(std::uint32_t address) { return (address / kPageBytes) % kPages; }

  Region& region_of(std::uint32_t address, const char* access) {
    Region& region = *pages_[page_of(address)];
    if (address - region.base < region.size) [[likely]]
      return region;
    return look_up(address, access);
  }
  // Out of line and cold: its error text would otherwise give every inlined
  // access a stack frame.
  [[gnu::cold, gnu::noinline]] Region& look_up(std::uint32_t address, const char* access);
  const Region* search(std::uint32_t address) const;
  // The part of sync() for an event due, a stale schedule or power-off.
  void wake();
  // Events due up to now, without the power-off check.
  void catch_up() {
    if (stale_ || earliest_ <= clock_.now()) run_due_events();
  }
  void run_due_events();
  // Tells the clock when the bus next has work: at once when stale.
  void note_due() { clock_.set_bus_due_at(stale_ ? 0 : earliest_); }
  void find_earliest();
  void note_timed(Region& region);
  [[noreturn, gnu::cold, gnu::noinline]] static void power_off();

  // Takes the model's next event again after an access or an event.
  void refresh(Region& region) {
    const Ticks next = region.model->next_event();
    if (next != region.next_event) [[unlikely]]
      moved(region, next);
  }
  void moved(Region& region, Ticks next);

  void note_poll(const Region& region, std::uint32_t address, std::uint32_t value) {
    if (address == last_address_ && value == last_value_) {
      if (++repeats_ >= skip_after_) [[unlikely]]
        arm_skip(region, address);
    } else {
      last_address_ = address;
      last_value_ = value;
      repeats_ = 0;
    }
  }
  void arm_skip(const Region& region, std::uint32_t address);

  // Matches no address: the entry of pages no region lies on.
  static Region no_region_;

  Clock& clock_;
  std::vector<Region> regions_;
  // The region of each 1 KB page, folded to kPages entries: the region an
  // address most likely lies in.
  std::array<Region*, kPages> pages_;
  std::uint32_t last_address_ = 0;
  std::uint32_t last_value_ = 0;
  unsigned repeats_ = 0;
  bool stale_ = true;
  Ticks earliest_ = kNever;            // the soonest next event of all models
  Region* earliest_region_ = nullptr;  // the first region whose event that is
  // The regions whose models have had an event, in the order they were
  // mapped; the others have none to look at.
  std::vector<Region*> timed_;
  // Repeated reads after which a poll skips ahead; kNoSkip with skipping
  // off, so that a repeated read makes one compare.
  static constexpr unsigned kNoSkip = ~0u;
  unsigned skip_after_ = 2;
  bool skip_pending_ = false;  // the next read of last_address_ starts at skip_to_
  Ticks skip_to_ = 0;
};

}  // namespace board
