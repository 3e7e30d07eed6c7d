// How each kind of scenario step runs (board/scenario/step_kinds.h lists
// the kinds). Every kind has a start, or this does not compile; a kind that
// waits also says what a line printed while it runs does to it, what its
// time running out does (it passes, unless it says otherwise) and what the
// run ending first says.
#pragma once

#include <string>

#include "board/scenario/steps.h"
#include "step_run.h"

namespace sim {

void step_starts(const board::scenario::Step& step, StepRun& run);
void step_sees_line(const board::scenario::Step& step, StepRun& run, const std::string& line);
void step_time_up(const board::scenario::Step& step, StepRun& run);
// The run ended at run.now while the step was waiting: what it says.
std::string step_cut_short(const board::scenario::Step& step, const StepRun& run);

}  // namespace sim
