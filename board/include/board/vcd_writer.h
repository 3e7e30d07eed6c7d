// A trace sink that streams the run as a VCD file with bit-level lines:
// CS (PA4), SCK, MOSI, MISO (SPI1), TX (USART1 on PA9), PC6, PC7, PA8, PD2.
// SPI bytes and UART frames become their clock and data edges; every line's
// value is written at time 0. The file is an OutputFile: a run that fails
// leaves no half-written file behind. Memory stays bounded: only the edges of the
// bytes and frames still in flight are held.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <queue>
#include <string>
#include <vector>

#include "board/output_file.h"
#include "board/trace.h"

namespace board {

class VcdWriter : public TraceSink {
 public:
  // VCD time unit, in nanoseconds: finer than the board's tick of 1/72 us.
  static constexpr unsigned kTimescaleNs = 1;

  // Opens the output; throws OutputError if it cannot.
  explicit VcdWriter(OutputTarget target);
  explicit VcdWriter(const std::filesystem::path& file);
  ~VcdWriter() override = default;
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  void on_pin(const PinChange& e) override;
  void on_spi(const SpiByte& e) override;
  void on_uart(const UartFrame& e) override;
  void on_end(Ticks end) override;

  // Writes what is pending up to the end time given to on_end (or the last
  // event); the file is then ready for commit_together().
  OutputFile& finish();
  // finish(), then puts the file in place; throws if writing failed.
  void commit();

 private:
  enum Signal : std::uint8_t { kCs, kSck, kMosi, kMiso, kTx, kPc6, kPc7, kPa8, kPd2, kSignals };
  struct Edge {
    Ticks time;
    std::uint64_t order;  // edges at one time keep the order they were made in
    Signal signal;
    bool level;
    bool operator>(const Edge& other) const {
      return time != other.time ? time > other.time : order > other.order;
    }
  };

  void schedule(Ticks time, Signal signal, bool level);
  void flush_before(Ticks time);
  void emit(const Edge& edge);
  void write_header();
  void write_buffer();

  static constexpr std::size_t kBufferBytes = 1 << 16;

  OutputFile file_;
  std::FILE* out_;  // file_'s stream
  std::string buffer_;
  std::priority_queue<Edge, std::vector<Edge>, std::greater<>> pending_;
  std::array<bool, kSignals> level_{};
  // Every line has its value at time 0 ($dumpvars); its last change's time
  // stamp, in VCD units.
  std::array<std::uint64_t, kSignals> changed_at_{};
  std::uint64_t order_ = 0;
  std::uint64_t written_time_ = 0;  // in VCD units
  bool time_written_ = false;
  Ticks last_event_ = 0;
  Ticks end_ = 0;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace board
