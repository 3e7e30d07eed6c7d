// The board's serial line as lines stamped with board time, "t_s line": t_s
// in seconds (6 decimals) when the last frame of the line feed left the
// pin, the line without its line feed. A last line without one is stamped
// at the end of the run. A run of many keeps this as each scenario's serial
// log (see batch/batch_run.h).
#pragma once

#include <string>

#include "board/trace.h"

namespace sim {

class SerialLog : public board::TraceSink {
 public:
  // Writes into `fd`, which stays open; a failed write stops the log, not
  // the run.
  explicit SerialLog(int fd);
  ~SerialLog() override;
  SerialLog(const SerialLog&) = delete;
  SerialLog& operator=(const SerialLog&) = delete;

  void on_uart(const board::UartFrame& e) override;
  void on_end(board::Ticks end) override;

 private:
  void end_line(board::Ticks at);
  void flush();

  int fd_;
  bool failed_ = false;
  std::string line_;
  std::string buffer_;
};

}  // namespace sim
