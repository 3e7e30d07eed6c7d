// What the logic-analyzer trace records: every pin change, SPI byte, UART
// frame, sensor timing violation and test mark, each with its time.
#pragma once

#include <cstdint>
#include <string>

#include "board/time.h"

namespace board {

struct PinChange {
  Ticks time;
  char port;  // 'A' ... 'D'
  std::uint8_t pin;
  bool level;
};

// A pin's 4-bit configuration field (CNF and MODE) changed.
struct PinConfig {
  Ticks time;
  char port;
  std::uint8_t pin;
  std::uint8_t field;
};

struct SpiByte {
  Ticks start;
  Ticks end;
  std::uint8_t mosi;
  std::uint8_t miso;
  bool cpol;
  bool cpha;
  bool lsb_first;
  bool reached_device;  // SCK and MOSI were routed to the pins
};

struct UartFrame {
  Ticks start;
  Ticks end;
  std::uint16_t data;  // the data bits as sent (8 or 9)
  std::uint8_t data_bits;
  Ticks bit_ticks;
  bool on_line;  // TX pin in alternate-function mode: the byte left the board
};

struct Violation {
  Ticks time;
  std::string rule;
  std::string detail;
};

// A named value a test or model notes at a point in time.
struct Mark {
  Ticks time;
  std::string name;
  std::int64_t value;
};

}  // namespace board
