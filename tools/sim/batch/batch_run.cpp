#include "batch_run.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "artifacts_dir.h"
#include "batch_options.h"
#include "board/output_file.h"
#include "case_process.h"
#include "junit_report.h"
#include "steps/verdict.h"
#include "stop_signals.h"
#include "version/version.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// The serial lines a JUnit case carries at most (the last of them); the
// artefacts keep them all.
constexpr std::size_t kJunitSerialBytes = 64 * 1024;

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

// What the run said from its first line that is not a note.
std::string detail_from(const std::string& err) {
  std::size_t at = 0;
  while (at < err.size() && err.compare(at, 17, "veltor-sim: note:") == 0) {
    const std::size_t end = err.find('\n', at);
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return err.substr(at);
}

// The last whole lines that fit the JUnit file.
void keep_tail(std::string serial, CaseResult& r) {
  if (serial.size() > kJunitSerialBytes) {
    std::size_t cut = serial.find('\n', serial.size() - kJunitSerialBytes);
    cut = cut == std::string::npos ? serial.size() : cut + 1;
    for (std::size_t i = 0; i < cut; ++i) r.serial_lines_left_out += serial[i] == '\n' ? 1 : 0;
    serial.erase(0, cut);
  }
  r.serial = std::move(serial);
}

class Batch {
 public:
  explicit Batch(const BatchRun& batch) : batch_(batch), results_(batch.runs.size()) {
    if (batch.artifacts) {
      std::vector<std::string> names;
      for (const auto& entry : batch.runs) names.push_back(entry.name);
      folders_ = artifact_folder_names(names);
    }
    for (const auto& entry : batch.runs) width_ = std::max(width_, entry.name.size());
  }

  int run();

 private:
  std::filesystem::path folder_of(std::size_t index) const {
    return *batch_.artifacts / folders_[index];
  }
  CaseProcess start(std::size_t index);
  CaseResult finish(CaseProcess& child);
  void keep_artifacts(const CaseProcess& child, bool passed, CaseResult& r);
  void print_line(const CaseResult& r) const;
  SuiteInfo suite_info() const;
  int write_junit() const;

  const BatchRun& batch_;
  std::vector<CaseResult> results_;
  std::vector<std::string> folders_;
  std::size_t width_ = 0;
  std::time_t started_ = std::time(nullptr);
};

CaseProcess Batch::start(std::size_t index) {
  const BatchRun::Entry& entry = batch_.runs[index];
  std::vector<std::string> args = batch_.command;
  args.insert(args.end(), {kCaseOption, entry.file});
  if (batch_.artifacts) {
    std::filesystem::create_directory(folder_of(index));
    args.insert(args.end(), {kCaseArtifactsOption, folder_of(index).string()});
  }
  return spawn_case(args, index);
}

void Batch::keep_artifacts(const CaseProcess& child, bool passed, CaseResult& r) {
  const std::filesystem::path folder = folder_of(child.index);
  const std::filesystem::path log = folder / "serial.log";
  try {
    board::OutputFile file(board::resolve_output("serial log", log));
    file.write(child.out);
    file.commit();
  } catch (const board::OutputError& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
  }
  std::error_code error;
  const std::filesystem::path vcd = case_outputs(folder.string()).vcd;
  if (passed && !batch_.runs[child.index].options.scenario.keep_vcd) {
    std::filesystem::remove(vcd, error);
  }
  for (const char* name : {"serial.log", "report.json", "track.csv", "trace.vcd"}) {
    if (std::filesystem::exists(folder / name, error))
      r.artifacts.push_back((folder / name).string());
  }
}

CaseResult Batch::finish(CaseProcess& child) {
  int wait_status = 0;
  while (::waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  const int status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                     : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                                : 1;
  const BatchRun::Entry& entry = batch_.runs[child.index];
  CaseResult r;
  r.name = entry.name;
  r.classname = entry.folder;
  r.wall_s = std::chrono::duration<double>(Clock::now() - child.started).count();
  r.output = child.err;
  const std::optional<Verdict> verdict = read_verdict(child.verdict);
  if (verdict) r.virtual_s = verdict->virtual_s;
  // A run stopped by a signal exits with 128 + it and says so itself; its
  // steps did not fail.
  const bool stopped =
      (WIFEXITED(wait_status) && status > 128) || (WIFSIGNALED(wait_status) && stop_reason() != 0);
  if (status == 0) {
    r.outcome = Outcome::Passed;
  } else if (stopped) {
    r.outcome = Outcome::Stopped;
    r.type = "stopped";
    r.reason = reason_from(child.err, status);
  } else if (verdict && !verdict->passed) {
    r.outcome = Outcome::Failed;
    r.reason = verdict->reason.empty() ? reason_from(child.err, status) : verdict->reason;
    r.type = r.reason.rfind("the run failed", 0) == 0 ? "fault" : "step";
  } else {
    // It passed its steps but could not finish (an output not written), or
    // it died without a verdict.
    r.outcome = Outcome::Errored;
    r.type = WIFSIGNALED(wait_status) ? "signal" : "exit-status";
    r.reason = reason_from(child.err, status);
    if (WIFSIGNALED(wait_status))
      r.reason = "ended by signal " + std::to_string(WTERMSIG(wait_status));
  }
  r.detail = r.outcome == Outcome::Passed ? "" : detail_from(child.err);
  if (batch_.artifacts) keep_artifacts(child, r.outcome == Outcome::Passed, r);
  keep_tail(std::move(child.out), r);
  return r;
}

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Passed:
      return "passed";
    case Outcome::Failed:
      return "failed";
    case Outcome::Errored:
      return "error";
    case Outcome::Stopped:
      return "stopped";
    case Outcome::NotRun:
      break;
  }
  return "not run";
}

