// The board's serial line, byte for byte: the frames that left on PA9 go to
// standard output (or any descriptor) or to a pseudo-terminal (PtyLine),
// optionally at the line's real-time pace (each byte once the wall clock
// reaches the end of its frame in virtual time). Into a pipe or terminal
// each line goes out as it ends, so a reader that leaves (`| head`) is
// noticed at once; a failed write asks the run to stop (see
// stop_signals.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "board/trace.h"
#include "pty_line.h"
#include "serial_account.h"

namespace sim {

class SerialOutput : public board::TraceSink {
 public:
  SerialOutput(int fd, bool realtime);
  // On the terminal, always at the real-time pace.
  explicit SerialOutput(PtyLine& pty);
  ~SerialOutput() override;
  SerialOutput(const SerialOutput&) = delete;
  SerialOutput& operator=(const SerialOutput&) = delete;

  void on_uart(const board::UartFrame& e) override;
  void on_end(board::Ticks end) override;

  // Writes what is buffered, and on a terminal waits for its reader to
  // take what is queued (see PtyLine::finish).
  void finish();
  // errno of the write that failed (EPIPE: the reader closed), or 0.
  int write_error() const { return write_error_; }
  SerialAccount account() const;

 private:
  void flush();

  int fd_ = -1;
  PtyLine* pty_ = nullptr;
  bool realtime_;
  bool line_flush_;  // not a regular file: each line goes out as it ends
  int write_error_ = 0;
  std::chrono::steady_clock::time_point wall_start_;
  std::vector<char> buffer_;
  SerialAccount account_;  // for a descriptor; a terminal keeps its own
};

}  // namespace sim
