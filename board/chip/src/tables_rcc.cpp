// RCC and the flash interface (RM0008 sections 7.3 and 3.3.3, PM0075).
#include "register_tables.h"

namespace chip::tables {

namespace {

using enum Access;

// Describes the clock control (RCC) and flash interface registers as constant tables that other
// code can walk by name, offset or bit. Field arrays come first because the two Register arrays,
// kRcc and kFlash, refer to them and add each register's offset, reset value and overall access. A
// field's own access can be narrower than its register's, as with the ready flags here, which are
// read-only in a read/write register. rcc() and flash() return views of the finished arrays, and
// nothing here changes at run time.
constexpr Field kCr[] = {
    {"HSION", 0, 1, ReadWrite, "Internal high-speed clock enable"},
    {"HSIRDY", 1, 1, ReadOnly, "Internal high-speed clock ready flag"},
    {"HSITRIM", 3, 5, ReadWrite, "Internal high-speed clock trimming"},
    {"HSICAL", 8, 8, ReadOnly, "Internal high-speed clock calibration"},
    {"HSEON", 16, 1, ReadWrite, "External high-speed clock enable"},
    {"HSERDY", 17, 1, ReadOnly, "External high-speed clock ready flag"},
    {"HSEBYP", 18, 1, ReadWrite, "External high-speed clock bypass"},
    {"CSSON", 19, 1, ReadWrite, "Clock security system enable"},
    {"PLLON", 24, 1, ReadWrite, "PLL enable"},
    {"PLLRDY", 25, 1, ReadOnly, "PLL clock ready flag"},
};

// SW requests a clock source and SWS reports the one in use, with the same two-bit coding two bits
// higher. A switch is complete only when SWS matches: after writing 2 to SW, wait until the
// register masked with 0xC reads 0x8.
constexpr Field kCfgr[] = {
    {"SW", 0, 2, ReadWrite, "System clock switch"},
    {"SWS", 2, 2, ReadOnly, "System clock switch status"},
    {"HPRE", 4, 4, ReadWrite, "AHB prescaler"},
    {"PPRE1", 8, 3, ReadWrite, "APB low-speed prescaler (APB1)"},
    {"PPRE2", 11, 3, ReadWrite, "APB high-speed prescaler (APB2)"},
    {"ADCPRE", 14, 2, ReadWrite, "ADC prescaler"},
    {"PLLSRC", 16, 1, ReadWrite, "PLL entry clock source"},
    {"PLLXTPRE", 17, 1, ReadWrite, "HSE divider for PLL entry"},
    {"PLLMUL", 18, 4, ReadWrite, "PLL multiplication factor"},
    {"USBPRE", 22, 1, ReadWrite, "USB prescaler"},
    {"MCO", 24, 3, ReadWrite, "Microcontroller clock output"},
};

// Each interrupt source keeps one position within three groups: flag at bit n, enable at n + 8,
// clear at n + 16. HSE ready has n = 3, giving bits 3, 11 and 19. The clock security system has n
// = 7 and a clear at bit 23, but no enable at bit 15, because it raises the non-maskable
// interrupt.
constexpr Field kCir[] = {
    {"LSIRDYF", 0, 1, ReadOnly, "LSI ready interrupt flag"},
    {"LSERDYF", 1, 1, ReadOnly, "LSE ready interrupt flag"},
    {"HSIRDYF", 2, 1, ReadOnly, "HSI ready interrupt flag"},
    {"HSERDYF", 3, 1, ReadOnly, "HSE ready interrupt flag"},
    {"PLLRDYF", 4, 1, ReadOnly, "PLL ready interrupt flag"},
    {"CSSF", 7, 1, ReadOnly, "Clock security system interrupt flag"},
    {"LSIRDYIE", 8, 1, ReadWrite, "LSI ready interrupt enable"},
    {"LSERDYIE", 9, 1, ReadWrite, "LSE ready interrupt enable"},
    {"HSIRDYIE", 10, 1, ReadWrite, "HSI ready interrupt enable"},
    {"HSERDYIE", 11, 1, ReadWrite, "HSE ready interrupt enable"},
    {"PLLRDYIE", 12, 1, ReadWrite, "PLL ready interrupt enable"},
    {"LSIRDYC", 16, 1, WriteOnly, "LSI ready interrupt clear"},
    {"LSERDYC", 17, 1, WriteOnly, "LSE ready interrupt clear"},
    {"HSIRDYC", 18, 1, WriteOnly, "HSI ready interrupt clear"},
    {"HSERDYC", 19, 1, WriteOnly, "HSE ready interrupt clear"},
    {"PLLRDYC", 20, 1, WriteOnly, "PLL ready interrupt clear"},
    {"CSSC", 23, 1, WriteOnly, "Clock security system interrupt clear"},
};

// APB2 peripherals by their bit in APB2RSTR and APB2ENR.
constexpr Field kApb2Rst[] = {
    {"AFIORST", 0, 1},  {"IOPARST", 2, 1},    {"IOPBRST", 3, 1},  {"IOPCRST", 4, 1},
    {"IOPDRST", 5, 1},  {"IOPERST", 6, 1},    {"IOPFRST", 7, 1},  {"IOPGRST", 8, 1},
    {"ADC1RST", 9, 1},  {"ADC2RST", 10, 1},   {"TIM1RST", 11, 1}, {"SPI1RST", 12, 1},
    {"TIM8RST", 13, 1}, {"USART1RST", 14, 1}, {"ADC3RST", 15, 1},
};
// Bit positions must stay equal to those in kApb2Rst, since a peripheral uses one bit number in
// both registers; USART1 is bit 14 in each. These entries stop after the width, so access, text
// and repetition come from the defaults of Field.
constexpr Field kApb2En[] = {
    {"AFIOEN", 0, 1},  {"IOPAEN", 2, 1},  {"IOPBEN", 3, 1},  {"IOPCEN", 4, 1},    {"IOPDEN", 5, 1},
    {"IOPEEN", 6, 1},  {"IOPFEN", 7, 1},  {"IOPGEN", 8, 1},  {"ADC1EN", 9, 1},    {"ADC2EN", 10, 1},
    {"TIM1EN", 11, 1}, {"SPI1EN", 12, 1}, {"TIM8EN", 13, 1}, {"USART1EN", 14, 1}, {"ADC3EN", 15, 1},
};

// APB1 peripherals by their bit in APB1RSTR and APB1ENR.
constexpr Field kApb1Rst[] = {
    {"TIM2RST", 0, 1},   {"TIM3RST", 1, 1},    {"TIM4RST", 2, 1},    {"TIM5RST", 3, 1},
    {"TIM6RST", 4, 1},   {"TIM7RST", 5, 1},    {"WWDGRST", 11, 1},   {"SPI2RST", 14, 1},
    {"SPI3RST", 15, 1},  {"USART2RST", 17, 1}, {"USART3RST", 18, 1}, {"UART4RST", 19, 1},
    {"UART5RST", 20, 1}, {"I2C1RST", 21, 1},   {"I2C2RST", 22, 1},   {"USBRST", 23, 1},
    {"CANRST", 25, 1},   {"BKPRST", 27, 1},    {"PWRRST", 28, 1},    {"DACRST", 29, 1},
};
// Matches kApb1Rst bit for bit, gaps included; USART2 is bit 17 in both. PWREN and BKPEN matter
// beyond their own blocks, as both clocks have to run before software can open the backup domain
// for writing.
constexpr Field kApb1En[] = {
    {"TIM2EN", 0, 1},   {"TIM3EN", 1, 1},    {"TIM4EN", 2, 1},    {"TIM5EN", 3, 1},
    {"TIM6EN", 4, 1},   {"TIM7EN", 5, 1},    {"WWDGEN", 11, 1},   {"SPI2EN", 14, 1},
    {"SPI3EN", 15, 1},  {"USART2EN", 17, 1}, {"USART3EN", 18, 1}, {"UART4EN", 19, 1},
    {"UART5EN", 20, 1}, {"I2C1EN", 21, 1},   {"I2C2EN", 22, 1},   {"USBEN", 23, 1},
    {"CANEN", 25, 1},   {"BKPEN", 27, 1},    {"PWREN", 28, 1},    {"DACEN", 29, 1},
};

// Enable bits are not adjacent, so a position cannot be worked out from the order of the entries:
// CRCEN is the fifth entry but bit 6.
constexpr Field kAhbEn[] = {
    {"DMA1EN", 0, 1}, {"DMA2EN", 1, 1}, {"SRAMEN", 2, 1},  {"FLITFEN", 4, 1},
    {"CRCEN", 6, 1},  {"FSMCEN", 8, 1}, {"SDIOEN", 10, 1},
};

// These bits belong to the backup domain: they survive a system reset and ignore writes until
// backup access is enabled in the power controller. Once RTCSEL has picked a clock, choosing
// another takes a BDRST, which also clears the rest of the domain.
constexpr Field kBdcr[] = {
    {"LSEON", 0, 1, ReadWrite, "External low-speed oscillator enable"},
    {"LSERDY", 1, 1, ReadOnly, "External low-speed oscillator ready"},
    {"LSEBYP", 2, 1, ReadWrite, "External low-speed oscillator bypass"},
    {"RTCSEL", 8, 2, ReadWrite, "RTC clock source selection"},
    {"RTCEN", 15, 1, ReadWrite, "RTC clock enable"},
    {"BDRST", 16, 1, ReadWrite, "Backup domain software reset"},
};

// The reset flags add up over successive resets until RMVF is written, so a start-up check that
// does not clear them can see causes from earlier resets.
constexpr Field kCsr[] = {
    {"LSION", 0, 1, ReadWrite, "Internal low-speed oscillator enable"},
    {"LSIRDY", 1, 1, ReadOnly, "Internal low-speed oscillator ready"},
    {"RMVF", 24, 1, ReadWrite, "Remove reset flag"},
    {"PINRSTF", 26, 1, ReadWrite, "PIN reset flag"},
    {"PORRSTF", 27, 1, ReadWrite, "POR/PDR reset flag"},
    {"SFTRSTF", 28, 1, ReadWrite, "Software reset flag"},
    {"IWDGRSTF", 29, 1, ReadWrite, "Independent watchdog reset flag"},
    {"WWDGRSTF", 30, 1, ReadWrite, "Window watchdog reset flag"},
    {"LPWRRSTF", 31, 1, ReadWrite, "Low-power reset flag"},
};

// Reset values can be checked against the fields. CR 0x83 is HSION, HSIRDY and HSITRIM = 0x80 >> 3
// = 16. AHBENR 0x14 is bits 2 and 4, SRAMEN and FLITFEN. CSR 0x0C000000 is bits 26 and 27, PINRSTF
// and PORRSTF, the state after power-on.
constexpr Register kRcc[] = {
    {"CR", offsets::rcc::kCr, 0x00000083, ReadWrite, "Clock control register", kCr},
    {"CFGR", offsets::rcc::kCfgr, 0x00000000, ReadWrite, "Clock configuration register", kCfgr},
    {"CIR", offsets::rcc::kCir, 0x00000000, ReadWrite, "Clock interrupt register", kCir},
    {"APB2RSTR", offsets::rcc::kApb2Rstr, 0x00000000, ReadWrite, "APB2 peripheral reset register",
     kApb2Rst},
    {"APB1RSTR", offsets::rcc::kApb1Rstr, 0x00000000, ReadWrite, "APB1 peripheral reset register",
     kApb1Rst},
    {"AHBENR", offsets::rcc::kAhbEnr, 0x00000014, ReadWrite, "AHB peripheral clock enable register",
     kAhbEn},
    {"APB2ENR", offsets::rcc::kApb2Enr, 0x00000000, ReadWrite,
     "APB2 peripheral clock enable register", kApb2En},
    {"APB1ENR", offsets::rcc::kApb1Enr, 0x00000000, ReadWrite,
     "APB1 peripheral clock enable register", kApb1En},
    {"BDCR", offsets::rcc::kBdcr, 0x00000000, ReadWrite, "Backup domain control register", kBdcr},
    {"CSR", offsets::rcc::kCsr, 0x0C000000, ReadWrite, "Control/status register", kCsr},
};

// LATENCY has to be raised before the system clock is raised and lowered only after it has
// dropped, or flash reads fail.
constexpr Field kAcr[] = {
    {"LATENCY", 0, 3, ReadWrite, "Wait states of a flash read"},
    {"HLFCYA", 3, 1, ReadWrite, "Flash half cycle access enable"},
    {"PRFTBE", 4, 1, ReadWrite, "Prefetch buffer enable"},
    {"PRFTBS", 5, 1, ReadOnly, "Prefetch buffer status"},
};
constexpr Field kKeyr[] = {{"FKEYR", 0, 32, WriteOnly, "FPEC key"}};
constexpr Field kOptKeyr[] = {{"OPTKEYR", 0, 32, WriteOnly, "Option byte key"}};
// Writing 1 clears a ClearByOne flag, so writing back a value just read drops every such flag that
// was set. If SR reads 0x24 (PGERR and EOP), writing 0x24 clears both, while 0x20 clears EOP
// alone.
constexpr Field kSr[] = {
    {"BSY", 0, 1, ReadOnly, "Busy"},
    {"PGERR", 2, 1, ClearByOne, "Programming error"},
    {"WRPRTERR", 4, 1, ClearByOne, "Write protection error"},
    {"EOP", 5, 1, ClearByOne, "End of operation"},
};
// Named apart from kCr, which already holds the fields of the RCC register also called CR. LOCK is
// opened through the key sequence in KEYR, not by writing 0 to it.
constexpr Field kFlashCr[] = {
    {"PG", 0, 1, ReadWrite, "Programming"},
    {"PER", 1, 1, ReadWrite, "Page erase"},
    {"MER", 2, 1, ReadWrite, "Mass erase"},
    {"OPTPG", 4, 1, ReadWrite, "Option byte programming"},
    {"OPTER", 5, 1, ReadWrite, "Option byte erase"},
    {"STRT", 6, 1, ReadWrite, "Start"},
    {"LOCK", 7, 1, ReadWrite, "Lock"},
    {"OPTWRE", 9, 1, ReadWrite, "Option bytes write enable"},
    {"ERRIE", 10, 1, ReadWrite, "Error interrupt enable"},
    {"EOPIE", 12, 1, ReadWrite, "End of operation interrupt enable"},
};
constexpr Field kAr[] = {{"FAR", 0, 32, WriteOnly, "Flash address"}};
constexpr Field kObr[] = {
    {"OPTERR", 0, 1, ReadOnly, "Option byte error"},
    {"RDPRT", 1, 1, ReadOnly, "Read protection"},
    {"WDG_SW", 2, 1, ReadOnly, "Software watchdog"},
    {"nRST_STOP", 3, 1, ReadOnly, "No reset on entering Stop"},
    {"nRST_STDBY", 4, 1, ReadOnly, "No reset on entering Standby"},
    {"Data0", 10, 8, ReadOnly, "Data byte 0"},
    {"Data1", 18, 8, ReadOnly, "Data byte 1"},
};
constexpr Field kWrpr[] = {{"WRP", 0, 32, ReadOnly, "Write protection of 2-page groups"}};

// CR resets to 0x80, which is LOCK alone, so the controller starts locked. ACR 0x30 is PRFTBE and
// PRFTBS. OBR 0x03FFFFFC sets bits 2-25: Data0 and Data1 read 0xFF, while OPTERR and RDPRT are 0.
// In WRPR a 0 bit marks a protected group, so all ones means no protection.
constexpr Register kFlash[] = {
    {"ACR", offsets::flash::kAcr, 0x00000030, ReadWrite, "Flash access control register", kAcr},
    {"KEYR", offsets::flash::kKeyr, 0x00000000, WriteOnly, "FPEC key register", kKeyr},
    {"OPTKEYR", offsets::flash::kOptKeyr, 0x00000000, WriteOnly, "Flash OPTKEY register", kOptKeyr},
    {"SR", offsets::flash::kSr, 0x00000000, ReadWrite, "Flash status register", kSr},
    {"CR", offsets::flash::kCr, 0x00000080, ReadWrite, "Flash control register", kFlashCr},
    {"AR", offsets::flash::kAr, 0x00000000, WriteOnly, "Flash address register", kAr},
    {"OBR", offsets::flash::kObr, 0x03FFFFFC, ReadOnly, "Option byte register", kObr},
    {"WRPR", offsets::flash::kWrpr, 0xFFFFFFFF, ReadOnly, "Write protection register", kWrpr},
};

}  // namespace

std::span<const Register> rcc() {
  return kRcc;
}

// Like rcc(), returns a view and copies nothing; the array has static storage, so callers may keep
// the span.
std::span<const Register> flash() {
  return kFlash;
}

}  // namespace chip::tables
