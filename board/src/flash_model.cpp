#include "board/flash_model.h"

#include "chip/chip.h"
#include "chip/offsets.h"

namespace board {

namespace {
namespace reg = chip::offsets::flash;

// ACR's wait states and prefetch time the image runner's fetches; the
// programming registers keep what is written, and no flash is programmed
// (KEYR, OPTKEYR and AR are not implemented, nor ACR's half-cycle access).
constexpr std::uint32_t kLatencyAndPrefetch = 0x17;
constexpr ImplementedRegister kImplemented[] = {
    {reg::kAcr, kAllBits, kLatencyAndPrefetch},
    {reg::kSr, kAllBits, 0},
    {reg::kCr, kAllBits, 0},
    {reg::kObr, kAllBits, 0},
    {reg::kWrpr, kAllBits, 0},
};
}  // namespace

ImplementedRegisters FlashModel::implemented() {
  return kImplemented;
}

void FlashModel::reset() {
  acr_ = chip::reset_value("FLASH", reg::kAcr);
  for (std::uint32_t n = 0; n < 8; ++n) other_[n] = chip::reset_value("FLASH", 4 * (n + 1));
}

std::uint32_t FlashModel::read(std::uint32_t offset) {
  if (offset == reg::kAcr) return acr_;
  return offset / 4 <= reg::kWrpr / 4 ? other_[offset / 4 - 1] : 0;
}

void FlashModel::write(std::uint32_t offset, std::uint32_t value) {
  if (offset == reg::kAcr) {
    // PRFTBS (bit 5) is read-only and follows PRFTBE.
    const std::uint32_t enable = value & (1u << 4);
    acr_ = (value & 0x1Fu) | (enable << 1);
    return;
  }
  if (offset / 4 <= reg::kWrpr / 4) other_[offset / 4 - 1] = value;
}

}  // namespace board
