// The trace: fans each event out to the sinks attached (a recorder for
// tests, a VCD file, the serial output of a simulator run).
#pragma once

#include <vector>

#include "board/trace_events.h"

namespace board {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void on_pin(const PinChange&) {}
  virtual void on_pin_config(const PinConfig&) {}
  virtual void on_spi(const SpiByte&) {}
  virtual void on_uart(const UartFrame&) {}
  virtual void on_violation(const Violation&) {}
  virtual void on_mark(const Mark&) {}
  // The run is over at `end`; flush what is buffered.
  virtual void on_end(Ticks end) { static_cast<void>(end); }
};

class Trace {
 public:
  void attach(TraceSink& sink) { sinks_.push_back(&sink); }

  void pin(const PinChange& e) {
    for (TraceSink* s : sinks_) s->on_pin(e);
  }
  void pin_config(const PinConfig& e) {
    for (TraceSink* s : sinks_) s->on_pin_config(e);
  }
  void spi(const SpiByte& e) {
    for (TraceSink* s : sinks_) s->on_spi(e);
  }
  void uart(const UartFrame& e) {
    for (TraceSink* s : sinks_) s->on_uart(e);
  }
  void violation(const Violation& e) {
    for (TraceSink* s : sinks_) s->on_violation(e);
  }
  void mark(const Mark& e) {
    for (TraceSink* s : sinks_) s->on_mark(e);
  }
  void end(Ticks t) {
    for (TraceSink* s : sinks_) s->on_end(t);
  }

 private:
  std::vector<TraceSink*> sinks_;
};

}  // namespace board
