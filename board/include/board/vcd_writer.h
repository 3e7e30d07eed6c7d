// A trace sink that streams the run as a VCD file with bit-level lines:
// CS (PA4), SCK, MOSI, MISO (SPI1), TX (USART1 on PA9), PC6, PC7, PA8, PD2.
// SPI bytes and UART frames become their clock and data edges. The file
// holds a window of the run (all of it unless told otherwise), with every
// line's level at the window's start as its initial value and time stamps
// in board time. The file is an OutputFile: a run that fails leaves no
// half-written file behind. Memory stays bounded: only the edges of the
// bytes and frames still in flight are held, and for a window opened by
// trigger() the changes of its `before` span.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <queue>
#include <string>
#include <vector>

#include "board/output_file.h"
#include "board/trace.h"

namespace board {

// The span of the run a VCD holds, in ticks: [from, until).
struct VcdWindow {
  Ticks from = 0;
  Ticks until = kNever;
  // Opened by VcdWriter::trigger() instead: from `before` ahead of the
  // trigger to `after` past it (kNever: to the end of the run).
  bool on_trigger = false;
  Ticks before = 0;
  Ticks after = kNever;
};

class VcdWriter : public TraceSink {
 public:
  // VCD time unit, in nanoseconds: the coarsest decimal step finer than the
  // board's tick of 1/72 us (13.9 ns), so distinct ticks get distinct time
  // stamps while the tools that read the file sample it at 100 MHz.
  static constexpr unsigned kTimescaleNs = 10;

  // Opens the output; throws OutputError if it cannot.
  explicit VcdWriter(OutputTarget target, VcdWindow window = {});
  explicit VcdWriter(const std::filesystem::path& file, VcdWindow window = {});
  ~VcdWriter() override = default;
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  void on_pin(const PinChange& e) override;
  void on_spi(const SpiByte& e) override;
  void on_uart(const UartFrame& e) override;
  void on_end(Ticks end) override;

  // For a window on a trigger: the event happened at `at` (later calls are
  // ignored).
  void trigger(Ticks at);
  bool triggered() const { return triggered_; }

  // A write failed (a full disk): nothing more is written, and the run
  // should stop. Where the trace had got to, and how many bytes reached
  // the file by then.
  bool write_failed() const { return failed_at_ != kNever; }
  int write_error() const { return file_.write_error(); }
  Ticks failed_at() const { return failed_at_; }
  std::uint64_t bytes_written() const { return bytes_written_; }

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
  // Up to the window's start: the edge only moves the line's level (or waits in
  // the history of a window on a trigger).
  void hold(const Edge& edge);
  // Writes the header with the levels at the window's start, then the
  // history that falls inside the window.
  void begin();
  void write_change(const Edge& edge);
  void write_buffer();
  // True when an event that ends at `end` lies wholly before the window,
  // so only its final levels matter.
  bool before_window(Ticks end) const;

  static constexpr std::size_t kBufferBytes = 1 << 16;

  OutputFile file_;
  std::FILE* out_;  // file_'s stream
  std::string buffer_;
  std::priority_queue<Edge, std::vector<Edge>, std::greater<>> pending_;
  std::deque<Edge> history_;  // a window on a trigger: recent edges
  std::array<bool, kSignals> level_{};
  // The time stamp (VCD units) of each line's last change, or of the
  // initial values.
  std::array<std::uint64_t, kSignals> changed_at_{};
  std::uint64_t order_ = 0;
  std::uint64_t written_time_ = 0;  // in VCD units
  VcdWindow window_;
  Ticks start_;  // the window's first tick; kNever until a trigger sets it
  Ticks until_;  // the first tick past the window
  bool started_ = false;
  bool triggered_ = false;
  Ticks failed_at_ = kNever;
  std::uint64_t bytes_written_ = 0;
  Ticks last_event_ = 0;
  Ticks end_ = 0;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace board
