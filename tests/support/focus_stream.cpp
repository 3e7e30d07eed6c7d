/*
 * Runs the focus program on the host against a stub sensor for 0.62 s and returns its serial
 * bytes.
 */
#include "support/focus_stream.h"

#include "board/fresh_process_run.h"
#include "focus_entry.h"

namespace view_harness {

std::string focus_stream() {
  board::BoardConfig config;
  config.duration = board::from_seconds(0.62);
  FocusSensorStub sensor;
  const board::RunOutcome run = board::run_in_fresh_process(
      config, [&](board::Board& b) { sensor.attach(b); }, [] { veltor_focus_main(); });
  // Bytes sent before a failure are dropped.
  if (!run.powered_off) return {};
  const std::vector<std::uint8_t> serial = run.trace.serial_bytes();
  return {serial.begin(), serial.end()};
}

}  // namespace view_harness
