/*
 * Prints a cycle profile's total and its top functions on standard error, each with its own and
 * total cycles as numbers and percentages.
 */
#include "profile_top.h"

#include <cstdio>

namespace sim {

void print_profile_top(const emu::CycleProfile& profile, std::size_t count) {
  const double all = static_cast<double>(profile.total());
  const auto share = [&](std::uint64_t cycles) {
    // A profile without cycles has a total of 0 and shows 0% rather than dividing by it; 250 of
    // 1000 cycles give 25.00%.
    return all > 0 ? 100.0 * static_cast<double>(cycles) / all : 0.0;
  };
  std::fprintf(stderr,
               "veltor-sim: %llu core cycles; the %zu functions with the most of their own:\n",
               static_cast<unsigned long long>(profile.total()), count);
  std::fprintf(stderr, "%14s %7s %14s %7s  %s\n", "self", "", "total", "", "function");
  for (const emu::CycleProfile::FunctionCycles& f : profile.top(count)) {
    std::fprintf(stderr, "%14llu %6.2f%% %14llu %6.2f%%  %s\n",
                 static_cast<unsigned long long>(f.self), share(f.self),
                 static_cast<unsigned long long>(f.total), share(f.total), f.name.c_str());
  }
}

}  // namespace sim
