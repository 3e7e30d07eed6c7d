// A scenario of a batch in a process of its own: this program started
// again (posix_spawn, so the dispatcher's memory is not copied however
// large it is) with the batch's command line and the scenario to run. The
// child is a fresh power-on, the firmware's statics at their start values.
// It writes its serial lines stamped with board time on standard output,
// its messages on standard error, and its verdict on descriptor 3 (see
// steps/verdict.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace sim {

// Options that make a run one case of a batch (hidden from --help).
constexpr const char* kCaseOption = "--batch-case";
constexpr const char* kCaseArtifactsOption = "--batch-case-artifacts";
constexpr int kVerdictFd = 3;

struct CaseProcess {
  std::size_t index = 0;
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  int verdict_fd = -1;
  std::string out;
  std::string err;
  std::string verdict;
  std::chrono::steady_clock::time_point started;

  bool streams_open() const { return out_fd >= 0 || err_fd >= 0 || verdict_fd >= 0; }
};

// Starts this program's file with `args` (after the program's name);
// throws std::runtime_error when it cannot.
CaseProcess spawn_case(const std::vector<std::string>& args, std::size_t index);

// Reads what is there from `fd` into `into`; closes it at its end.
void drain(int& fd, std::string& into);

}  // namespace sim
