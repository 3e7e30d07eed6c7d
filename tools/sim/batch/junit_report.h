// JUnit XML for CI dashboards: one testcase per scenario, the failure's
// message being the failing step's.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct CaseResult {
  std::string name;
  std::string classname;  // "veltor-sim.host", "veltor-sim.image"
  bool passed = false;
  double wall_s = 0;
  double virtual_s = 0;
  std::string reason;  // one line, when failed
  std::string output;  // the run's standard error
};

std::string junit_xml(const std::vector<CaseResult>& cases);

}  // namespace sim
