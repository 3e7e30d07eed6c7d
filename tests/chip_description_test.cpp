// The chip's description holds together (blocks apart, registers inside
// their block, fields inside their register, reset values inside fields),
// and the board's models agree with it at power-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/system_control_block.h"
#include "chip/chip.h"

namespace {

std::uint64_t field_bits(const chip::NamedField& f) {
  return ((std::uint64_t{1} << f.field->width) - 1) << f.bit;
}

TEST(ChipDescription, BlocksInAddressOrderAndApart) {
  const auto peripherals = chip::peripherals();
  for (std::size_t n = 1; n < peripherals.size(); ++n) {
    const chip::Peripheral& before = peripherals[n - 1];
    EXPECT_LE(std::uint64_t{before.base} + before.size, peripherals[n].base)
        << before.name << " runs into " << peripherals[n].name;
  }
  // Every block lies in a region of the memory map.
  for (const chip::Peripheral& p : peripherals) {
    bool inside = false;
    for (const chip::Region& region : chip::map::kRegions) {
      inside =
          inside || (p.base - region.base < region.size &&
                     std::uint64_t{p.base} + p.size <= std::uint64_t{region.base} + region.size);
    }
    if (p.base >= chip::map::kFsmcBanks.base && p.base < chip::map::kPrivatePeripheralBus.base) {
      inside = true;  // the FSMC's registers sit beyond its banks
    }
    EXPECT_TRUE(inside) << p.name;
  }
}

TEST(ChipDescription, RegistersFieldsAndResetValuesFit) {
  for (const chip::Peripheral& p : chip::peripherals()) {
    std::uint32_t next_free = 0;
    for (const chip::NamedRegister& r : chip::registers_of(p)) {
      const std::string where = std::string(p.name) + "." + r.name;
      EXPECT_EQ(r.offset % 4, 0u) << where;
      EXPECT_GE(r.offset, next_free) << where << " overlaps the register before it";
      EXPECT_LE(r.offset + 4, p.size) << where << " lies outside its block";
      next_free = r.offset + 4;
      std::uint64_t used = 0;
      for (const chip::NamedField& f : chip::fields_of(*r.reg)) {
        EXPECT_GE(f.field->width, 1u) << where << "." << f.name;
        EXPECT_LE(f.bit + f.field->width, 32u) << where << "." << f.name;
        EXPECT_EQ(used & field_bits(f), 0u) << where << "." << f.name << " overlaps another field";
        used |= field_bits(f);
      }
      // Bits the manual leaves unnamed but reads as 1.
      const bool unnamed_ones =
          where == "FLASH.OBR" || where == "DEVICE_SIGNATURE.F_SIZE" || where == "DBGMCU.IDCODE";
      if (!r.reg->fields.empty() && !unnamed_ones) {
        EXPECT_EQ(r.reg->reset & ~used, 0u) << where << ": reset bits outside its fields";
      }
    }
  }
}

TEST(ChipDescription, LooksUpBlocksRegistersAndRegions) {
  const chip::Peripheral* usart1 = chip::find_peripheral("USART1");
  ASSERT_NE(usart1, nullptr);
  EXPECT_EQ(usart1->base, 0x40013800u);
  EXPECT_EQ(chip::peripheral_at(0x40013804), usart1);
  EXPECT_EQ(chip::peripheral_at(0x40013C00)->name, "ADC3");
  EXPECT_EQ(chip::peripheral_at(0x40005400)->name, "I2C1");
  EXPECT_EQ(chip::peripheral_at(0x40003400), nullptr);  // between IWDG and SPI2
  EXPECT_EQ(chip::find_register(*usart1, "BRR")->offset, 0x08u);
  EXPECT_FALSE(chip::find_register(*usart1, "CCR").has_value());
  const auto comp2 = chip::find_register(*chip::find_peripheral("DWT"), "FUNCTION2");
  ASSERT_TRUE(comp2.has_value());
  EXPECT_EQ(comp2->offset, 0x48u);
  const auto crh =
      chip::fields_of(*chip::find_register(*chip::find_peripheral("GPIOA"), "CRH")->reg);
  ASSERT_EQ(crh.size(), 16u);
  EXPECT_EQ(crh[0].name, "MODE8");
  EXPECT_EQ(crh[15].name, "CNF15");
  EXPECT_EQ(crh[15].bit, 30u);
  EXPECT_EQ(chip::map::bit_band_alias(0x20000000, 0), 0x22000000u);
  EXPECT_EQ(chip::map::bit_band_alias(0x40010810, 8), 0x42210220u);
}

// Every modelled peripheral sits on the board's bus at its base, and each
// register software can read reads its reset value at power-up (IDR shows
// the pins, not a reset value). RCC is read first: the others read only with
// their clocks on.
void expect_reset_values(board::Board& board, const chip::Peripheral& p) {
  for (const chip::NamedRegister& r : chip::registers_of(p)) {
    if (r.reg->access == chip::Access::WriteOnly || r.name == "IDR") continue;
    // Each chip has its own unique ID; a stimulus port reads FIFOREADY.
    if (r.name.starts_with("U_ID") || r.name.starts_with("STIM")) continue;
    EXPECT_EQ(board.bus().read(p.base + r.offset), r.reg->reset) << p.name << "." << r.name;
  }
}

TEST(ChipDescription, TheBoardsModelsResetAsDescribed) {
  board::BoardConfig config;
  board::Board board(config);
  const chip::Peripheral& rcc = *chip::find_peripheral("RCC");
  expect_reset_values(board, rcc);
  board.bus().write(rcc.base + chip::find_register(rcc, "APB2ENR")->offset, 0xFFFF);
  for (const chip::Peripheral& p : chip::peripherals()) {
    // The APB and AHB peripherals are all there, modelled or not.
    const bool on_peripheral_bus =
        p.bus == chip::Bus::Apb1 || p.bus == chip::Bus::Apb2 || p.bus == chip::Bus::Ahb;
    EXPECT_EQ(board.bus().is_mapped(p.base), p.modelled || on_peripheral_bus) << p.name;
    if (p.modelled && &p != &rcc) expect_reset_values(board, p);
  }
}

// The debug and identification blocks keep what the description lets
// software write and nothing else: all ones written, each register reads
// its writable bits set and the rest at their reset value.
TEST(ChipDescription, SettingsBlocksKeepTheDescribedWritableBits) {
  struct Case {
    const char* peripheral;
    std::vector<std::string> skipped;  // registers with side effects of their own
  };
  const Case cases[] = {
      {"DWT", {}},
      {"FPB", {}},
      {"DBGMCU", {}},
      {"DEVICE_SIGNATURE", {"U_ID0", "U_ID1", "U_ID2"}},
      {"ITM", {"LAR", "LSR"}},
      {"SCB", {"ICSR", "AIRCR", "CFSR", "HFSR", "DFSR", "DHCSR", "DCRSR"}},
  };
  for (const Case& c : cases) {
    board::BoardConfig config;
    board::Board board(config);
    const chip::Peripheral& p = *chip::find_peripheral(c.peripheral);
    for (const chip::NamedRegister& r : chip::registers_of(p)) {
      if (r.name.starts_with("STIM") || std::ranges::count(c.skipped, r.name) != 0) continue;
      const std::uint32_t writable = chip::writable_bits(*r.reg);
      board.bus().write(p.base + r.offset, 0xFFFFFFFF);
      EXPECT_EQ(board.bus().read(p.base + r.offset), (r.reg->reset & ~writable) | writable)
          << p.name << "." << r.name;
    }
  }
}

}  // namespace
