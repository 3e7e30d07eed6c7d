/*
 * Runs the program's own executable again as a child process and collects what it writes through
 * three pipes. spawn_case returns a CaseProcess holding the pipes' read ends, and the caller
 * passes each of them to drain until streams_open() turns false. Nothing here waits for the child,
 * so its pid stays the caller's to reap.
 */
#include "case_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace sim {

namespace {

// A pipe whose ends are above the descriptors the child is given (0 to 3),
// and close on exec, so that no other child holds them open.
struct Pipe {
  int read = -1;
  int write = -1;
};

// A pipe end that was itself 1, 2 or 3 could be overwritten by an earlier dup2 in the child before
// its own turn came. An fd of 3, for example, is duplicated to 4 or higher and the low one closed.
int above_child_fds(int fd) {
  if (fd > kVerdictFd) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kVerdictFd + 1);
  ::close(fd);
  return moved;
}

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  return {above_child_fds(fds[0]), above_child_fds(fds[1])};
}

void close_both(Pipe& p) {
  if (p.read >= 0) ::close(p.read);
  if (p.write >= 0) ::close(p.write);
}

}  // namespace

CaseProcess spawn_case(const std::vector<std::string>& args, std::size_t index) {
  static const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::string> text{self.string()};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `text`, which must stay unchanged until the spawn has
  // returned.
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);

  Pipe out = make_pipe();
  Pipe err = make_pipe();
  Pipe verdict = make_pipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Each dup2 clears close-on-exec on its target.
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, verdict.write, kVerdictFd);
  CaseProcess child;
  child.index = index;
  child.started = std::chrono::steady_clock::now();
  // posix_spawn returns the error number itself, so the message below is made from `failed` and
  // not from errno.
  const int failed =
      ::posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write ends go as well: while one stayed open, drain would never see the end of
  // that stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out.write);
  ::close(err.write);
  ::close(verdict.write);
  if (failed != 0) {
    // Already closed above; -1 makes close_both skip them.
    out.write = err.write = verdict.write = -1;
    close_both(out);
    close_both(err);
    close_both(verdict);
    throw std::runtime_error("cannot start " + self.string() + ": " + std::strerror(failed));
  }
  child.out_fd = out.read;
  child.err_fd = err.read;
  child.verdict_fd = verdict.read;
  return child;
}

// Does one read of at most 65536 bytes per call. The pipes are blocking, so a call with nothing to
// read waits. An interrupted read leaves `fd` open for another call, while end of file or another
// error closes it and sets it to -1, which streams_open() tests.
void drain(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  ::close(fd);
  fd = -1;
}

}  // namespace sim
