// A device on the SPI1 lines. The master calls it once per byte, at the
// byte's first clock edge; it returns the byte it shifts out on MISO.
#pragma once

#include <cstdint>

#include "board/time.h"

namespace board {

struct SpiFrame {
  std::uint8_t mosi;
  Ticks start;
  Ticks end;
  bool cpol;
  bool cpha;
  bool lsb_first;
};

class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  virtual std::uint8_t exchange(const SpiFrame& frame) = 0;
};

}  // namespace board
