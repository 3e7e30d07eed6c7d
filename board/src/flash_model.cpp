#include "board/flash_model.h"

namespace board {

namespace {
// The registers at power-on; KEYR, OPTKEYR and AR are write-only.
constexpr RegisterInfo kResetValues[] = {
    {"FLASH_ACR", 0x00, 0x00000030, 0},  // prefetch buffer enabled and on, zero wait states
    {"FLASH_KEYR", 0x04, 0, 0},
    {"FLASH_OPTKEYR", 0x08, 0, 0},
    {"FLASH_SR", 0x0C, 0, 0},
    {"FLASH_CR", 0x10, 0x00000080, 0},  // LOCK
    {"FLASH_AR", 0x14, 0, 0},
    {"FLASH_OBR", 0x1C, 0x03FFFFFC, 0},
    {"FLASH_WRPR", 0x20, 0xFFFFFFFF, 0},
};
}  // namespace

void FlashModel::reset() {
  acr_ = reset_value(kResetValues, 0x00);
  for (std::uint32_t n = 0; n < 8; ++n) other_[n] = reset_value(kResetValues, 4 * (n + 1));
}

std::uint32_t FlashModel::read(std::uint32_t offset) {
  if (offset == 0) return acr_;
  return offset / 4 < 9 ? other_[offset / 4 - 1] : 0;
}

void FlashModel::write(std::uint32_t offset, std::uint32_t value) {
  if (offset == 0) {
    // PRFTBS (bit 5) is read-only and follows PRFTBE.
    const std::uint32_t enable = value & (1u << 4);
    acr_ = (value & 0x1Fu) | (enable << 1);
    return;
  }
  if (offset / 4 < 9) other_[offset / 4 - 1] = value;
}

}  // namespace board
