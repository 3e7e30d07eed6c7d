#include "batch_run.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "board/output_file.h"
#include "junit_report.h"
#include "simulation.h"
#include "steps/verdict.h"
#include "stop_signals.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  std::size_t index = 0;
  pid_t pid = -1;
  int err_fd = -1;      // its standard error
  int verdict_fd = -1;  // its verdict line
  std::string err;
  std::string verdict;
  Clock::time_point started;
};

// Reads what is there; false at the end of the stream.
bool drain(int& fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  ::close(fd);
  fd = -1;
  return false;
}

std::string classname_of(const BatchRun::Entry& entry) {
  return std::string("veltor-sim.") + (entry.options.image ? "image" : "host");
}

Child start(const BatchRun::Entry& entry, std::size_t index) {
  int err[2];
  int verdict[2];
  if (::pipe(err) != 0) throw std::runtime_error("cannot create a pipe");
  if (::pipe(verdict) != 0) {
    ::close(err[0]);
    ::close(err[1]);
    throw std::runtime_error("cannot create a pipe");
  }
  std::fflush(stdout);
  std::cerr.flush();
  Child child;
  child.index = index;
  child.started = Clock::now();
  child.pid = ::fork();
  if (child.pid < 0) throw std::runtime_error("cannot fork");
  if (child.pid == 0) {
    ::close(err[0]);
    ::close(verdict[0]);
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[1]);
    SimOptions options = entry.options;
    options.verdict_fd = verdict[1];
    _exit(run_simulation(options));
  }
  ::close(err[1]);
  ::close(verdict[1]);
  child.err_fd = err[0];
  child.verdict_fd = verdict[0];
  return child;
}

// The first line of what the run said on standard error, without the
// program's name.
std::string reason_from(const std::string& err, int status) {
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    at = end + 1;
    const std::string prefix = "veltor-sim: ";
    if (line.rfind(prefix + "note:", 0) == 0) continue;
    if (line.rfind(prefix, 0) == 0) line = line.substr(prefix.size());
    if (!line.empty()) return line;
  }
  return "exit status " + std::to_string(status);
}

CaseResult finish(const BatchRun& batch, Child& child) {
  int wait_status = 0;
  while (::waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  const int status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                     : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                                : 1;
  const BatchRun::Entry& entry = batch.runs[child.index];
  CaseResult r;
  r.name = entry.name;
  r.classname = classname_of(entry);
  r.wall_s = std::chrono::duration<double>(Clock::now() - child.started).count();
  r.output = child.err;
  const std::optional<Verdict> verdict = read_verdict(child.verdict);
  if (verdict) r.virtual_s = verdict->virtual_s;
  // A run stopped by a signal exits with 128 + it and says so itself; its
  // steps did not fail.
  const bool stopped = WIFEXITED(wait_status) && status > 128;
  r.outcome = status == 0 ? Outcome::Passed : stopped ? Outcome::Stopped : Outcome::Failed;
  if (r.outcome == Outcome::Failed) {
    r.reason =
        verdict && !verdict->reason.empty() ? verdict->reason : reason_from(child.err, status);
  } else if (stopped) {
    r.reason = reason_from(child.err, status);
  }
  return r;
}

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Passed:
      return "passed";
    case Outcome::Failed:
      return "failed";
    case Outcome::Stopped:
      return "stopped";
    case Outcome::NotRun:
      break;
  }
  return "not run";
}

void print_line(const CaseResult& r, std::size_t width) {
  if (r.outcome == Outcome::NotRun) {
    std::printf("%-*s not run: %s\n", static_cast<int>(width), r.name.c_str(), r.reason.c_str());
  } else {
    std::printf("%-*s %-7s %9.3f s virtual %8.2f s wall%s%s\n", static_cast<int>(width),
                r.name.c_str(), outcome_name(r.outcome), r.virtual_s, r.wall_s,
                r.reason.empty() ? "" : ": ", r.reason.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int run_batch(const BatchRun& batch) {
  std::size_t width = 0;
  for (const auto& entry : batch.runs) width = std::max(width, entry.name.size());
  std::vector<CaseResult> results(batch.runs.size());
  std::vector<Child> running;
  std::size_t next = 0;
  bool forwarded = false;
  try {
    // A stop starts nothing more and waits for the runs under way.
    while ((stop_reason() == 0 && next < batch.runs.size()) || !running.empty()) {
      const bool stopping = stop_reason() != 0;
      if (stopping && !forwarded) {
        // The runs under way end as a stopped run does, outputs complete,
        // by the same signal (a closed standard output is only ours).
        const int signal = stop_reason() == SIGPIPE ? SIGTERM : stop_reason();
        for (const Child& c : running) ::kill(c.pid, signal);
        forwarded = true;
      }
      while (!stopping && next < batch.runs.size() && running.size() < batch.jobs) {
        running.push_back(start(batch.runs[next], next));
        ++next;
      }
      std::vector<pollfd> fds;
      for (const Child& c : running) {
        if (c.err_fd >= 0) fds.push_back({c.err_fd, POLLIN, 0});
        if (c.verdict_fd >= 0) fds.push_back({c.verdict_fd, POLLIN, 0});
      }
      if (!fds.empty()) ::poll(fds.data(), fds.size(), 200);
      for (auto c = running.begin(); c != running.end();) {
        for (const pollfd& p : fds) {
          if (p.revents == 0) continue;
          if (p.fd == c->err_fd) drain(c->err_fd, c->err);
          if (p.fd == c->verdict_fd) drain(c->verdict_fd, c->verdict);
        }
        if (c->err_fd < 0 && c->verdict_fd < 0) {
          results[c->index] = finish(batch, *c);
          print_line(results[c->index], width);
          c = running.erase(c);
        } else {
          ++c;
        }
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
    for (const Child& c : running) ::kill(c.pid, SIGTERM);
    for (const Child& c : running) ::waitpid(c.pid, nullptr, 0);
    return 1;
  }
  std::size_t counts[4] = {};
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].outcome == Outcome::NotRun) {
      results[i].name = batch.runs[i].name;
      results[i].classname = classname_of(batch.runs[i]);
      results[i].reason =
          std::string("stopped by ") + stop_name(stop_reason()) + " before it began";
      print_line(results[i], width);
    }
    counts[static_cast<int>(results[i].outcome)] += 1;
  }
  const std::size_t failed = counts[static_cast<int>(Outcome::Failed)];
  std::printf("%zu passed, %zu failed", counts[static_cast<int>(Outcome::Passed)], failed);
  if (const std::size_t n = counts[static_cast<int>(Outcome::Stopped)]; n != 0)
    std::printf(", %zu stopped", n);
  if (const std::size_t n = counts[static_cast<int>(Outcome::NotRun)]; n != 0)
    std::printf(", %zu not run", n);
  std::printf("\n");
  std::fflush(stdout);
  if (batch.junit) {
    try {
      board::OutputFile junit(*batch.junit);
      junit.write(junit_xml(results));
      junit.commit();
    } catch (const board::OutputError& e) {
      std::cerr << "veltor-sim: " << e.what() << "\n";
      return 1;
    }
  }
  if (const int stop = stop_reason(); stop != 0) return exit_status_of_stop(stop);
  return failed == 0 ? 0 : 1;
}

}  // namespace sim
