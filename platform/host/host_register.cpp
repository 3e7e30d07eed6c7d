#include "host_register.h"

namespace platform::host {

alignas(8) unsigned char peripheral_window[kPeripheralSize];
alignas(8) unsigned char system_window[kSystemSize];

std::uint32_t Reg::address() const {
  const auto self = reinterpret_cast<std::uintptr_t>(this);
  const auto peripherals = reinterpret_cast<std::uintptr_t>(peripheral_window);
  const auto system = reinterpret_cast<std::uintptr_t>(system_window);
  if (self >= system && self < system + kSystemSize) {
    return kSystemBase + static_cast<std::uint32_t>(self - system);
  }
  return kPeripheralBase + static_cast<std::uint32_t>(self - peripherals);
}

}  // namespace platform::host
