#include "serial_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "stop_signals.h"

namespace sim {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

bool is_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// How far the line may fall behind the wall clock before it stops owing
// the difference.
constexpr auto kMostBehind = std::chrono::milliseconds(50);

}  // namespace

SerialOutput::SerialOutput(int fd, bool realtime)
    : fd_(fd),
      realtime_(realtime),
      line_flush_(!is_regular_file(fd)),
      wall_start_(std::chrono::steady_clock::now()) {
  buffer_.reserve(kBufferBytes);
}

SerialOutput::SerialOutput(PtyLine& pty)
    : pty_(&pty),
      realtime_(true),
      line_flush_(true),
      wall_start_(std::chrono::steady_clock::now()) {
  buffer_.reserve(kBufferBytes);
}

SerialOutput::~SerialOutput() {
  flush();
}

void SerialOutput::on_uart(const board::UartFrame& e) {
  if (!e.on_line) return;
  buffer_.push_back(static_cast<char>(e.data & 0xFF));
  if (realtime_) {
    // The byte is on the far side of the line once its frame has ended.
    auto due = wall_start_ + std::chrono::nanoseconds(e.end * 1000 / 72);
    // Wall time in which the board stood still (a core halted in a
    // debugger, the wait for its client) is not owed: the line resumes at
    // its pace rather than catching up in a burst.
    const auto now = std::chrono::steady_clock::now();
    if (now - due > kMostBehind) {
      wall_start_ += now - due;
      due = now;
    }
    std::this_thread::sleep_until(due);
    flush();
  } else if (buffer_.size() >= kBufferBytes || (line_flush_ && buffer_.back() == '\n')) {
    flush();
  }
}

void SerialOutput::on_end(board::Ticks) {
  flush();
}

void SerialOutput::flush() {
  if (buffer_.empty()) return;
  if (pty_ != nullptr) {
    pty_->offer(buffer_.data(), buffer_.size());
    buffer_.clear();
    return;
  }
  account_.produced += buffer_.size();
  std::size_t done = 0;
  while (done < buffer_.size() && write_error_ == 0) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      write_error_ = n < 0 ? errno : EIO;
      request_stop(SIGPIPE);
    }
  }
  account_.delivered += done;
  account_.lost_no_reader += buffer_.size() - done;
  buffer_.clear();
}

void SerialOutput::finish() {
  flush();
  if (pty_ != nullptr) pty_->finish();
}

SerialAccount SerialOutput::account() const {
  return pty_ != nullptr ? pty_->account() : account_;
}

}  // namespace sim
