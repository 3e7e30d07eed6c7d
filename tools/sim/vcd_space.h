// Whether a run's VCD fits where it is to go: the size a window takes is
// estimated from the program's trace rate before the run starts; where the
// span is not known ahead (a run until interrupted, a window on a trigger
// without `after`), the writer's full disk stops the run instead (see
// VcdDiskGuard).
#pragma once

#include <cstdint>
#include <optional>

#include "board/clock.h"
#include "board/trace.h"
#include "board/vcd_writer.h"

namespace sim {

struct SimOptions;

// The estimated size of the run's VCD in bytes; nullopt when the span is
// not known ahead.
std::optional<std::uint64_t> estimated_vcd_bytes(const SimOptions& options);

// Throws board::scenario::ScenarioError when the estimate exceeds the free
// space of the VCD's directory.
void check_vcd_fits(const SimOptions& options);

// Powers the board off as soon as the VCD could not be written, so that
// a full disk ends the run at once rather than at its duration.
class VcdDiskGuard : public board::TraceSink {
 public:
  VcdDiskGuard(board::Clock& clock, const board::VcdWriter& writer)
      : clock_(clock), writer_(writer) {}
  void on_pin(const board::PinChange&) override { check(); }
  void on_spi(const board::SpiByte&) override { check(); }
  void on_uart(const board::UartFrame&) override { check(); }

 private:
  void check() {
    if (stopped_ || !writer_.write_failed()) return;
    stopped_ = true;
    clock_.set_power_off_at(clock_.now());
  }

  board::Clock& clock_;
  const board::VcdWriter& writer_;
  bool stopped_ = false;
};

}  // namespace sim
