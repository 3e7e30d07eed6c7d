// The register offsets of the board's modelled peripherals by name, from
// each block's base, as the reference manual names them. The register
// tables (src/tables_*.cpp) place their rows with these, and the board's
// models switch on them, so an offset is written once.
#pragma once

#include <cstdint>

namespace chip::offsets {

namespace rcc {
inline constexpr std::uint32_t kCr = 0x00;
inline constexpr std::uint32_t kCfgr = 0x04;
inline constexpr std::uint32_t kCir = 0x08;
inline constexpr std::uint32_t kApb2Rstr = 0x0C;
inline constexpr std::uint32_t kApb1Rstr = 0x10;
inline constexpr std::uint32_t kAhbEnr = 0x14;
inline constexpr std::uint32_t kApb2Enr = 0x18;
inline constexpr std::uint32_t kApb1Enr = 0x1C;
inline constexpr std::uint32_t kBdcr = 0x20;
inline constexpr std::uint32_t kCsr = 0x24;
}  // namespace rcc

namespace flash {
inline constexpr std::uint32_t kAcr = 0x00;
inline constexpr std::uint32_t kKeyr = 0x04;
inline constexpr std::uint32_t kOptKeyr = 0x08;
inline constexpr std::uint32_t kSr = 0x0C;
inline constexpr std::uint32_t kCr = 0x10;
inline constexpr std::uint32_t kAr = 0x14;
inline constexpr std::uint32_t kObr = 0x1C;
inline constexpr std::uint32_t kWrpr = 0x20;
}  // namespace flash

namespace gpio {
inline constexpr std::uint32_t kCrl = 0x00;
inline constexpr std::uint32_t kCrh = 0x04;
inline constexpr std::uint32_t kIdr = 0x08;
inline constexpr std::uint32_t kOdr = 0x0C;
inline constexpr std::uint32_t kBsrr = 0x10;
inline constexpr std::uint32_t kBrr = 0x14;
inline constexpr std::uint32_t kLckr = 0x18;
}  // namespace gpio

namespace spi {
inline constexpr std::uint32_t kCr1 = 0x00;
inline constexpr std::uint32_t kCr2 = 0x04;
inline constexpr std::uint32_t kSr = 0x08;
inline constexpr std::uint32_t kDr = 0x0C;
inline constexpr std::uint32_t kCrcpr = 0x10;
inline constexpr std::uint32_t kRxCrcr = 0x14;
inline constexpr std::uint32_t kTxCrcr = 0x18;
inline constexpr std::uint32_t kI2sCfgr = 0x1C;
inline constexpr std::uint32_t kI2sPr = 0x20;
}  // namespace spi

namespace usart {
inline constexpr std::uint32_t kSr = 0x00;
inline constexpr std::uint32_t kDr = 0x04;
inline constexpr std::uint32_t kBrr = 0x08;
inline constexpr std::uint32_t kCr1 = 0x0C;
inline constexpr std::uint32_t kCr2 = 0x10;
inline constexpr std::uint32_t kCr3 = 0x14;
inline constexpr std::uint32_t kGtpr = 0x18;
}  // namespace usart

namespace systick {
inline constexpr std::uint32_t kCtrl = 0x00;
inline constexpr std::uint32_t kLoad = 0x04;
inline constexpr std::uint32_t kVal = 0x08;
inline constexpr std::uint32_t kCalib = 0x0C;
}  // namespace systick

namespace scb {
inline constexpr std::uint32_t kCpuid = 0x00;
inline constexpr std::uint32_t kIcsr = 0x04;
inline constexpr std::uint32_t kVtor = 0x08;
inline constexpr std::uint32_t kAircr = 0x0C;
inline constexpr std::uint32_t kScr = 0x10;
inline constexpr std::uint32_t kCcr = 0x14;
inline constexpr std::uint32_t kShpr1 = 0x18;
inline constexpr std::uint32_t kShpr2 = 0x1C;
inline constexpr std::uint32_t kShpr3 = 0x20;
inline constexpr std::uint32_t kShcsr = 0x24;
inline constexpr std::uint32_t kCfsr = 0x28;
inline constexpr std::uint32_t kHfsr = 0x2C;
inline constexpr std::uint32_t kDfsr = 0x30;
inline constexpr std::uint32_t kMmfar = 0x34;
inline constexpr std::uint32_t kBfar = 0x38;
inline constexpr std::uint32_t kAfsr = 0x3C;
inline constexpr std::uint32_t kDhcsr = 0xF0;
inline constexpr std::uint32_t kDcrsr = 0xF4;
inline constexpr std::uint32_t kDcrdr = 0xF8;
inline constexpr std::uint32_t kDemcr = 0xFC;
}  // namespace scb

namespace dwt {
inline constexpr std::uint32_t kCtrl = 0x00;
inline constexpr std::uint32_t kCyccnt = 0x04;
inline constexpr std::uint32_t kCpicnt = 0x08;  // the first of five event counters
inline constexpr std::uint32_t kComp0 = 0x20;   // four comparators, 16 bytes apart
inline constexpr std::uint32_t kMask0 = 0x24;
inline constexpr std::uint32_t kFunction0 = 0x28;
inline constexpr std::uint32_t kComparatorStride = 0x10;
}  // namespace dwt

namespace itm {
inline constexpr std::uint32_t kStim = 0x000;  // 32 ports, a word apart
inline constexpr std::uint32_t kTer = 0xE00;
inline constexpr std::uint32_t kTpr = 0xE40;
inline constexpr std::uint32_t kTcr = 0xE80;
inline constexpr std::uint32_t kLar = 0xFB0;
inline constexpr std::uint32_t kLsr = 0xFB4;
}  // namespace itm

// CoreSight identification at the end of each debug unit's 4 KB.
namespace coresight {
inline constexpr std::uint32_t kPid4 = 0xFD0;
inline constexpr std::uint32_t kPid0 = 0xFE0;
inline constexpr std::uint32_t kCid0 = 0xFF0;
}  // namespace coresight

}  // namespace chip::offsets
