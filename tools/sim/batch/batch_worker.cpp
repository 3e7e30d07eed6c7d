#include "batch_worker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "board/output_path.h"
#include "board/scenario/scenario.h"
#include "simulation.h"
#include "stop_signals.h"

extern char** environ;

namespace sim {

namespace {

// A descriptor above those a worker is given (0 to 4), close on exec, so
// that no other worker holds it open.
// The signals that stop a run (see stop_signals.h).
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

int above_worker_fds(int fd) {
  if (fd > kStatusFd) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kStatusFd + 1);
  ::close(fd);
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  return {above_worker_fds(fds[0]), above_worker_fds(fds[1])};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there; false at the end of the stream (then closed).
bool read_some(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  close_fd(fd);
  return false;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One case in a child of the worker: a fresh power-on.
int run_case(const CaseOptions& options_for, const std::string& file,
             const std::string& artifacts) {
  std::fflush(stdout);
  std::cerr.flush();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // A case whose worker ends stops as a signalled run does.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(kStatusFd);
    int status = 1;
    try {
      status = run_simulation(options_for(file, artifacts));
    } catch (const board::scenario::ScenarioError& e) {
      std::cerr << "veltor-sim: " << e.what() << "\n";
      status = 2;
    } catch (const board::OutputError& e) {
      std::cerr << "veltor-sim: " << e.what() << "\n";
      status = 2;
    }
    std::cerr.flush();
    _exit(status);
  }
  int wait_status = 0;
  bool forwarded = false;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    // A stop that reached the worker alone (its dispatcher ended) reaches
    // its case too.
    if (!forwarded && stop_reason() != 0) {
      ::kill(child, stop_reason() == SIGPIPE ? SIGTERM : stop_reason());
      forwarded = true;
    }
  }
  return wait_status;
}

}  // namespace

int run_batch_worker(const CaseOptions& options_for) {
  // The stop handlers are in place (see main): a stop that came since the
  // start is taken now.
  const sigset_t stops = stop_signals();
  ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  // A worker whose dispatcher ends stops too.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::string pending;
  char buffer[4096];
  while (true) {
    // A task is two strings, each ended by a NUL.
    std::size_t first = pending.find('\0');
    std::size_t second = first == std::string::npos ? first : pending.find('\0', first + 1);
    if (second == std::string::npos) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const std::string file = pending.substr(0, first);
    const std::string artifacts = pending.substr(first + 1, second - first - 1);
    pending.erase(0, second + 1);
    const int wait_status = run_case(options_for, file, artifacts);
    if (!write_all(kStatusFd, std::to_string(wait_status) + "\n")) return 1;
  }
}

BatchWorker::BatchWorker(const std::vector<std::string>& args, std::size_t index,
                         const std::string& file, const std::string& artifacts) {
  static const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::string> text{self.string()};
  text.insert(text.end(), args.begin(), args.end());
  text.push_back(kWorkerOption);
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const Pipe tasks = make_pipe();
  task_fd_ = tasks.write;
  start(index, file, artifacts);
  const Pipe out_pipe = make_pipe();
  const Pipe err_pipe = make_pipe();
  const Pipe verdict_pipe = make_pipe();
  const Pipe status = make_pipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Each dup2 clears close-on-exec on its target.
  posix_spawn_file_actions_adddup2(&actions, tasks.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe.write, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, verdict_pipe.write, kVerdictFd);
  posix_spawn_file_actions_adddup2(&actions, status.write, kStatusFd);
  // A group of its own: a stop reaches the worker and its case together
  // (see Batch), and a terminal's ^C only the dispatcher.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  // A stop before the worker's handlers are in place waits for them
  // (run_batch_worker unblocks it), rather than ending the worker.
  const sigset_t stops = stop_signals();
  posix_spawnattr_setsigmask(&attributes, &stops);
  posix_spawnattr_setflags(&attributes,
                           static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK));
  const int failed =
      ::posix_spawn(&pid_, self.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (const int fd :
       {tasks.read, out_pipe.write, err_pipe.write, verdict_pipe.write, status.write})
    ::close(fd);
  out_fd_ = out_pipe.read;
  err_fd_ = err_pipe.read;
  verdict_fd_ = verdict_pipe.read;
  status_fd_ = status.read;
  for (const int fd : {out_fd_, err_fd_, verdict_fd_}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + self.string() + ": " + std::strerror(failed));
  }
}

BatchWorker::~BatchWorker() {
  for (int* fd : {&task_fd_, &out_fd_, &err_fd_, &verdict_fd_, &status_fd_}) close_fd(*fd);
  reap();
}

void BatchWorker::start(std::size_t index, const std::string& file, const std::string& artifacts) {
  std::string task = file;
  task += '\0';
  task += artifacts;
  task += '\0';
  out.clear();
  err.clear();
  verdict.clear();
  status_.clear();
  started = std::chrono::steady_clock::now();
  current_ = index;
  if (task_fd_ < 0 || !write_all(task_fd_, task))
    throw std::runtime_error("a batch worker ended before its scenarios");
}

void BatchWorker::close_tasks() {
  close_fd(task_fd_);
}

std::vector<int> BatchWorker::fds() const {
  std::vector<int> out_fds;
  for (const int fd : {out_fd_, err_fd_, verdict_fd_, status_fd_})
    if (fd >= 0) out_fds.push_back(fd);
  return out_fds;
}

void BatchWorker::drain_streams() {
  for (const auto& [fd, into] : {std::pair<int*, std::string*>{&out_fd_, &out},
                                 {&err_fd_, &err},
                                 {&verdict_fd_, &verdict}}) {
    while (*fd >= 0) {
      const std::size_t before = into->size();
      if (!read_some(*fd, *into) || into->size() == before) break;
    }
  }
}

bool BatchWorker::take(int fd) {
  if (fd == out_fd_) read_some(out_fd_, out);
  if (fd == err_fd_) read_some(err_fd_, err);
  if (fd == verdict_fd_) read_some(verdict_fd_, verdict);
  if (fd != status_fd_) return false;
  const bool open = read_some(status_fd_, status_);
  // A worker that ended (not yet reaped, so its group is still its own)
  // leaves no case of its running.
  if (!open) signal(SIGKILL);
  if (!current_) return false;
  const std::size_t end = status_.find('\n');
  if (end == std::string::npos && open) return false;
  // The case's writes came before its status: they are in the pipes.
  drain_streams();
  wait_status = end == std::string::npos ? -1 : std::stoi(status_.substr(0, end));
  current_.reset();
  return true;
}

void BatchWorker::signal(int signal) const {
  if (pid_ > 0) ::kill(-pid_, signal);
}

void BatchWorker::reap() {
  if (pid_ < 0) return;
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace sim
