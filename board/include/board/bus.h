// The address decoder: maps a 32-bit address to the model of its register
// block, keeps every model's own events in time order with the clock, ends
// the run at power-off, and lets a poll loop on an unchanged register skip
// ahead to that register's next change (never past it). The skip is taken
// only when the loop reads once more: code that happened to read the same
// value a few times and then moves on is not made late.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/model.h"

namespace board {

class Bus {
 public:
  explicit Bus(Clock& clock) : clock_(clock) {}

  void map(std::uint32_t base, std::uint32_t size, Model& model, std::string name);

  // Bring every model up to the clock's time, processing events in order.
  // Throws PowerOff once the clock has reached the power-off time.
  void sync();

  std::uint32_t read(std::uint32_t address);
  void write(std::uint32_t address, std::uint32_t value);

  bool is_mapped(std::uint32_t address) const { return find(address) != nullptr; }

  // A model's own schedule changed from outside a register access (a frame
  // queued for the receiver, a device attached): look again at every model.
  void reschedule() { stale_ = true; }

  // Poll reads after which the clock may skip ahead (0 turns skipping off).
  void set_fast_forward_after(unsigned repeats) { fast_forward_after_ = repeats; }

 private:
  struct Region {
    std::uint32_t base;
    std::uint32_t size;
    Model* model;
    std::string name;
    Ticks next_event;  // the model's, as of its last access or event
  };

  Region* find(std::uint32_t address);
  // Takes the model's next event again after an access or an event.
  void refresh(Region& region);
  const Region* find(std::uint32_t address) const;
  [[noreturn]] void unmapped(std::uint32_t address, const char* access) const;
  void note_poll(const Region& region, std::uint32_t address, std::uint32_t value);

  Clock& clock_;
  std::vector<Region> regions_;
  std::uint32_t last_address_ = 0;
  std::uint32_t last_value_ = 0;
  unsigned repeats_ = 0;
  bool stale_ = true;
  Ticks earliest_ = kNever;  // the soonest next event of all models
  unsigned fast_forward_after_ = 2;
  bool skip_pending_ = false;  // the next read of last_address_ starts at skip_to_
  Ticks skip_to_ = 0;
};

}  // namespace board