void Batch::print_line(const CaseResult& r) const {
  const int width = static_cast<int>(width_);
  if (r.outcome == Outcome::NotRun || (r.outcome == Outcome::Errored && r.type == "scenario")) {
    std::printf("%-*s %s: %s\n", width, r.name.c_str(), outcome_name(r.outcome), r.reason.c_str());
  } else {
    std::printf("%-*s %-7s %9.3f s virtual %8.2f s wall%s%s\n", width, r.name.c_str(),
                outcome_name(r.outcome), r.virtual_s, r.wall_s, r.reason.empty() ? "" : ": ",
                r.reason.c_str());
  }
  std::fflush(stdout);
}

SuiteInfo Batch::suite_info() const {
  SuiteInfo info;
  bool image = false;
  for (const auto& entry : batch_.runs) image = image || entry.options.image.has_value();
  info.backend = image ? "image" : "host";
  char stamp[32];
  std::tm utc{};
  ::gmtime_r(&started_, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  info.timestamp = stamp;
  char host[256] = {};
  info.hostname = ::gethostname(host, sizeof host - 1) == 0 ? host : "localhost";
  info.properties.emplace_back("backend", info.backend);
  for (const auto& entry : batch_.runs) {
    if (entry.options.image) {
      info.properties.emplace_back("image", entry.options.image->string());
      break;
    }
  }
  info.properties.emplace_back("jobs", std::to_string(batch_.jobs));
  if (!batch_.shard.empty()) info.properties.emplace_back("shard", batch_.shard);
  if (batch_.artifacts) info.properties.emplace_back("artifacts", batch_.artifacts->string());
  info.properties.emplace_back("version", veltor::version_text("veltor-sim"));
  return info;
}

int Batch::write_junit() const {
  try {
    board::OutputFile junit(*batch_.junit);
    junit.write(junit_xml(results_, suite_info()));
    junit.commit();
  } catch (const board::OutputError& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int Batch::run() {
  std::vector<std::size_t> to_run;
  for (std::size_t i = 0; i < batch_.runs.size(); ++i) {
    const BatchRun::Entry& entry = batch_.runs[i];
    if (entry.error.empty()) {
      to_run.push_back(i);
      continue;
    }
    CaseResult& r = results_[i];
    r.name = entry.name;
    r.classname = entry.folder;
    r.outcome = Outcome::Errored;
    r.type = "scenario";
    r.reason = entry.error;
    r.detail = entry.error + "\n";
    print_line(r);
  }
  std::vector<bool> done(batch_.runs.size(), false);
  std::vector<CaseProcess> running;
  std::size_t next = 0;
  bool forwarded = false;
  try {
    // A stop starts nothing more and waits for the runs under way.
    while ((stop_reason() == 0 && next < to_run.size()) || !running.empty()) {
      const bool stopping = stop_reason() != 0;
      if (stopping && !forwarded) {
        // The runs under way end as a stopped run does, outputs complete,
        // by the same signal (a closed standard output is only ours).
        const int signal = stop_reason() == SIGPIPE ? SIGTERM : stop_reason();
        for (const CaseProcess& c : running) ::kill(c.pid, signal);
        forwarded = true;
      }
      while (!stopping && next < to_run.size() && running.size() < batch_.jobs) {
        running.push_back(start(to_run[next]));
        ++next;
      }
      std::vector<pollfd> fds;
      for (const CaseProcess& c : running) {
        for (const int fd : {c.out_fd, c.err_fd, c.verdict_fd})
          if (fd >= 0) fds.push_back({fd, POLLIN, 0});
      }
      if (!fds.empty()) ::poll(fds.data(), fds.size(), 200);
      for (auto c = running.begin(); c != running.end();) {
        for (const pollfd& p : fds) {
          if (p.revents == 0) continue;
          if (p.fd == c->out_fd) drain(c->out_fd, c->out);
          if (p.fd == c->err_fd) drain(c->err_fd, c->err);
          if (p.fd == c->verdict_fd) drain(c->verdict_fd, c->verdict);
        }
        if (!c->streams_open()) {
          results_[c->index] = finish(*c);
          done[c->index] = true;
          print_line(results_[c->index]);
          c = running.erase(c);
        } else {
          ++c;
        }
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
    for (const CaseProcess& c : running) ::kill(c.pid, SIGTERM);
    for (const CaseProcess& c : running) ::waitpid(c.pid, nullptr, 0);
    return 1;
  }
  std::size_t counts[5] = {};
  for (std::size_t i = 0; i < results_.size(); ++i) {
    if (batch_.runs[i].error.empty() && !done[i]) {
      CaseResult& r = results_[i];
      r.name = batch_.runs[i].name;
      r.classname = batch_.runs[i].folder;
      r.outcome = Outcome::NotRun;
      r.reason = std::string("stopped by ") + stop_name(stop_reason()) + " before it began";
      print_line(r);
    }
    counts[static_cast<int>(results_[i].outcome)] += 1;
  }
  const auto count = [&counts](Outcome o) { return counts[static_cast<int>(o)]; };
  std::printf("%zu passed, %zu failed", count(Outcome::Passed), count(Outcome::Failed));
  if (const std::size_t n = count(Outcome::Errored); n != 0)
    std::printf(", %zu error%s", n, n == 1 ? "" : "s");
  if (const std::size_t n = count(Outcome::Stopped); n != 0) std::printf(", %zu stopped", n);
  if (const std::size_t n = count(Outcome::NotRun); n != 0) std::printf(", %zu not run", n);
  std::printf("\n");
  std::fflush(stdout);
  if (batch_.junit && write_junit() != 0) return 1;
  if (const int stop = stop_reason(); stop != 0) return exit_status_of_stop(stop);
  return count(Outcome::Failed) + count(Outcome::Errored) == 0 ? 0 : 1;
}

}  // namespace

int run_batch(const BatchRun& batch) {
  return Batch(batch).run();
}

}  // namespace sim
