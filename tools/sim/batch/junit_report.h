// JUnit XML as CI readers take it (Jenkins, GitLab, ...; checked against
// the schema of Jenkins' xUnit plugin): a testsuite per folder of
// scenarios, each scenario a testcase whose classname is its folder, a
// failure (a step or the run failed, or it was stopped) or an error (the
// file is not a scenario, the run ended without a verdict) with message,
// type and detail, its serial lines in system-out and its messages in
// system-err.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sim {

// A run stopped by a signal did not pass; one never started (the stop came
// first) is skipped.
enum class Outcome { Passed, Failed, Errored, Stopped, NotRun };

struct CaseResult {
  std::string name;
  std::string classname;  // the scenario's folder
  Outcome outcome = Outcome::NotRun;
  double wall_s = 0;
  double virtual_s = 0;
  std::string type;    // of a failure or error: step, fault, stopped, scenario, exit-status
  std::string reason;  // one line, unless passed
  std::string detail;  // what the failure or error says at length
  std::string serial;  // serial lines stamped with board time (the last of them)
  std::size_t serial_lines_left_out = 0;
  std::string output;                  // the run's standard error
  std::vector<std::string> artifacts;  // the files kept of it
};

struct SuiteInfo {
  std::string backend;    // "host" or "image"
  std::string timestamp;  // the batch's start, ISO 8601 (UTC, no zone, as Ant writes it)
  std::string hostname;
  std::vector<std::pair<std::string, std::string>> properties;  // of every suite
};

std::string junit_xml(const std::vector<CaseResult>& cases, const SuiteInfo& info);

}  // namespace sim
