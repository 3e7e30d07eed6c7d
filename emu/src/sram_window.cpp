#include "sram_window.h"

#include <algorithm>
#include <cstring>

namespace emu {

void SramWindow::map(UnicornEngine& engine) {
  engine.map(base_, bytes_, UC_PROT_ALL);
  // Protecting after mapping marks the emulator's region read-only, which
  // makes it discard its own store once the hook has taken it; mapping
  // without write permission would not.
  engine.protect(base_, static_cast<std::uint32_t>(bytes_.size()), UC_PROT_READ | UC_PROT_EXEC);
}

bool SramWindow::store(uc_engine* uc, std::uint32_t address, unsigned size, std::uint64_t value) {
  if (!contains(address)) return false;
  const std::uint32_t offset = address - base_;
  // An unaligned store running past the end of SRAM: the emulator faults on
  // the bytes beyond, after this hook has written those inside.
  const auto bytes = std::min<std::size_t>(size, bytes_.size() - offset);
  std::uint8_t* const at = bytes_.data() + offset;
  // Fixed sizes, so that each copy is one move.
  switch (bytes) {
    case 4:
      std::memcpy(at, &value, 4);
      break;
    case 2:
      std::memcpy(at, &value, 2);
      break;
    case 1:
      std::memcpy(at, &value, 1);
      break;
    default:
      std::memcpy(at, &value, bytes);
  }
  if (address < code_end_ && address + bytes > code_begin_) {
    uc_ctl_remove_cache(uc, address, address + bytes);
  }
  return true;
}

}  // namespace emu
