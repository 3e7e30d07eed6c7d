// Every peripheral block of the STM32F103 high-density line (RM0008,
// "Memory map"), and the Cortex-M3's own blocks on the private peripheral
// bus. The board models RCC, the flash interface, GPIOA-D, SPI1, USART1 and
// SysTick; the others are named here with their blocks.
#include <algorithm>

#include "chip/chip.h"
#include "register_tables.h"

namespace chip {

namespace {

using enum Bus;

// Block size of the APB and AHB peripherals, 1 KB. peripheral_at tests against it, so 0x400003FF
// still belongs to TIM2 and 0x40000400 to TIM3. Blocks of another size (FSMC, NVIC, TPIU, ETM and
// those placed by chip.h) give their own.
constexpr std::uint32_t kBlock = 0x400;

// A modelled block of the private peripheral bus, placed by chip.h.
Peripheral core_block(const Region& block, std::string_view group,
                      std::span<const Register> registers) {
  // Bus and modelled flag are fixed here, so a private bus block the board does not model (NVIC,
  // TPIU, ETM) has to be written out in full in the list instead.
  return {block.name, block.base, block.size, Ppb, group, block.description, registers, true};
}

// Built on the first call and not changed afterwards. That is what keeps the pointers from
// find_peripheral and peripheral_at, and the span from peripherals(), valid until the program
// ends.
const std::vector<Peripheral>& all() {
  static const std::vector<Peripheral> list = [] {
    // The empty span marks a block whose registers are not described: register_at then finds
    // nothing, reset_value gives 0, and the SVD shows the block as an array of words.
    const std::span<const Register> none;
    std::vector<Peripheral> p = {
        {"TIM2", 0x40000000, kBlock, Apb1, "TIM", "General-purpose timer", none, false},
        {"TIM3", 0x40000400, kBlock, Apb1, "TIM", "General-purpose timer", none, false},
        {"TIM4", 0x40000800, kBlock, Apb1, "TIM", "General-purpose timer", none, false},
        {"TIM5", 0x40000C00, kBlock, Apb1, "TIM", "General-purpose timer", none, false},
        {"TIM6", 0x40001000, kBlock, Apb1, "TIM", "Basic timer", none, false},
        {"TIM7", 0x40001400, kBlock, Apb1, "TIM", "Basic timer", none, false},
        {"RTC", 0x40002800, kBlock, Apb1, "RTC", "Real-time clock", none, false},
        {"WWDG", 0x40002C00, kBlock, Apb1, "WWDG", "Window watchdog", none, false},
        {"IWDG", 0x40003000, kBlock, Apb1, "IWDG", "Independent watchdog", none, false},
        {"SPI2", 0x40003800, kBlock, Apb1, "SPI", "Serial peripheral interface / I2S2", none,
         false},
        {"SPI3", 0x40003C00, kBlock, Apb1, "SPI", "Serial peripheral interface / I2S3", none,
         false},
        {"USART2", 0x40004400, kBlock, Apb1, "USART",
         "Universal synchronous asynchronous receiver transmitter", none, false},
        {"USART3", 0x40004800, kBlock, Apb1, "USART",
         "Universal synchronous asynchronous receiver transmitter", none, false},
        {"UART4", 0x40004C00, kBlock, Apb1, "USART", "Universal asynchronous receiver transmitter",
         none, false},
        {"UART5", 0x40005000, kBlock, Apb1, "USART", "Universal asynchronous receiver transmitter",
         none, false},
        {"I2C1", 0x40005400, kBlock, Apb1, "I2C", "Inter-integrated circuit interface", none,
         false},
        {"I2C2", 0x40005800, kBlock, Apb1, "I2C", "Inter-integrated circuit interface", none,
         false},
        {"USB", 0x40005C00, kBlock, Apb1, "USB", "USB full-speed device registers", none, false},
        {"USB_CAN_SRAM", 0x40006000, kBlock, Apb1, "USB", "SRAM shared by USB and CAN, 512 bytes",
         none, false},
        {"CAN", 0x40006400, kBlock, Apb1, "CAN", "bxCAN controller", none, false},
        {"BKP", 0x40006C00, kBlock, Apb1, "BKP", "Backup registers", none, false},
        {"PWR", 0x40007000, kBlock, Apb1, "PWR", "Power control", none, false},
        {"DAC", 0x40007400, kBlock, Apb1, "DAC", "Digital-to-analog converter", none, false},
        {"AFIO", 0x40010000, kBlock, Apb2, "AFIO", "Alternate function I/O", tables::afio(), false},
        {"EXTI", 0x40010400, kBlock, Apb2, "EXTI", "External interrupt/event controller", none,
         false},
        {"GPIOA", 0x40010800, kBlock, Apb2, "GPIO", "General-purpose I/O port A", tables::gpio(),
         true},
        {"GPIOB", 0x40010C00, kBlock, Apb2, "GPIO", "General-purpose I/O port B", tables::gpio(),
         true},
        {"GPIOC", 0x40011000, kBlock, Apb2, "GPIO", "General-purpose I/O port C", tables::gpio(),
         true},
        {"GPIOD", 0x40011400, kBlock, Apb2, "GPIO", "General-purpose I/O port D", tables::gpio(),
         true},
        {"GPIOE", 0x40011800, kBlock, Apb2, "GPIO", "General-purpose I/O port E", tables::gpio(),
         false},
        {"GPIOF", 0x40011C00, kBlock, Apb2, "GPIO", "General-purpose I/O port F", tables::gpio(),
         false},
        {"GPIOG", 0x40012000, kBlock, Apb2, "GPIO", "General-purpose I/O port G", tables::gpio(),
         false},
        {"ADC1", 0x40012400, kBlock, Apb2, "ADC", "Analog-to-digital converter", none, false},
        {"ADC2", 0x40012800, kBlock, Apb2, "ADC", "Analog-to-digital converter", none, false},
        {"TIM1", 0x40012C00, kBlock, Apb2, "TIM", "Advanced-control timer", none, false},
        {"SPI1", 0x40013000, kBlock, Apb2, "SPI", "Serial peripheral interface", tables::spi(),
         true},
        {"TIM8", 0x40013400, kBlock, Apb2, "TIM", "Advanced-control timer", none, false},
        {"USART1", 0x40013800, kBlock, Apb2, "USART",
         "Universal synchronous asynchronous receiver transmitter", tables::usart(), true},
        {"ADC3", 0x40013C00, kBlock, Apb2, "ADC", "Analog-to-digital converter", none, false},
        {"SDIO", 0x40018000, kBlock, Ahb, "SDIO", "Secure digital input/output interface", none,
         false},
        {"DMA1", 0x40020000, kBlock, Ahb, "DMA", "DMA controller, 7 channels", none, false},
        {"DMA2", 0x40020400, kBlock, Ahb, "DMA", "DMA controller, 5 channels", none, false},
        {"RCC", 0x40021000, kBlock, Ahb, "RCC", "Reset and clock control", tables::rcc(), true},
        {"FLASH", 0x40022000, kBlock, Ahb, "FLASH", "Flash memory interface", tables::flash(),
         true},
        {"CRC", 0x40023000, kBlock, Ahb, "CRC", "CRC calculation unit", none, false},
        {"FSMC", 0xA0000000, 0x1000, External, "FSMC",
         "Flexible static memory controller registers", none, false},
        {"DEVICE_SIGNATURE", map::kDeviceSignature.base, map::kDeviceSignature.size, Memory,
         "SIGNATURE", "Flash size and unique device ID", tables::device_signature(), true},
        core_block(blocks::kItm, "DEBUG", tables::itm()),
        core_block(blocks::kDwt, "DEBUG", tables::dwt()),
        core_block(blocks::kFpb, "DEBUG", tables::fpb()),
        core_block(blocks::kSysTick, "SysTick", tables::systick()),
        {"NVIC", 0xE000E100, 0xC00, Ppb, "NVIC", "Nested vectored interrupt controller",
         tables::nvic(), false},
        core_block(blocks::kScb, "SCB", tables::scb()),
        {"TPIU", 0xE0040000, 0x1000, Ppb, "DEBUG", "Trace port interface unit", none, false},
        {"ETM", 0xE0041000, 0x1000, Ppb, "DEBUG", "Embedded trace macrocell", none, false},
        core_block(blocks::kDbgmcu, "DEBUG", tables::dbgmcu()),
    };
    // The rows are not written in address order: DEVICE_SIGNATURE at 0x1FFFF7E0 stands near the
    // end but belongs first. The SVD writer depends on this order too, as the lowest block of a
    // shared layout becomes the one the others derive from. The bases are distinct, so an unstable
    // sort still gives one result.
    std::sort(p.begin(), p.end(),
              [](const Peripheral& a, const Peripheral& b) { return a.base < b.base; });
    return p;
  }();
  return list;
}

// The index is plain decimal without padding, so the name to look up is IPR3, not IPR03.
std::string numbered(std::string_view name, unsigned index) {
  return std::string(name) + std::to_string(index);
}

}  // namespace

// The last three values are the number of NVIC priority bits, then MPU and FPU presence. The
// revision must agree with the CPUID reset value in tables_core.cpp, and the 4 priority bits with
// kPriorityBits there.
const Device& device() {
  static const Device d{"VELTOR",
                        "STMicroelectronics",
                        "1.0",
                        "STM32F103 high density (256 KB flash, 48 KB SRAM) as the VELTOR board "
                        "and its virtual board see it",
                        "CM3",
                        "r1p1",
                        4,
                        false,
                        false};
  return d;
}

std::span<const Peripheral> peripherals() {
  return all();
}

// Exact, case-sensitive match by a walk through the list; nullptr for an unknown name, so callers
// test the result before using it.
const Peripheral* find_peripheral(std::string_view name) {
  for (const Peripheral& p : all()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Blocks do not overlap, so at most one matches. An address between blocks, such as 0x40001800
// just past TIM7, gives nullptr.
const Peripheral* peripheral_at(std::uint32_t address) {
  for (const Peripheral& p : all()) {
    // One unsigned comparison checks both ends: an address below the base wraps to a huge number
    // and fails. 0x40013008 gives 8 for SPI1 and matches; 0x3FFFFFFF against TIM2 gives 0xFFFFFFFF
    // and does not.
    if (address - p.base < p.size) return &p;
  }
  return nullptr;
}

// Expands the repeated rows and leaves the others as they are. Each result points at its row in
// the register table, so the repeats of one row share one Register and differ just in name and
// offset.
std::vector<NamedRegister> registers_of(const Peripheral& peripheral) {
  std::vector<NamedRegister> out;
  for (const Register& r : peripheral.registers) {
    if (r.count <= 1) {
      out.push_back({std::string(r.name), &r, r.offset});
      continue;
    }
    // Registers are numbered from 0, as there is no first index like that of a field. DWT's COMP
    // (offset 0x20, count 4, stride 0x10) becomes COMP0 at 0x20 up to COMP3 at 0x50.
    for (unsigned n = 0; n < r.count; ++n) {
      out.push_back({numbered(r.name, n), &r, r.offset + n * r.stride});
    }
  }
  // Expansion leaves the repeats of a row together, while on the chip they may interleave: sorted,
  // DWT runs COMP0 0x20, MASK0 0x24, FUNCTION0 0x28, COMP1 0x30.
  std::sort(out.begin(), out.end(),
            [](const NamedRegister& a, const NamedRegister& b) { return a.offset < b.offset; });
  return out;
}

// The counterpart of registers_of for bits. A register without fields gives an empty vector, which
// write_register uses to leave out the fields element.
std::vector<NamedField> fields_of(const Register& reg) {
  std::vector<NamedField> out;
  for (const Field& f : reg.fields) {
    if (f.count <= 1) {
      out.push_back({std::string(f.name), &f, f.bit});
      continue;
    }
    for (unsigned n = 0; n < f.count; ++n) {
      // Numbering starts at first_index while the bit position starts at the field's own bit:
      // first_index 8, bit 0 and stride 4 give number 9 at bit 4. The sum is an unsigned int, and
      // braces refuse to narrow it without the cast.
      out.push_back({numbered(f.name, f.first_index + n), &f,
                     static_cast<std::uint8_t>(f.bit + n * f.stride)});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const NamedField& a, const NamedField& b) { return a.bit < b.bit; });
  return out;
}

// Matches expanded names, so DWT has COMP2 but no COMP. The whole list is built for each call,
// which makes this a lookup for set-up code rather than for a hot path.
std::optional<NamedRegister> find_register(const Peripheral& peripheral, std::string_view name) {
  for (NamedRegister& r : registers_of(peripheral)) {
    // Moving out is fine because the list is a temporary that dies with the loop; the reg pointer
    // inside refers to the table and outlives it.
    if (r.name == name) return std::move(r);
  }
  return std::nullopt;
}

// An explicit mask wins over the fields. SHPR1 shows why: its three 8-bit fields would give
// 0x00FFFFFF, but its mask 0x00F0F0F0 keeps the unimplemented low nibbles out.
std::uint32_t writable_bits(const Register& reg) {
  if (reg.writable) return *reg.writable;
  // Without fields the register's own access decides: AFSR gives 0xFFFFFFFF, the read-only PID0
  // gives 0.
  if (reg.fields.empty()) return reg.access == Access::ReadOnly ? 0 : 0xFFFFFFFFu;
  std::uint32_t bits = 0;
  for (const NamedField& f : fields_of(reg)) {
    if (f.field->access == Access::ReadOnly) continue;
    // The shift is done in 64 bits because a field may be 32 wide, and shifting a 32-bit 1 by 32
    // is undefined. PRIGROUP, width 3 at bit 8, gives 7 << 8 = 0x700.
    bits |= static_cast<std::uint32_t>(((std::uint64_t{1} << f.field->width) - 1) << f.bit);
  }
  return bits;
}

// Matches the first byte of a register only; offset 0x02 finds nothing, so a caller with a byte or
// halfword address aligns it first. For a repeated register the shared row comes back, without
// telling which repeat was hit.
const Register* register_at(const Peripheral& peripheral, std::uint32_t offset) {
  for (const Register& r : peripheral.registers) {
    // A single register has stride 0 by default, which would divide by zero in the remainder
    // below; 4 stands in for it.
    const std::uint32_t step = r.count <= 1 ? 4 : r.stride;
    const std::uint32_t span = r.count <= 1 ? 4 : r.count * step;
    // The remainder lets interleaved rows pass each other. In DWT, 0x24 lies within the span of
    // COMP (0x20 to 0x5F) but is 4 past a multiple of 0x10, so the search goes on to MASK.
    if (offset >= r.offset && offset - r.offset < span && (offset - r.offset) % step == 0) {
      return &r;
    }
  }
  return nullptr;
}

// An unknown block name and a block without listed registers also give 0, the same as a gap, so a
// misspelt name shows up as a zero and not as an error. For SCB, offset 0x0C gives 0xFA050000.
std::uint32_t reset_value(std::string_view peripheral, std::uint32_t offset) {
  const Peripheral* p = find_peripheral(peripheral);
  const Register* r = p != nullptr ? register_at(*p, offset) : nullptr;
  return r != nullptr ? r->reset : 0;
}

}  // namespace chip
