// --vcd-on EVENT[,before=T][,after=T]: the VCD's window opens at the first
// time the event happens, with `before` seconds of history ahead of it and
// `after` seconds past it (to the end of the run without it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/scenario/line_pattern.h"
#include "board/trace.h"
#include "board/vcd_writer.h"

namespace sim {

struct VcdTriggerEvent {
  enum class Kind { Violation, Fault, Reset, SensorState, Mark, Line };
  Kind kind = Kind::Violation;
  std::string text;  // the rule (empty: any), the mark's name, or the pattern as written
  board::scenario::LinePattern line;  // Kind::Line, compiled
  double before_s = 0;
  std::optional<double> after_s;
  std::string given;  // as written, for messages
};

// The events, for --help.
extern const char* const kVcdTriggerHelp;

// Throws board::scenario::ScenarioError saying what is wrong and which
// events there are.
VcdTriggerEvent parse_vcd_trigger(std::string_view text);

// Watches the run and opens the writer's window at the first event.
class VcdTrigger : public board::TraceSink {
 public:
  VcdTrigger(const VcdTriggerEvent& wanted, board::VcdWriter& writer)
      : wanted_(wanted), writer_(writer) {}

  void on_violation(const board::Violation& e) override;
  void on_mark(const board::Mark& e) override;
  void on_uart(const board::UartFrame& e) override;
  // The run failed at `at`.
  void on_fault(board::Ticks at);

 private:
  void fire(board::Ticks at, VcdTriggerEvent::Kind kind) {
    if (kind == wanted_.kind) writer_.trigger(at);
  }

  const VcdTriggerEvent& wanted_;
  board::VcdWriter& writer_;
  std::string line_;  // the serial line being printed
};

}  // namespace sim
