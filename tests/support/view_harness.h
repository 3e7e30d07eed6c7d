// Helpers for veltor-view's end-to-end tests: the programs' paths in the
// build tree, a scratch directory, a pseudo-terminal pair behind a known
// path, and a child process with its output captured.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace view_harness {

namespace fs = std::filesystem;

// The build tree's top: veltor_tests lives in <build>/tests/.
inline fs::path build_dir() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// The veltor-view program of this build.
inline fs::path view_program() {
  return build_dir() / "veltor-view";
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "veltor-view-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A pseudo-terminal, in raw mode unless `raw` is false; its slave is
// reachable through `link`.
class PtyPair {
 public:
  explicit PtyPair(const fs::path& link, bool raw = true) : link_(link) {
    termios raw_mode{};
    cfmakeraw(&raw_mode);
    char name[128];
    if (::openpty(&master_, &slave_, name, raw ? &raw_mode : nullptr, nullptr) == 0) {
      // Children must not hold the board's end open.
      ::fcntl(master_, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
      fs::create_symlink(name, link);
    }
  }
  ~PtyPair() {
    close_master();
    if (slave_ >= 0) ::close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  // The test's own descriptor of the slave side, -1 once closed.
  int slave() const { return slave_; }
  // Our own slave descriptor keeps the terminal from hanging up before the
  // reader opens it; drop it once the reader holds its own.
  void close_slave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }
  void write_all(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  // The slave side hangs up at once and drops what it has not read yet, so
  // callers close the master only after the reader has taken everything.
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  fs::path link_;
  int master_ = -1;
  int slave_ = -1;
};

// A child's standard streams: by default stdin from /dev/null, stdout and
// stderr into the files given; kClosed starts it with the stream closed, a
// descriptor of the test's takes its place.
constexpr int kClosed = -2;
struct Streams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// A child process with its standard streams as `streams` says.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
        Streams streams = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // All opened before any is closed, so none takes another's number.
      const auto target = [](int given, const char* path, int flags) {
        if (given == kClosed) return -1;
        return given >= 0 ? given : ::open(path, flags, 0644);
      };
      const int fds[] = {target(streams.in, "/dev/null", O_RDONLY),
                         target(streams.out, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC),
                         target(streams.err, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC)};
      for (int fd = 0; fd < 3; ++fd) {
        if (fds[fd] >= 0) {
          ::dup2(fds[fd], fd);
        } else {
          ::close(fd);
        }
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int sig) const { ::kill(pid_, sig); }
  // Exit status, or -1 if it did not end within `limit` (then killed) or died
  // by a signal.
  int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Polls `ready` every 10 ms for at most `limit`.
template <typename Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

}  // namespace view_harness
