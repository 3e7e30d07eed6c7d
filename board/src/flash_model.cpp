#include "board/flash_model.h"

namespace board {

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
