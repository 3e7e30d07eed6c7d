/*
 * Ends a session: a shared stop flag, the exit status for how the run ended, and the summary on
 * standard output. Status 1 stands for a lost source or a failed write.
 */
#include "veltor_view/session_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace veltor::view {

std::atomic<bool>& stop_requested() {
  static std::atomic<bool> stop{false};
  return stop;
}

int end_status(const RunEnd& end) {
  if (!end.lost) {
    if (!end.message.empty()) std::cerr << "veltor-view: " << end.message << '\n';
    return 0;
  }
  std::cerr << "veltor-view: " << end.message << "; outputs hold what came before\n";
  return 1;
}

int print_summary(const std::string& summary) {
  // Drops an error left by earlier output, so the ferror test below concerns this line alone.
  std::clearerr(stdout);
  const std::string line = summary + '\n';
  // A line-buffered terminal fails inside fwrite and says so only in ferror.
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  if (written && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::cerr << "veltor-view: standard output: " << std::strerror(errno) << '\n';
  return 1;
}

}  // namespace veltor::view
