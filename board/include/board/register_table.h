// A register block described as a table: each register's name, offset in
// the block, value at reset and the bits a write may change. The values the
// table describes live in a RegisterFile; a model with side effects handles
// those registers itself and keeps the rest here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace board {

struct RegisterInfo {
  const char* name;
  std::uint32_t offset;
  std::uint32_t reset;
  std::uint32_t writable;  // 0: read-only, writes are ignored
};

// The reset value `table` gives the register at `offset` (0 if not listed).
constexpr std::uint32_t reset_value(std::span<const RegisterInfo> table, std::uint32_t offset) {
  for (const RegisterInfo& r : table) {
    if (r.offset == offset) return r.reset;
  }
  return 0;
}

class RegisterFile {
 public:
  explicit RegisterFile(std::span<const RegisterInfo> table)
      : table_(table), values_(table.size()) {
    reset();
  }

  void reset() {
    for (std::size_t i = 0; i < table_.size(); ++i) values_[i] = table_[i].reset;
  }
  // 0 for an offset the table does not list.
  std::uint32_t read(std::uint32_t offset) const {
    const std::uint32_t* value = find(offset);
    return value != nullptr ? *value : 0;
  }
  // The writable bits take the value; the others keep theirs.
  void write(std::uint32_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (table_[i].offset == offset) {
        values_[i] = (values_[i] & ~table_[i].writable) | (value & table_[i].writable);
        return;
      }
    }
  }
  // The stored value, for a model's own bookkeeping (set or clear by the
  // hardware, whatever the write mask says).
  std::uint32_t& at(std::uint32_t offset) {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (table_[i].offset == offset) return values_[i];
    }
    return scratch_;
  }
  std::span<const RegisterInfo> table() const { return table_; }

 private:
  const std::uint32_t* find(std::uint32_t offset) const {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (table_[i].offset == offset) return &values_[i];
    }
    return nullptr;
  }

  std::span<const RegisterInfo> table_;
  std::vector<std::uint32_t> values_;
  std::uint32_t scratch_ = 0;  // at() of an offset not listed
};

}  // namespace board
