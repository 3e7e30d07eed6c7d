// JUnit XML for CI dashboards: one testcase per scenario, the failure's
// message being the failing step's.
#pragma once

#include <string>
#include <vector>

namespace sim {

// A run stopped by a signal did not pass; one never started (the stop came
// first) is left out of the counts as skipped.
enum class Outcome { Passed, Failed, Stopped, NotRun };

struct CaseResult {
  std::string name;
  std::string classname;  // "veltor-sim.host", "veltor-sim.image"
  Outcome outcome = Outcome::NotRun;
  double wall_s = 0;
  double virtual_s = 0;
  std::string reason;  // one line, unless passed
  std::string output;  // the run's standard error
};

std::string junit_xml(const std::vector<CaseResult>& cases);

}  // namespace sim
