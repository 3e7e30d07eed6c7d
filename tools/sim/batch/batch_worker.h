// The processes that run a batch's scenarios. A worker is this program
// started again (posix_spawn, in a process group of its own) with the
// batch's command line and --batch-worker; it reads scenarios to run from
// standard input and runs each in a child it forks, so every scenario is a
// fresh power-on (the firmware's statics at their start values) while the
// cost of starting a program is paid once per worker, and each fork copies
// a small process, in parallel across the workers.
//
// Between the dispatcher and a worker:
//   standard input  tasks, "FILE\0ARTIFACTS\0" (ARTIFACTS "" for none);
//   standard output the case's serial lines stamped with board time;
//   standard error  the case's messages;
//   descriptor 3    the case's verdict (see steps/verdict.h);
//   descriptor 4    "WAIT_STATUS\n" once the case's child has ended (its
//                   writes on the other streams came before).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim_options.h"

namespace sim {

constexpr const char* kWorkerOption = "--batch-worker";
constexpr int kVerdictFd = 3;
constexpr int kStatusFd = 4;

// The options of one case: its file, and its folder of artefacts ("" for
// none). Throws what parsing the file throws.
using CaseOptions =
    std::function<SimOptions(const std::string& file, const std::string& artifacts)>;

// The worker's side: runs tasks until standard input ends; returns its
// exit status.
int run_batch_worker(const CaseOptions& options_for);

// The dispatcher's side of one worker.
class BatchWorker {
 public:
  // Starts this program's file with `args` (after its name), its first
  // case given before it starts (so that a worker that exists has a case
  // under way); throws std::runtime_error when it cannot.
  BatchWorker(const std::vector<std::string>& args, std::size_t index, const std::string& file,
              const std::string& artifacts);
  ~BatchWorker();
  BatchWorker(const BatchWorker&) = delete;
  BatchWorker& operator=(const BatchWorker&) = delete;

  // Sends `signal` to the worker and its case (its process group).
  void signal(int signal) const;
  bool idle() const { return !current_; }
  // False once the worker has ended (it takes no more cases).
  bool alive() const { return status_fd_ >= 0; }
  std::optional<std::size_t> current() const { return current_; }
  // Sends the case; throws std::runtime_error when the worker is gone.
  void start(std::size_t index, const std::string& file, const std::string& artifacts);
  // No more cases: the worker ends once its current one has.
  void close_tasks();
  // Its streams to poll.
  std::vector<int> fds() const;
  // Reads what `fd` has; true when the current case has ended (or the
  // worker is gone), its streams read to the end.
  bool take(int fd);

  // What the case that ended left.
  int wait_status = 0;
  std::string out, err, verdict;
  std::chrono::steady_clock::time_point started;

  // Waits for the worker to exit (after close_tasks).
  void reap();

 private:
  void drain_streams();

  pid_t pid_ = -1;
  int task_fd_ = -1;
  int out_fd_ = -1, err_fd_ = -1, verdict_fd_ = -1, status_fd_ = -1;
  std::string status_;
  std::optional<std::size_t> current_;
};

}  // namespace sim
