// The board's serial line, byte for byte: the frames that left on PA9 go to
// a file descriptor (standard output or a pseudo-terminal), optionally at
// the line's real-time pace (each byte once the wall clock reaches the end
// of its frame in virtual time). Into a pipe or terminal each line goes out
// as it ends, so a reader that leaves (`| head`) is noticed at once; a
// failed write asks the run to stop (see stop_signals.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "board/trace.h"

namespace sim {

class SerialOutput : public board::TraceSink {
 public:
  SerialOutput(int fd, bool realtime, bool drop_when_full);
  ~SerialOutput() override;
  SerialOutput(const SerialOutput&) = delete;
  SerialOutput& operator=(const SerialOutput&) = delete;

  void on_uart(const board::UartFrame& e) override;
  void on_end(board::Ticks end) override;

  // Writes what is buffered; false once the reader went away.
  bool flush();
  bool reader_gone() const { return reader_gone_; }
  // errno of the write that failed (EPIPE: the reader closed), or 0.
  int write_error() const { return write_error_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  int fd_;
  bool realtime_;
  bool drop_when_full_;
  bool line_flush_;  // not a regular file: each line goes out as it ends
  bool reader_gone_ = false;
  int write_error_ = 0;
  std::chrono::steady_clock::time_point wall_start_;
  std::vector<char> buffer_;
  std::uint64_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
};

// A pseudo-terminal in raw mode, the slave side for serial terminals.
//
// Closing the master hangs the slave up, and the kernel then discards what
// the reader has not read yet, so drain() waits for the reader first. On a
// pty neither tcdrain() nor TIOCOUTQ on the master sees those bytes (both
// report an empty queue at once); the unread bytes are the slave's input
// queue, which FIONREAD on a descriptor of the slave counts.
class Pty {
 public:
  Pty();  // throws std::runtime_error
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int fd() const { return master_; }
  const std::string& path() const { return path_; }

  // Waits (wall time, at most `limit`) until the reader has taken every byte
  // written so far. Returns at once when a reader came and went (the master
  // reports a hang-up), and gives up when the queue stops shrinking for a
  // second (nobody is reading). True when the queue is empty.
  bool drain(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace sim
