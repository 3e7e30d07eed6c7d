// `--log unimp`: a modelled peripheral seen through its model's table of
// implemented registers (implemented_registers.h). Each access of the core
// that touches what the model does not implement is one line on standard
// error, as QEMU's `-d unimp` logs:
//
//   unimp: 0.000001250 read RCC.CR.HSICAL 0x40021000 = 0x00000083
//   unimp: 0.000020000 write RCC.APB2RSTR.SPI1RST 0x4002100C = 0x00001000
//   unimp: 0.000030000 read SPI1+0x024 0x40013024 = 0x00000000
//
// board time in seconds, read or write, PERIPHERAL.REGISTER and the fields
// concerned (PERIPHERAL+OFFSET in a gap of the block), the address and the
// word read or written. A read logs a register the model does not
// implement or the fields of one it does not provide; a write logs a
// register the model does not implement or the writable fields it does not
// implement that the write puts off their reset value. The debugger's
// accesses (debug_read, debug_write) pass unlogged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/implemented_registers.h"
#include "board/model.h"
#include "chip/chip.h"

namespace board {

class UnimplementedAccessLog final : public Model {
 public:
  UnimplementedAccessLog(Model& model, const chip::Peripheral& peripheral,
                         ImplementedRegisters implemented, const Clock& clock);

  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  std::uint32_t debug_read(std::uint32_t offset) override { return model_.debug_read(offset); }
  void debug_write(std::uint32_t offset, std::uint32_t value) override {
    model_.debug_write(offset, value);
  }
  Ticks next_event() const override { return model_.next_event(); }
  void run_until(Ticks t) override { model_.run_until(t); }
  bool reads_keep_schedule() const override { return model_.reads_keep_schedule(); }
  bool has_events() const override { return model_.has_events(); }
  Ticks next_change(std::uint32_t offset) const override { return model_.next_change(offset); }

 private:
  // One register of the block, as the description and the model's table
  // give it.
  struct Entry {
    std::uint32_t offset;
    std::string name;  // PERIPHERAL.REGISTER
    std::uint32_t reset;
    std::vector<chip::NamedField> fields;
    bool implemented = false;
    std::uint32_t unprovided = 0;     // readable field bits a read does not give
    std::uint32_t unimplemented = 0;  // writable field bits a write does not act on
  };
  const Entry* find(std::uint32_t offset) const;
  // "RCC.BDCR", or "SPI1+0x024" in a gap (no entry).
  std::string register_name(const Entry* entry, std::uint32_t offset) const;
  // "RCC.CR.HSICAL,HSEBYP": the fields holding any of `bits`.
  static std::string name_with_fields(const Entry& entry, std::uint32_t bits);
  void log(const char* access, const std::string& name, std::uint32_t offset,
           std::uint32_t value) const;

  Model& model_;
  const chip::Peripheral& peripheral_;
  const Clock& clock_;
  std::vector<Entry> entries_;  // in offset order
};

}  // namespace board
