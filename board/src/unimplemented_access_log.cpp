/*
 * Passes register accesses through to a peripheral model and prints a line on stderr for those it
 * does not fully act on. The constructor joins the chip description with the model's own table
 * into entries that hold, for one register, the bits the model fails to provide on reads or to act
 * on when written. Reads and writes reach the model first, then look up the entry by offset, so
 * logging does not alter the value passed.
 */
#include "board/unimplemented_access_log.h"

#include <algorithm>
#include <cstdio>

namespace board {

namespace {

// Width 32 has its own case because shifting a 32-bit value by 32 is undefined. Bit 4 with width 3
// gives 7 << 4 = 0x70.
std::uint32_t field_mask(std::uint8_t bit, std::uint8_t width) {
  return width >= 32 ? kAllBits : ((1u << width) - 1) << bit;
}

bool readable(chip::Access access) {
  return access != chip::Access::WriteOnly;
}

// A write of a field with one of these sets or changes what it holds; a
// flag cleared by writing 1 or 0, or one the hardware sets, does not.
bool settable(chip::Access access) {
  return access == chip::Access::ReadWrite || access == chip::Access::WriteOnly;
}

// One row covers `count` registers spaced `stride` bytes apart: offset 0x08, stride 4 and count 3
// match 0x08, 0x0C and 0x10, but not 0x14. The first comparison keeps the unsigned subtraction
// from wrapping, and a stride of 0 would divide by zero.
const ImplementedRegister* implemented_at(ImplementedRegisters table, std::uint32_t offset) {
  for (const ImplementedRegister& r : table) {
    if (offset >= r.offset && (offset - r.offset) % r.stride == 0 &&
        (offset - r.offset) / r.stride < r.count) {
      return &r;
    }
  }
  return nullptr;
}

}  // namespace

UnimplementedAccessLog::UnimplementedAccessLog(Model& model, const chip::Peripheral& peripheral,
                                               ImplementedRegisters implemented, const Clock& clock)
    : model_(model), peripheral_(peripheral), clock_(clock) {
  for (const chip::NamedRegister& r : chip::registers_of(peripheral)) {
    Entry entry{.offset = r.offset,
                .name = std::string(peripheral.name) + "." + r.name,
                .reset = r.reg->reset,
                .fields = chip::fields_of(*r.reg)};
    std::uint32_t readable_bits = 0;
    std::uint32_t settable_bits = 0;
    for (const chip::NamedField& f : entry.fields) {
      const std::uint32_t mask = field_mask(f.bit, f.field->width);
      if (readable(f.field->access)) readable_bits |= mask;
      if (settable(f.field->access)) settable_bits |= mask;
    }
    if (entry.fields.empty()) {  // the register is its one field
      if (readable(r.reg->access)) readable_bits = kAllBits;
      if (settable(r.reg->access)) settable_bits = kAllBits;
    }
    if (const ImplementedRegister* i = implemented_at(implemented, r.offset)) {
      entry.implemented = true;
      entry.unprovided = readable_bits & ~i->read;
      entry.unimplemented = settable_bits & ~i->write;
    }
    entries_.push_back(std::move(entry));
  }
}

const UnimplementedAccessLog::Entry* UnimplementedAccessLog::find(std::uint32_t offset) const {
  // The binary search needs entries_ in ascending offset order. The constructor keeps the order of
  // registers_of, so that list has to be sorted.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), offset,
                                   [](const Entry& e, std::uint32_t o) { return e.offset < o; });
  return it != entries_.end() && it->offset == offset ? &*it : nullptr;
}

std::string UnimplementedAccessLog::name_with_fields(const Entry& entry, std::uint32_t bits) {
  std::string name = entry.name;
  char separator = '.';
  for (const chip::NamedField& f : entry.fields) {
    if ((field_mask(f.bit, f.field->width) & bits) == 0) continue;
    name += separator;
    name += f.name;
    separator = ',';
  }
  return name;
}

void UnimplementedAccessLog::log(const char* access, const std::string& name, std::uint32_t offset,
                                 std::uint32_t value) const {
  const Ticks now = clock_.now();
  const unsigned long long seconds = now / kTicksPerSecond;
  // Multiplying before dividing keeps the fraction: at 72 ticks per microsecond, 36 ticks give 500
  // ns.
  const unsigned long long nanoseconds = (now % kTicksPerSecond) * 1000 / kTicksPerMicrosecond;
  std::fprintf(stderr, "unimp: %llu.%09llu %s %s 0x%08X = 0x%08X\n", seconds, nanoseconds, access,
               name.c_str(), static_cast<unsigned>(peripheral_.base + offset),
               static_cast<unsigned>(value));
}

std::string UnimplementedAccessLog::register_name(const Entry* entry, std::uint32_t offset) const {
  if (entry != nullptr) return entry->name;
  char gap[16];
  std::snprintf(gap, sizeof gap, "+0x%03X", static_cast<unsigned>(offset));
  return std::string(peripheral_.name) + gap;
}

std::uint32_t UnimplementedAccessLog::read(std::uint32_t offset) {
  const std::uint32_t value = model_.read(offset);
  const Entry* entry = find(offset);
  if (entry == nullptr || !entry->implemented) {
    log("read", register_name(entry, offset), offset, value);
  } else if (entry->unprovided != 0) {
    log("read", name_with_fields(*entry, entry->unprovided), offset, value);
  }
  return value;
}

void UnimplementedAccessLog::write(std::uint32_t offset, std::uint32_t value) {
  model_.write(offset, value);
  const Entry* entry = find(offset);
  if (entry == nullptr || !entry->implemented) {
    log("write", register_name(entry, offset), offset, value);
  } else if (const std::uint32_t changed = (value ^ entry->reset) & entry->unimplemented) {
    // Bits are compared with the reset value, not with the last write. With reset 0 and
    // unimplemented bits 0xF0, writing 0x35 logs the fields in 0x30; writing the reset value back
    // logs nothing.
    log("write", name_with_fields(*entry, changed), offset, value);
  }
}

}  // namespace board
