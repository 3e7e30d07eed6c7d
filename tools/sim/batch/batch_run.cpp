/*
 * Runs the cases of a BatchRun on a pool of worker processes and reports them as console lines, an
 * optional JUnit file and an exit status. Batch::run records the refused files first, then
 * dispatch hands case indexes to the workers and waits on their pipes. Each case that ends goes
 * through finish, which turns its wait status, verdict and captured output into a CaseResult.
 * Runs, results, folder names and done flags share one index, that of the case in the BatchRun.
 */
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
#include <memory>
#include <string>
#include <vector>

#include "artifacts_dir.h"
#include "batch_options.h"
#include "board/output_file.h"
#include "batch_worker.h"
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
  // Notes and empty lines are passed over: "veltor-sim: note: x" followed by "veltor-sim: bad pin"
  // gives "bad pin".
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
  // The run said nothing but notes, or nothing at all, so the status is the only reason left.
  return "exit status " + std::to_string(status);
}

// What the run said from its first line that is not a note.
std::string detail_from(const std::string& err) {
  // 17 is the length of the prefix compared. Only leading notes are dropped; one that follows
  // another message stays in the detail.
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
    // With 70000 bytes the search starts at 4464 and the cut falls after the next line feed, so
    // the kept text starts on a whole line and stays within the limit. If no line feed follows,
    // nothing is kept.
    std::size_t cut = serial.find('\n', serial.size() - kJunitSerialBytes);
    cut = cut == std::string::npos ? serial.size() : cut + 1;
    for (std::size_t i = 0; i < cut; ++i) r.serial_lines_left_out += serial[i] == '\n' ? 1 : 0;
    serial.erase(0, cut);
  }
  r.serial = std::move(serial);
}

// One batch from start to summary. It holds a reference to the BatchRun, which must outlive it,
// and sizes the results up front so that cases can finish in any order and still be reported in
// the order given.
class Batch {
 public:
  explicit Batch(const BatchRun& batch) : batch_(batch), results_(batch.runs.size()) {
    if (batch.artifacts) {
      std::vector<std::string> names;
      for (const auto& entry : batch.runs) names.push_back(entry.name);
      // Names are made for refused files as well, to keep folders_ on the same index as the runs.
      folders_ = artifact_folder_names(names);
    }
    for (const auto& entry : batch.runs) width_ = std::max(width_, entry.name.size());
  }

  int run();

 private:
  // Valid only with --artifacts: without it there is no path to dereference and folders_ is empty.
  std::filesystem::path folder_of(std::size_t index) const {
    return *batch_.artifacts / folders_[index];
  }
  // The case's folder of artefacts, made now ("" without --artifacts).
  std::string artifacts_of(std::size_t index) const;
  CaseResult finish(std::size_t index, BatchWorker& worker);
  void keep_artifacts(std::size_t index, const std::string& serial, bool passed, CaseResult& r);
  int dispatch(const std::vector<std::size_t>& to_run, std::vector<bool>& done);
  void print_line(const CaseResult& r) const;
  SuiteInfo suite_info() const;
  int write_junit() const;

  const BatchRun& batch_;
  std::vector<CaseResult> results_;
  std::vector<std::string> folders_;
  // The longest case name, used to pad the names so that the columns of print_line align.
  std::size_t width_ = 0;
  std::time_t started_ = std::time(nullptr);
};

// Called as a case is handed out, so a case that never starts leaves no folder. A folder that
// cannot be made throws, which dispatch catches and which ends the batch.
std::string Batch::artifacts_of(std::size_t index) const {
  if (!batch_.artifacts) return "";
  std::filesystem::create_directory(folder_of(index));
  return folder_of(index).string();
}

// Adds the serial log to what the case itself wrote, drops a trace that is not wanted and lists
// the files for the report. A log that cannot be written is reported on standard error but does
// not change the case's outcome.
void Batch::keep_artifacts(std::size_t index, const std::string& serial, bool passed,
                           CaseResult& r) {
  const std::filesystem::path folder = folder_of(index);
  const std::filesystem::path log = folder / "serial.log";
  try {
    board::OutputFile file(board::resolve_output("serial log", log));
    file.write(serial);
    file.commit();
  } catch (const board::OutputError& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
  }
  std::error_code error;
  const std::filesystem::path vcd = case_outputs(folder.string()).vcd;
  if (passed && !batch_.runs[index].options.scenario.keep_vcd) {
    std::filesystem::remove(vcd, error);
  }
  // Only files that exist are listed, since a case that died early may have written few of them.
  for (const char* name : {"serial.log", "report.json", "track.csv", "trace.vcd"}) {
    if (std::filesystem::exists(folder / name, error))
      r.artifacts.push_back((folder / name).string());
  }
}

