// GPIO ports and the alternate-function I/O block (RM0008 sections 9.2
// and 9.4). Every port has one layout.
#include "register_tables.h"

namespace chip::tables {

namespace {

using enum Access;

// Describes the registers of a GPIO port and of the AFIO block as constant data, without touching
// hardware. Field arrays hold bit position, width, access and text; a Register array adds offset,
// reset value and access, and names the Field array that splits the register up. Where a field
// repeats, its last three numbers are the count, the bit step between copies and the index of the
// first copy. gpio() and afio() hand out the two Register arrays.
constexpr Field kCrl[] = {
    {"MODE", 0, 2, ReadWrite, "Port mode bits", 8, 4, 0},
    {"CNF", 2, 2, ReadWrite, "Port configuration bits", 8, 4, 0},
};
// Bit positions restart at 0 here while the index starts at 8. Pin 13 is copy 5, and 5 * 4 = 20,
// so its MODE is bits 20-21 and its CNF bits 22-23.
constexpr Field kCrh[] = {
    {"MODE", 0, 2, ReadWrite, "Port mode bits", 8, 4, 8},
    {"CNF", 2, 2, ReadWrite, "Port configuration bits", 8, 4, 8},
};
constexpr Field kIdr[] = {{"IDR", 0, 1, ReadOnly, "Port input data", 16, 1, 0}};
constexpr Field kOdr[] = {{"ODR", 0, 1, ReadWrite, "Port output data", 16, 1, 0}};
// A 1 acts on its pin and a 0 leaves it alone, so one write changes chosen pins without reading
// ODR first. For pin 5, BS is bit 5 (0x20) and BR is bit 16 + 5 = 21 (0x200000).
constexpr Field kBsrr[] = {
    {"BS", 0, 1, WriteOnly, "Port set bit", 16, 1, 0},
    {"BR", 16, 1, WriteOnly, "Port reset bit", 16, 1, 0},
};
constexpr Field kBrr[] = {{"BR", 0, 1, WriteOnly, "Port reset bit", 16, 1, 0}};
constexpr Field kLckr[] = {
    {"LCK", 0, 1, ReadWrite, "Port lock bit", 16, 1, 0},
    {"LCKK", 16, 1, ReadWrite, "Lock key"},
};

// An unqualified name such as kCrl is the Field array above; the same name under offsets::gpio is
// the register's offset. Reset value 0x44444444 gives each pin the bits 0100, that is MODE 0 and
// CNF 1, a floating input.
constexpr Register kGpio[] = {
    {"CRL", offsets::gpio::kCrl, 0x44444444, ReadWrite, "Port configuration register low", kCrl},
    {"CRH", offsets::gpio::kCrh, 0x44444444, ReadWrite, "Port configuration register high", kCrh},
    {"IDR", offsets::gpio::kIdr, 0x00000000, ReadOnly, "Port input data register", kIdr},
    {"ODR", offsets::gpio::kOdr, 0x00000000, ReadWrite, "Port output data register", kOdr},
    {"BSRR", offsets::gpio::kBsrr, 0x00000000, WriteOnly, "Port bit set/reset register", kBsrr},
    {"BRR", offsets::gpio::kBrr, 0x00000000, WriteOnly, "Port bit reset register", kBrr},
    {"LCKR", offsets::gpio::kLckr, 0x00000000, ReadWrite, "Port configuration lock register",
     kLckr},
};

constexpr Field kEvcr[] = {
    {"PIN", 0, 4, ReadWrite, "Pin selection"},
    {"PORT", 4, 3, ReadWrite, "Port selection"},
    {"EVOE", 7, 1, ReadWrite, "Event output enable"},
};
// SWJ_CFG is write-only inside a read/write register, so a read-modify-write of MAPR cannot rely
// on the value read there and must supply those three bits itself.
constexpr Field kMapr[] = {
    {"SPI1_REMAP", 0, 1, ReadWrite, "SPI1 remapping"},
    {"I2C1_REMAP", 1, 1, ReadWrite, "I2C1 remapping"},
    {"USART1_REMAP", 2, 1, ReadWrite, "USART1 remapping"},
    {"USART2_REMAP", 3, 1, ReadWrite, "USART2 remapping"},
    {"USART3_REMAP", 4, 2, ReadWrite, "USART3 remapping"},
    {"TIM1_REMAP", 6, 2, ReadWrite, "TIM1 remapping"},
    {"TIM2_REMAP", 8, 2, ReadWrite, "TIM2 remapping"},
    {"TIM3_REMAP", 10, 2, ReadWrite, "TIM3 remapping"},
    {"TIM4_REMAP", 12, 1, ReadWrite, "TIM4 remapping"},
    {"CAN_REMAP", 13, 2, ReadWrite, "CAN alternate function remapping"},
    {"PD01_REMAP", 15, 1, ReadWrite, "Port D0/Port D1 mapping on OSC_IN/OSC_OUT"},
    {"TIM5CH4_IREMAP", 16, 1, ReadWrite, "TIM5 channel 4 internal remap"},
    {"ADC1_ETRGINJ_REMAP", 17, 1, ReadWrite, "ADC1 external trigger injected conversion remapping"},
    {"ADC1_ETRGREG_REMAP", 18, 1, ReadWrite, "ADC1 external trigger regular conversion remapping"},
    {"ADC2_ETRGINJ_REMAP", 19, 1, ReadWrite, "ADC2 external trigger injected conversion remapping"},
    {"ADC2_ETRGREG_REMAP", 20, 1, ReadWrite, "ADC2 external trigger regular conversion remapping"},
    {"SWJ_CFG", 24, 3, WriteOnly, "Serial wire JTAG configuration"},
};
constexpr Field kExticr1[] = {{"EXTI", 0, 4, ReadWrite, "EXTI x configuration", 4, 4, 0}};
constexpr Field kExticr2[] = {{"EXTI", 0, 4, ReadWrite, "EXTI x configuration", 4, 4, 4}};
constexpr Field kExticr3[] = {{"EXTI", 0, 4, ReadWrite, "EXTI x configuration", 4, 4, 8}};
constexpr Field kExticr4[] = {{"EXTI", 0, 4, ReadWrite, "EXTI x configuration", 4, 4, 12}};
constexpr Field kMapr2[] = {{"FSMC_NADV", 10, 1, ReadWrite, "NADV connect/disconnect"}};

constexpr Register kAfio[] = {
    {"EVCR", 0x00, 0x00000000, ReadWrite, "Event control register", kEvcr},
    {"MAPR", 0x04, 0x00000000, ReadWrite, "AF remap and debug I/O configuration register", kMapr},
    {"EXTICR1", 0x08, 0x00000000, ReadWrite, "External interrupt configuration register 1",
     kExticr1},
    {"EXTICR2", 0x0C, 0x00000000, ReadWrite, "External interrupt configuration register 2",
     kExticr2},
    {"EXTICR3", 0x10, 0x00000000, ReadWrite, "External interrupt configuration register 3",
     kExticr3},
    {"EXTICR4", 0x14, 0x00000000, ReadWrite, "External interrupt configuration register 4",
     kExticr4},
    {"MAPR2", 0x1C, 0x00000000, ReadWrite, "AF remap and debug I/O configuration register 2",
     kMapr2},
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const Register> gpio() {
  return kGpio;
}

std::span<const Register> afio() {
  return kAfio;
}

}  // namespace chip::tables
