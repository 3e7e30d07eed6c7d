// A peripheral model: one register block on the bus.
#pragma once

#include <cstdint>

#include "board/time.h"

namespace board {

class Model {
 public:
  virtual ~Model() = default;

  // 32-bit register access at `offset` from the block's base.
  virtual std::uint32_t read(std::uint32_t offset) = 0;
  virtual void write(std::uint32_t offset, std::uint32_t value) = 0;
  // A debugger's read: read() with the effects the architecture gives only
  // to the core's own reads left out (SysTick's COUNTFLAG); a data
  // register's effect stays, as through a probe.
  virtual std::uint32_t debug_read(std::uint32_t offset) { return read(offset); }
  // A debugger's write: write(), apart only in who made it.
  virtual void debug_write(std::uint32_t offset, std::uint32_t value) { write(offset, value); }

  // The earliest time at which the model changes state by itself (a byte
  // finishes, a flag sets); kNever if nothing is pending.
  virtual Ticks next_event() const { return kNever; }
  // Processes the model's own events up to and including `t`.
  virtual void run_until(Ticks t) { static_cast<void>(t); }
  // True when no register read ever changes next_event(): the bus then asks
  // for it after writes and the model's own events only.
  virtual bool reads_keep_schedule() const { return false; }
  // False for a model that never has events of its own (next_event() is
  // always kNever): the bus then never asks.
  virtual bool has_events() const { return true; }
  // The earliest time a read of `offset` could return another value without
  // a write; a poll loop on an unchanged register may skip to it.
  virtual Ticks next_change(std::uint32_t offset) const {
    static_cast<void>(offset);
    return next_event();
  }
};

}  // namespace board
