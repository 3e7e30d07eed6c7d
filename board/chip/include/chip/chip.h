// The STM32F103 high-density chip as data: its memory map, every peripheral
// block with its base, and per described peripheral its registers and
// fields, named as the reference manual (RM0008) and the Cortex-M3
// programming manual (PM0056) name them. The board's tools read it instead
// of re-typing addresses, and the SVD file is generated from it. It holds
// facts about the chip only; what the board models is one flag per block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chip {

// Register and field access as the reference manual marks them.
enum class Access : std::uint8_t {
  ReadWrite,    // rw
  ReadOnly,     // r
  WriteOnly,    // w
  ClearByOne,   // rc_w1: software clears by writing 1
  ClearByZero,  // rc_w0: software clears by writing 0
  ClearOnRead,  // rc_r: reading clears it (COUNTFLAG)
};

// A bit field. With `count` above 1 it stands for `count` fields NAME0,
// NAME1, ... `stride` bits apart (GPIO's MODE0..MODE7, say).
struct Field {
  std::string_view name;
  std::uint8_t bit;
  std::uint8_t width;
  Access access = Access::ReadWrite;
  std::string_view description = {};
  std::uint8_t count = 1;
  std::uint8_t stride = 0;
  std::uint8_t first_index = 0;  // the number of the first of a repeated field
};

// A 32-bit register. With `count` above 1 it stands for NAME0, NAME1, ...
// `stride` bytes apart, each with the same fields.
struct Register {
  std::string_view name;
  std::uint32_t offset;
  std::uint32_t reset;
  Access access;
  std::string_view description;
  std::span<const Field> fields;
  std::uint8_t count = 1;
  std::uint8_t stride = 0;
  // The bits a write changes, where the fields' access does not tell (a
  // field only partly implemented, a key bit that is not kept).
  std::optional<std::uint32_t> writable = std::nullopt;
};

// The bits of `reg` a write changes: `writable` if given, else the bits of
// its fields software may write (every bit of a writable register without
// fields).
std::uint32_t writable_bits(const Register& reg);

enum class Bus : std::uint8_t { Apb1, Apb2, Ahb, Ppb, External, Memory };

struct Peripheral {
  std::string_view name;
  std::uint32_t base;
  std::uint32_t size;  // bytes of its address block
  Bus bus;
  std::string_view group;  // peripherals of one kind share it: "GPIO", "TIM"
  std::string_view description;
  // Its register layout, empty when this description does not list it.
  // Peripherals of one kind share one table.
  std::span<const Register> registers;
  bool modelled;  // the virtual board models it
};

struct Region {
  std::string_view name;
  std::uint32_t base;
  std::uint32_t size;
  std::string_view description;
};

