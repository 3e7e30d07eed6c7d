/*
 * Gathers the bytes of frames on the line into line_, moves each finished line with its stamp to
 * buffer_, and writes that out once it holds 64 KiB or the run ends.
 */
#include "serial_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "board/scenario/path_motion.h"

namespace sim {

namespace {

constexpr std::size_t kFlushBytes = 1 << 16;

}  // namespace

SerialLog::SerialLog(int fd) : fd_(fd) {}

SerialLog::~SerialLog() {
  flush();
}

void SerialLog::on_uart(const board::UartFrame& e) {
  if (!e.on_line) return;
  const char c = static_cast<char>(e.data & 0xFF);
  if (c == '\n') {
    end_line(e.end);
  } else {
    line_ += c;
  }
}

void SerialLog::on_end(board::Ticks end) {
  if (!line_.empty()) end_line(end);
  flush();
}

void SerialLog::end_line(board::Ticks at) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", board::scenario::to_seconds(at));
  buffer_ += stamp;
  buffer_ += line_;
  buffer_ += '\n';
  line_.clear();
  if (buffer_.size() >= kFlushBytes) flush();
}

void SerialLog::flush() {
  std::size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    // A write may take only part of the buffer, so the loop resumes at done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Cleared after a failure too, so buffer_ does not keep growing once writing has stopped.
  buffer_.clear();
}

}  // namespace sim
