/*
 * Runs firmware on a new board in a forked child, so that its changes to globals and its crashes
 * do not reach the caller. The child records the trace and sends it through a pipe, followed by
 * status, error length and error text; the parent must read them in that same order. Errors in the
 * child come back as text in RunOutcome and are not rethrown.
 */
#include "board/fresh_process_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "board/active_board.h"
#include "board/power_off.h"

namespace board {

namespace {

// What the child sends after its trace: 0 returned, 1 powered off, 2 error.
[[noreturn]] void run_child(int fd, const BoardConfig& config,
                            const std::function<void(Board&)>& setup,
                            const std::function<void()>& firmware) {
  int status = 0;
  std::string error;
  // Outside the try, so that what was recorded before an error is still sent.
  RecordedTrace recorded;
  try {
    Board board(config);
    board.trace().attach(recorded);
    if (setup) setup(board);
    set_active_board(&board);
    try {
      firmware();
    } catch (const PowerOff&) {
      status = 1;
    }
    set_active_board(nullptr);
    board.trace().end(board.clock().now());
  } catch (const std::exception& e) {
    status = 2;
    error = e.what();
  }
  try {
    recorded.write_to(fd);
    const std::uint64_t size = error.size();
    if (::write(fd, &status, sizeof status) != sizeof status ||
        ::write(fd, &size, sizeof size) != sizeof size ||
        ::write(fd, error.data(), error.size()) != static_cast<ssize_t>(error.size())) {
      _exit(3);
    }
  } catch (...) {
    _exit(3);
  }
  ::close(fd);
  // _exit() skips the exit handlers and stdio buffers inherited from the parent.
  _exit(0);
}

}  // namespace

RunOutcome run_in_fresh_process(const BoardConfig& config, const std::function<void(Board&)>& setup,
                                const std::function<void()>& firmware) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("cannot create a pipe for the run");
  // Output still buffered at the fork would be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot fork a process for the run");
  if (child == 0) {
    ::close(fds[0]);
    run_child(fds[1], config, setup, firmware);
  }
  ::close(fds[1]);
  RunOutcome outcome;
  try {
    // Read before waitpid(): a trace larger than the pipe's buffer blocks the child until it is
    // read, so waiting first would hang both.
    outcome.trace = RecordedTrace::read_from(fds[0]);
    int status = 0;
    std::uint64_t size = 0;
    if (::read(fds[0], &status, sizeof status) != sizeof status ||
        ::read(fds[0], &size, sizeof size) != sizeof size) {
      throw std::runtime_error("run ended without a status");
    }
    std::string error(size, '\0');
    std::size_t got = 0;
    // One read() may return only part of the text.
    while (got < size) {
      const ssize_t n = ::read(fds[0], error.data() + got, size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    outcome.powered_off = status == 1;
    outcome.error = error;
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  ::close(fds[0]);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  // A signal replaces any read error, being its likely cause; an exit status is reported only when
  // there is no error text yet.
  if (WIFSIGNALED(wait_status)) {
    outcome.error = "run died of signal " + std::to_string(WTERMSIG(wait_status));
  } else if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0 && outcome.error.empty()) {
    outcome.error = "run exited with status " + std::to_string(WEXITSTATUS(wait_status));
  }
  return outcome;
}

}  // namespace board
