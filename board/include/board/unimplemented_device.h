// A peripheral the chip has but the board does not model (TIM2, say): it
// is there on the bus, as on the chip, so a firmware touching it runs on.
// Reads give 0 and writes are ignored; the first access to each register
// names the peripheral and register on standard error, so the gap in the
// board's models shows.
#pragma once

#include <cstdint>
#include <set>

#include "board/model.h"
#include "chip/chip.h"

namespace board {

class UnimplementedDevice final : public Model {
 public:
  explicit UnimplementedDevice(const chip::Peripheral& peripheral) : peripheral_(peripheral) {}

  std::uint32_t read(std::uint32_t offset) override {
    warn_once(offset, "read");
    return 0;
  }
  void write(std::uint32_t offset, std::uint32_t) override { warn_once(offset, "write"); }
  // The debugger looks without a warning: it may show any block.
  std::uint32_t debug_read(std::uint32_t) override { return 0; }
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }

 private:
  void warn_once(std::uint32_t offset, const char* access);

  const chip::Peripheral& peripheral_;
  std::set<std::uint32_t> warned_;  // register offsets already named
};

}  // namespace board
