// A register block's values, laid out as the chip description gives it:
// each register's offset, value at power-up and the bits a write may
// change come from board/chip. A model with side effects handles those
// registers itself and keeps the rest here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace board {

// A power-up value the board chooses where the chip's varies (one chip's
// unique ID, say).
struct ResetOverride {
  std::uint32_t offset;
  std::uint32_t value;
};

class RegisterFile {
 public:
  // The registers of the described block named `peripheral`.
  explicit RegisterFile(std::string_view peripheral, std::span<const ResetOverride> overrides = {});

  void reset();
  // 0 for an offset the description does not list.
  std::uint32_t read(std::uint32_t offset) const {
    const std::uint32_t* value = find(offset);
    return value != nullptr ? *value : 0;
  }
  // The writable bits take the value; the others keep theirs.
  void write(std::uint32_t offset, std::uint32_t value);
  // The stored value, for a model's own bookkeeping (set or clear by the
  // hardware, whatever the write mask says).
  std::uint32_t& at(std::uint32_t offset);

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t reset;
    std::uint32_t writable;  // 0: read-only, writes are ignored
  };
  std::size_t index(std::uint32_t offset) const;  // entries_.size() if not listed
  const std::uint32_t* find(std::uint32_t offset) const {
    const std::size_t i = index(offset);
    return i < entries_.size() ? &values_[i] : nullptr;
  }

  std::vector<Entry> entries_;  // in offset order
  std::vector<std::uint32_t> values_;
  std::uint32_t scratch_ = 0;  // at() of an offset not listed
};

}  // namespace board
