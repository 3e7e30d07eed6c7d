#include "serial_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "stop_signals.h"

namespace sim {

namespace {
constexpr std::size_t kBufferBytes = 1 << 16;

bool is_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

SerialOutput::SerialOutput(int fd, bool realtime, bool drop_when_full)
    : fd_(fd),
      realtime_(realtime),
      drop_when_full_(drop_when_full),
      line_flush_(!is_regular_file(fd)),
      wall_start_(std::chrono::steady_clock::now()) {
  buffer_.reserve(kBufferBytes);
}

SerialOutput::~SerialOutput() {
  flush();
}

void SerialOutput::on_uart(const board::UartFrame& e) {
  if (!e.on_line) return;
  ++bytes_;
  if (reader_gone_) return;
  buffer_.push_back(static_cast<char>(e.data & 0xFF));
  if (realtime_) {
    // The byte is on the far side of the line once its frame has ended.
    const auto due = wall_start_ + std::chrono::nanoseconds(e.end * 1000 / 72);
    std::this_thread::sleep_until(due);
    flush();
  } else if (buffer_.size() >= kBufferBytes || (line_flush_ && buffer_.back() == '\n')) {
    flush();
  }
}

void SerialOutput::on_end(board::Ticks) {
  flush();
}

bool SerialOutput::flush() {
  std::size_t done = 0;
  while (done < buffer_.size() && !reader_gone_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (drop_when_full_ && n < 0 && (errno == EAGAIN || errno == EIO)) {
      // A terminal nobody reads (or nobody has opened): like a real line,
      // the bytes are gone.
      dropped_ += buffer_.size() - done;
      break;
    } else {
      reader_gone_ = true;
      write_error_ = n < 0 ? errno : EIO;
      request_stop(SIGPIPE);
    }
  }
  buffer_.clear();
  return !reader_gone_;
}

Pty::Pty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    if (master_ >= 0) ::close(master_);
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  const char* name = ::ptsname(master_);
  path_ = name != nullptr ? name : "";
  termios tio{};
  if (::tcgetattr(master_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    ::tcsetattr(master_, TCSANOW, &tio);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

bool Pty::drain(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // A reader that has closed the slave leaves the master hung up: nobody
  // will take the rest.
  pollfd master{master_, POLLIN, 0};
  if (::poll(&master, 1, 0) == 1 && (master.revents & POLLHUP) != 0) return false;
  const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) return false;
  constexpr auto kStep = std::chrono::milliseconds(10);
  // A reader on a loaded machine may pause for a while; give it time.
  constexpr auto kStalled = std::chrono::milliseconds(3000);
  const auto deadline = Clock::now() + limit;
  auto progress_at = Clock::now();
  int previous = -1;
  int empty_checks = 0;
  bool empty = false;
  // Bytes just written pass the kernel's flip buffer before they reach the
  // queue FIONREAD counts, so an empty queue counts once it is seen twice.
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(kStep);
    int unread = 0;
    if (::ioctl(slave, FIONREAD, &unread) != 0) break;
    if (unread == 0) {
      if (++empty_checks == 2) {
        empty = true;
        break;
      }
      continue;
    }
    empty_checks = 0;
    if (unread != previous) {
      previous = unread;
      progress_at = Clock::now();
    } else if (Clock::now() - progress_at > kStalled) {
      break;
    }
  }
  ::close(slave);
  return empty;
}

Pty::~Pty() {
  if (master_ >= 0) ::close(master_);
}

}  // namespace sim
