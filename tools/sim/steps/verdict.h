// One run's verdict as a line of JSON, from the child of a run of many to
// its parent: {"passed": true, "virtual_s": 1.5, "reason": ""}.
#pragma once

#include <optional>
#include <string>

#include "board/time.h"
#include "step_runner.h"

namespace sim {

struct Verdict {
  bool passed = false;
  double virtual_s = 0;
  std::string reason;  // the failing step's message (first line)
};

// Writes nothing when fd < 0. `runner` may be null (nothing was checked);
// `fault`: what ended the run otherwise ("" if nothing did), which then is
// the reason.
void write_verdict(int fd, const StepRunner* runner, board::Ticks end, const std::string& fault);
// nullopt when the text holds no verdict (the child died first).
std::optional<Verdict> read_verdict(const std::string& text);

}  // namespace sim