// Sorts a case into an outcome, and the order of the tests matters: exit status 0 passes, then a
// stop is recognised, then a failing verdict, and whatever remains is an error. It empties
// worker.out, so it can run only once per case.
CaseResult Batch::finish(std::size_t index, BatchWorker& worker) {
  const int wait_status = worker.wait_status;
  const bool gone = wait_status < 0;  // the worker ended without a status
  // A death by signal is mapped to 128 plus its number, so SIGTERM (15) gives 143, the same as a
  // run that caught it and exited by that rule.
  const int status = gone                       ? 1
                     : WIFEXITED(wait_status)   ? WEXITSTATUS(wait_status)
                     : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                                : 1;
  const BatchRun::Entry& entry = batch_.runs[index];
  CaseResult r;
  r.name = entry.name;
  r.classname = entry.folder;
  r.wall_s = std::chrono::duration<double>(Clock::now() - worker.started).count();
  r.output = worker.err;
  const std::optional<Verdict> verdict = read_verdict(worker.verdict);
  if (verdict) r.virtual_s = verdict->virtual_s;
  // A run stopped by a signal exits with 128 + it and says so itself; its
  // steps did not fail.
  const bool signalled = !gone && WIFSIGNALED(wait_status);
  // A case killed by a signal counts as stopped only while the batch itself is being stopped;
  // otherwise the signal is the case's own and it ends as an error below.
  const bool stopped =
      (!gone && WIFEXITED(wait_status) && status > 128) || (signalled && stop_reason() != 0);
  if (status == 0) {
    r.outcome = Outcome::Passed;
  } else if (stopped) {
    r.outcome = Outcome::Stopped;
    r.type = "stopped";
    r.reason = reason_from(worker.err, status);
  } else if (verdict && !verdict->passed) {
    r.outcome = Outcome::Failed;
    r.reason = verdict->reason.empty() ? reason_from(worker.err, status) : verdict->reason;
    // The verdict's wording tells the two kinds of failure apart, so this prefix has to match the
    // text the run produces.
    r.type = r.reason.rfind("the run failed", 0) == 0 ? "fault" : "step";
  } else {
    // It passed its steps but could not finish (an output not written), or
    // it died without a verdict.
    r.outcome = Outcome::Errored;
    r.type = signalled ? "signal" : "exit-status";
    r.reason = gone        ? "its worker process ended"
               : signalled ? "ended by signal " + std::to_string(WTERMSIG(wait_status))
                           : reason_from(worker.err, status);
  }
  r.detail = r.outcome == Outcome::Passed ? "" : detail_from(worker.err);
  // The full log has to be saved first, because the next call moves the text away and shortens it.
  if (batch_.artifacts) keep_artifacts(index, worker.out, r.outcome == Outcome::Passed, r);
  keep_tail(std::move(worker.out), r);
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
  // These cases never started, so they have no times to show.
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
  // One run with an image is enough to label the whole suite "image"; the property below names the
  // first image found.
  for (const auto& entry : batch_.runs) image = image || entry.options.image.has_value();
  info.backend = image ? "image" : "host";
  char stamp[32];
  std::tm utc{};
  ::gmtime_r(&started_, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  info.timestamp = stamp;
  // Zero-filled and passed one byte short, so a truncated host name still ends in a NUL.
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

// OutputError is turned into status 1 here, so the summary already printed stands and run still
// returns normally.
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

// The cases on `jobs` workers, each given the next case when its last
// ends. A stop gives out no more and reaches the cases under way through
// their workers' process groups.
int Batch::dispatch(const std::vector<std::size_t>& to_run, std::vector<bool>& done) {
  std::vector<std::unique_ptr<BatchWorker>> workers;
  std::size_t next = 0;
  bool forwarded = false;
  try {
    // No more workers than cases: 8 jobs for 3 cases start 3. With no cases there are none, and
    // the loop below ends on its first pass.
    const std::size_t count = std::min<std::size_t>(batch_.jobs, to_run.size());
    for (; next < count; ++next) {
      const std::size_t index = to_run[next];
      // The constructor also sends the worker its first case; later ones go through start.
      workers.push_back(std::make_unique<BatchWorker>(
          batch_.command, index, batch_.runs[index].file, artifacts_of(index)));
    }
    while (true) {
      // Read once per pass, so all workers are treated alike within it.
      const bool stopping = stop_reason() != 0;
      if (stopping && !forwarded) {
        // The runs under way end as a stopped run does, outputs complete,
        // by the same signal (a closed standard output is only ours).
        const int signal = stop_reason() == SIGPIPE ? SIGTERM : stop_reason();
        for (const auto& w : workers) w->signal(signal);
        // Sent once only, although the loop keeps going until the cases under way have ended and
        // been recorded.
        forwarded = true;
      }
      bool busy = false;
      for (const auto& w : workers) {
        if (w->idle() && w->alive() && !stopping && next < to_run.size()) {
          const std::size_t index = to_run[next++];
          w->start(index, batch_.runs[index].file, artifacts_of(index));
        }
        // Still idle means there was nothing to give it. Closing its task pipe makes the worker
        // read end of file and return, and doing so again on a later pass is harmless.
        if (w->idle()) w->close_tasks();
        busy = busy || !w->idle();
      }
      if (!busy) break;
      // The list is rebuilt on each pass because streams close as workers end. The wait is limited
      // to 200 ms so that a stop arriving just before it is still noticed, and if the poll fails
      // revents stays 0 and nothing is read.
      std::vector<pollfd> fds;
      for (const auto& w : workers) {
        for (const int fd : w->fds()) fds.push_back({fd, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 200);
      for (const auto& w : workers) {
        // Saved first, because take clears the worker's current case when it reports that case
        // complete.
        const std::optional<std::size_t> index = w->current();
        for (const pollfd& p : fds) {
          // A worker ignores descriptors that are not its own, so the whole list can be offered to
          // each. take returns true only once the case's status is in, or the worker has ended,
          // and its streams are drained.
          if (p.revents == 0 || !w->take(p.fd) || !index) continue;
          results_[*index] = finish(*index, *w);
          done[*index] = true;
          print_line(results_[*index]);
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "veltor-sim: " << e.what() << "\n";
    // On return the workers are destroyed, which waits for each process, so they are told to stop
    // first. The caller then skips both the summary and the JUnit file.
    for (const auto& w : workers) w->signal(SIGTERM);
    return 1;
  }
  return 0;
}

int Batch::run() {
  std::vector<std::size_t> to_run;
  // Refused files are reported before any case starts; the rest are queued in the order given.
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
  if (const int status = dispatch(to_run, done); status != 0) return status;
  // One slot per Outcome, indexed by its value; a new outcome needs a larger array.
  std::size_t counts[5] = {};
  for (std::size_t i = 0; i < results_.size(); ++i) {
    // Cases that were queued but never finished have an empty result so far, and get their name
    // and reason here.
    if (batch_.runs[i].error.empty() && !done[i]) {
      CaseResult& r = results_[i];
      r.name = batch_.runs[i].name;
      r.classname = batch_.runs[i].folder;
      if (stop_reason() != 0) {
        r.outcome = Outcome::NotRun;
        r.reason = std::string("stopped by ") + stop_name(stop_reason()) + " before it began";
      } else {
        // Every worker ended before it.
        r.outcome = Outcome::Errored;
        r.type = "exit-status";
        r.reason = "not run: the batch's worker processes ended";
      }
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
  // Written after a stop as well, so the report covers the cases that did run. A failure to write
  // it takes precedence over the stop's own status.
  if (batch_.junit && write_junit() != 0) return 1;
  if (const int stop = stop_reason(); stop != 0) return exit_status_of_stop(stop);
  return count(Outcome::Failed) + count(Outcome::Errored) == 0 ? 0 : 1;
}

}  // namespace

int run_batch(const BatchRun& batch) {
  return Batch(batch).run();
}

}  // namespace sim
