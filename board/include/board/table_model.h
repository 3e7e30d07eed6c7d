// A register block with no behaviour beyond its table: reads give the
// values, writes change the writable bits. For the chip's identification
// registers and the debug units whose settings only read back here.
#pragma once

#include <span>
#include <string_view>

#include "board/model.h"
#include "board/register_table.h"

namespace board {

class TableModel final : public Model {
 public:
  // The described block named `peripheral`, some power-up values chosen by
  // the board.
  explicit TableModel(std::string_view peripheral, std::span<const ResetOverride> overrides = {})
      : registers_(peripheral, overrides) {}

  std::uint32_t read(std::uint32_t offset) override { return registers_.read(offset); }
  void write(std::uint32_t offset, std::uint32_t value) override {
    registers_.write(offset, value);
  }
  bool has_events() const override { return false; }
  bool reads_keep_schedule() const override { return true; }

  void reset() { registers_.reset(); }

 private:
  RegisterFile registers_;
};

}  // namespace board
