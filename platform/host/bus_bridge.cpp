// Host build: register proxies reach the virtual board's bus.
#include "board/active_board.h"
#include "host_register.h"

namespace platform::host {

std::uint32_t bus_read(std::uint32_t address) {
  return board::active_board().cpu_read(address);
}

void bus_write(std::uint32_t address, std::uint32_t value) {
  board::active_board().cpu_write(address, value);
}

}  // namespace platform::host