// The memory map, each region once.
namespace map {
inline constexpr Region kBootAlias{"boot alias", 0x00000000, 256 * 1024,
                                   "flash, system memory or SRAM by the BOOT pins"};
inline constexpr Region kFlash{"flash", 0x08000000, 256 * 1024, "main flash memory, 128 pages"};
inline constexpr std::uint32_t kFlashPageBytes = 2 * 1024;  // what one page erase clears
inline constexpr Region kSystemMemory{"system memory", 0x1FFFF000, 2 * 1024, "boot loader"};
inline constexpr Region kDeviceSignature{"device signature", 0x1FFFF7E0, 0x14,
                                         "flash size and unique device ID"};
inline constexpr std::uint32_t kFlashSizeRegister = 0x1FFFF7E0;  // F_SIZE, flash in KB
inline constexpr std::uint32_t kUniqueId = 0x1FFFF7E8;           // U_ID, 96 bits
inline constexpr Region kOptionBytes{"option bytes", 0x1FFFF800, 16, "RDP, USER, Data0/1, WRP0-3"};
inline constexpr Region kSram{"SRAM", 0x20000000, 48 * 1024, "static RAM"};
inline constexpr Region kSramBitBand{"SRAM bit-band alias", 0x22000000, 32 * 1024 * 1024,
                                     "one word per bit of the first MB of SRAM"};
inline constexpr Region kPeripherals{"peripherals", 0x40000000, 0x24000,
                                     "APB1, APB2 and AHB peripherals"};
inline constexpr Region kPeripheralBitBand{"peripheral bit-band alias", 0x42000000,
                                           32 * 1024 * 1024,
                                           "one word per bit of the first MB of peripherals"};
inline constexpr Region kFsmcBanks{"FSMC banks", 0x60000000, 0x40000000,
                                   "external memories, banks 1 to 4"};
inline constexpr Region kPrivatePeripheralBus{"private peripheral bus", 0xE0000000, 0x100000,
                                              "the core's ITM, DWT, FPB, SCS, TPIU, ETM"};
inline constexpr Region kSystemControlSpace{"system control space", 0xE000E000, 0x1000,
                                            "SysTick, NVIC, SCB, debug registers"};

inline constexpr Region kRegions[] = {
    kBootAlias,         kFlash,     kSystemMemory,         kDeviceSignature,
    kOptionBytes,       kSram,      kSramBitBand,          kPeripherals,
    kPeripheralBitBand, kFsmcBanks, kPrivatePeripheralBus, kSystemControlSpace,
};

// The bit-band alias word of bit `bit` of `address` (SRAM or peripherals).
constexpr std::uint32_t bit_band_alias(std::uint32_t address, unsigned bit) {
  const std::uint32_t region = address & 0xF0000000u;
  return region + 0x02000000u + (address - region) * 32 + bit * 4;
}
// The bytes of alias that mirror `bytes` of memory: a word for each bit.
constexpr std::uint32_t bit_band_alias_bytes(std::uint32_t bytes) {
  return bytes * 32;
}

// The regions of the Cortex-M3's default memory map (PM0056, "Memory
// regions, types and attributes") marked execute-never: an instruction
// fetch there faults.
inline constexpr Region kPeripheralRegion{"Peripheral", 0x40000000, 0x20000000,
                                          "device memory, execute never"};
inline constexpr Region kDeviceAndSystemRegion{
    "External device, Private peripheral bus, Vendor-specific", 0xA0000000, 0x60000000,
    "device and strongly-ordered memory up to the top, execute never"};
}  // namespace map

// The blocks whose place code needs as constants (the emulator's memory
// set-up, the SysTick watch); peripherals() lists them from these.
namespace blocks {
inline constexpr Region kItm{"ITM", 0xE0000000, 0x1000, "Instrumentation trace macrocell"};
inline constexpr Region kDwt{"DWT", 0xE0001000, 0x1000, "Data watchpoint and trace unit"};
inline constexpr Region kFpb{"FPB", 0xE0002000, 0x1000, "Flash patch and breakpoint unit"};
inline constexpr Region kSysTick{"SysTick", 0xE000E010, 0x10, "System timer"};
inline constexpr Region kScb{"SCB", 0xE000ED00, 0x100,
                             "System control block and core debug registers"};
inline constexpr Region kDbgmcu{"DBGMCU", 0xE0042000, 0x8, "MCU debug component"};
}  // namespace blocks

// The device as its SVD names it.
struct Device {
  std::string_view name;
  std::string_view vendor;
  std::string_view version;
  std::string_view description;
  std::string_view cpu;       // CMSIS name
  std::string_view revision;  // rNpM
  unsigned nvic_priority_bits;
  bool mpu_present;
  bool fpu_present;
};
const Device& device();

// Every peripheral block of the chip, in address order.
std::span<const Peripheral> peripherals();
const Peripheral* find_peripheral(std::string_view name);
// The peripheral whose block holds `address`.
const Peripheral* peripheral_at(std::uint32_t address);

// A repeated register or field spelled out, with its own name.
struct NamedField {
  std::string name;
  const Field* field;
  std::uint8_t bit;
};
struct NamedRegister {
  std::string name;
  const Register* reg;
  std::uint32_t offset;
};
std::vector<NamedRegister> registers_of(const Peripheral& peripheral);
std::vector<NamedField> fields_of(const Register& reg);
std::optional<NamedRegister> find_register(const Peripheral& peripheral, std::string_view name);
// The register at `offset` of `peripheral`'s block (nullptr in a gap).
const Register* register_at(const Peripheral& peripheral, std::uint32_t offset);
// The power-up value of the register at `offset` of the named block; 0 for
// a gap, which reads 0 on the chip.
std::uint32_t reset_value(std::string_view peripheral, std::uint32_t offset);

}  // namespace chip
