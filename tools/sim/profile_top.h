// --profile-top: the functions with the most cycles, as a table on
// standard error.
#pragma once

#include <cstddef>

#include "emu/cycle_profile.h"

namespace sim {

void print_profile_top(const emu::CycleProfile& profile, std::size_t count);

}  // namespace sim
