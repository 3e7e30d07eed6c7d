// A trace sink that keeps every event, with the decoded views tests assert
// on: chip-select spans with their bytes, gaps in microseconds, the bytes
// that left on the serial line. It also travels between processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/trace.h"

namespace board {

// One interval with the chip select low, and the SPI bytes inside it.
struct CsSpan {
  Ticks begin;
  Ticks end;  // kNever if still low when the run ended
  std::vector<SpiByte> bytes;

  std::vector<std::uint8_t> mosi() const;
  std::vector<std::uint8_t> miso() const;
};

class RecordedTrace : public TraceSink {
 public:
  void on_pin(const PinChange& e) override { pins.push_back(e); }
  void on_pin_config(const PinConfig& e) override { configs.push_back(e); }
  void on_spi(const SpiByte& e) override { spi.push_back(e); }
  void on_uart(const UartFrame& e) override { uart.push_back(e); }
  void on_violation(const Violation& e) override { violations.push_back(e); }
  void on_mark(const Mark& e) override { marks.push_back(e); }
  void on_end(Ticks end) override { end_time = end; }

  // Spans of a general-purpose output pin held low (PA4 by default). A span
  // opens when the pin falls or becomes an output driving low.
  std::vector<CsSpan> cs_spans(char port = 'A', std::uint8_t pin = 4) const;
  std::vector<PinChange> changes_of(char port, std::uint8_t pin) const;
  std::vector<PinConfig> configs_of(char port, std::uint8_t pin) const;
  std::vector<std::uint8_t> serial_bytes() const;
  std::string serial_text() const;
  std::vector<Mark> marks_named(const std::string& name) const;

  void write_to(int fd) const;
  static RecordedTrace read_from(int fd);

  std::vector<PinChange> pins;
  std::vector<PinConfig> configs;
  std::vector<SpiByte> spi;
  std::vector<UartFrame> uart;
  std::vector<Violation> violations;
  std::vector<Mark> marks;
  Ticks end_time = 0;
};

// Microseconds from `from` to `to`.
inline double gap_us(Ticks from, Ticks to) {
  return to_microseconds(to - from);
}

}  // namespace board
