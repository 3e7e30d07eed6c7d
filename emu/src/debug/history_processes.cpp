#include "debug/history_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace emu::history_processes {

namespace {

int data_write = -1;     // the running process's standard output, into the supervisor
int control_write = -1;  // messages to the supervisor
pid_t supervisor_pid = 0;
sem_t* synced = nullptr;
std::uint64_t* synced_stream = nullptr;
int* shutdown_flag = nullptr;

volatile std::sig_atomic_t pending_signal = 0;
extern "C" void note_signal(int number) {
  pending_signal = number;
}

// 0, or the error the write failed with (a closed standard output: EPIPE).
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The supervisor: relays the running history's standard output, each
// position of the stream once; ends with the running process's status.
class Supervisor {
 public:
  Supervisor(int data, int control, pid_t live) : data_(data), control_(control), live_(live) {}

  [[noreturn]] void run() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      action.sa_handler = note_signal;
      sigemptyset(&action.sa_mask);
      sigaction(s, &action, nullptr);
    }
    int status = 0;
    while (true) {
      pollfd fds[2] = {{control_, POLLIN, 0}, {data_, POLLIN, 0}};
      ::poll(fds, 2, 100);
      // Messages first: a Live message precedes the bytes of its process.
      take_messages();
      drain();
      if (pending_signal != 0) {
        ::kill(live_, pending_signal);
        pending_signal = 0;
      }
      if (reap(status)) break;
    }
    take_messages();
    drain();
    end_all();
    // Ended by the relay's close, for a failed write rather than a closed
    // standard output: said, and a failure, as a run without history has it.
    if (output_error_ != 0 && output_error_ != EPIPE && WIFEXITED(status) &&
        WEXITSTATUS(status) == 128 + SIGPIPE) {
      std::fprintf(stderr, "%s: standard output: %s\n", program_invocation_short_name,
                   std::strerror(output_error_));
      _exit(1);
    }
    if (WIFSIGNALED(status)) {
      std::signal(WTERMSIG(status), SIG_DFL);
      ::raise(WTERMSIG(status));
      _exit(128 + WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }

 private:
  void take_messages() {
    Message message;
    while (::read(control_, &message, sizeof message) == sizeof message) {
      drain();
      switch (message.kind) {
        case Message::Kind::Sync:
          *synced_stream = position_;
          sem_post(synced);
          break;
        case Message::Kind::Live:
          live_ = message.pid;
          position_ = message.stream;
          break;
        case Message::Kind::NewHistory:
          // The history from here on is new: its bytes are written even
          // where the old one's already were.
          furthest_ = position_;
          break;
      }
    }
  }

  void drain() {
    char buffer[1 << 14];
    while (data_ >= 0) {
      const ssize_t n = ::read(data_, buffer, sizeof buffer);
      if (n <= 0) return;
      const std::uint64_t end = position_ + static_cast<std::uint64_t>(n);
      if (end > furthest_) {
        const std::uint64_t skip = furthest_ > position_ ? furthest_ - position_ : 0;
        output_error_ = write_all(STDOUT_FILENO, buffer + skip, static_cast<std::size_t>(n) - skip);
        if (output_error_ != 0) {
          close_relay();
          return;
        }
        furthest_ = end;
      }
      position_ = end;
    }
  }

  // Standard output failed (closed): so does the relay. The running
  // process's next write then fails as its own standard output would, and
  // the run ends as a run without history ends on a closed standard output.
  void close_relay() {
    ::close(data_);
    data_ = -1;
  }

  // True once the running process has ended, with its status.
  bool reap(int& status) {
    while (true) {
      int child_status = 0;
      const pid_t pid = ::waitpid(-1, &child_status, WNOHANG);
      if (pid <= 0) return false;
      take_messages();
      if (pid == live_) {
        status = child_status;
        return true;
      }
    }
  }

  // Every snapshot ends (each looks for the supervisor and goes when it is
  // gone, or at once when killed).
  static void end_all() {
    __atomic_store_n(shutdown_flag, 1, __ATOMIC_SEQ_CST);
    while (true) {
      const pid_t pid = ::waitpid(-1, nullptr, 0);
      if (pid < 0 && errno == EINTR) continue;
      if (pid < 0) return;
    }
  }

  int data_;
  int control_;
  pid_t live_;
  std::uint64_t position_ = 0;
  std::uint64_t furthest_ = 0;
  int output_error_ = 0;  // standard output's write failed with it
};

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

bool split_done() {
  return supervisor_pid != 0;
}

pid_t supervisor() {
  return supervisor_pid;
}

void split(void* synced_semaphore, std::uint64_t* stream, int* shutdown) {
  synced = static_cast<sem_t*>(synced_semaphore);
  synced_stream = stream;
  shutdown_flag = shutdown;
  int data[2];
  int control[2];
  if (::pipe2(data, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot keep history: no pipe");
  }
  // Orphaned snapshots come to the supervisor, which waits for them all.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::fflush(stdout);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot keep history: no fork");
  if (child > 0) {
    ::close(data[1]);
    ::close(control[1]);
    set_nonblocking(data[0]);
    set_nonblocking(control[0]);
    Supervisor(data[0], control[0], child).run();
  }
  ::close(data[0]);
  ::close(control[0]);
  supervisor_pid = parent;
  data_write = data[1];
  control_write = control[1];
  ::dup2(data_write, STDOUT_FILENO);
}

void tell(const Message& message) {
  if (control_write < 0) return;
  std::fflush(stdout);
  write_all(control_write, reinterpret_cast<const char*>(&message), sizeof message);
  if (message.kind == Message::Kind::Sync) {
    while (sem_wait(synced) != 0 && errno == EINTR) {
    }
  }
}

int writable_files(OpenFile* out, int max) {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= STDERR_FILENO || fd == own || count == max) continue;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        (flags & O_ACCMODE) == O_RDONLY) {
      continue;
    }
    out[count++] = {fd, static_cast<std::int64_t>(::lseek(fd, 0, SEEK_CUR))};
  }
  ::closedir(dir);
  return count;
}

void rewind_files(const OpenFile* files, int count) {
  for (int n = 0; n < count; ++n) {
    if (::ftruncate(files[n].fd, files[n].offset) != 0) continue;
    ::lseek(files[n].fd, files[n].offset, SEEK_SET);
  }
}

void silence(const OpenFile* files, int count) {
  const int nowhere = ::memfd_create("veltor-history-scan", MFD_CLOEXEC);
  if (nowhere < 0) return;
  ::dup2(nowhere, STDOUT_FILENO);
  for (int n = 0; n < count; ++n) ::dup2(nowhere, files[n].fd);
  ::close(nowhere);
}

std::uint64_t private_kilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  std::uint64_t total = 0;
  while (in >> key) {
    std::uint64_t kb = 0;
    if (key == "Private_Dirty:" || key == "Private_Clean:") {
      in >> kb;
      total += kb;
    }
    in.ignore(1 << 10, '\n');
  }
  return total;
}

}  // namespace emu::history_processes
