// How veltor-view takes a terminal it reads, a serial port or a virtual
// board's pseudo-terminal: never its own controlling terminal; never one
// that another veltor-view reads (an advisory lock, as terminal programs
// take); stale input dropped, so the session starts with current bytes; and
// the terminal's modes given back when it lets go, since it reads raw.
#pragma once

#include <termios.h>

#include <string>

namespace veltor::view {

class TerminalClaim {
 public:
  // Opens `path` for reading (non-blocking, never as controlling terminal).
  // Throws OpenError: cannot open, own terminal, or port busy.
  explicit TerminalClaim(const std::string& path);
  // Puts the saved modes back, then closes.
  ~TerminalClaim();
  TerminalClaim(const TerminalClaim&) = delete;
  TerminalClaim& operator=(const TerminalClaim&) = delete;

  int fd() const { return fd_; }
  // Raw 8-bit input, receiver on, modem lines ignored.
  void make_raw() const;
  // Drops what the terminal received before now.
  void drop_input() const;

 private:
  int fd_ = -1;
  bool saved_ = false;
  termios modes_{};
};

}  // namespace veltor::view
