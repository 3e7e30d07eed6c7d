// The board's serial line on a pseudo-terminal, behaving like a real line:
// bytes sent while no reader has the terminal open are gone, a reader that
// falls behind loses what does not fit its queue, and a reader that opens
// the terminal starts with current data, never with bytes queued for an
// earlier one. Every byte is accounted for (SerialAccount).
//
// The simulator keeps a descriptor of the terminal's own side open, so
// that the kernel never discards queued bytes behind its back and FIONREAD
// tells how many wait for the reader; readers are told apart from it by
// watching the terminal's opens and closes (inotify). The queue is kept
// below the line discipline's 4 KiB buffer, where FIONREAD counts every
// queued byte.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "serial_account.h"

namespace sim {

class PtyLine {
 public:
  // Throws std::runtime_error. With `link`, a symbolic link to the
  // terminal is made there (replacing an older link; see pty_link_place.h),
  // removed at the end.
  explicit PtyLine(std::optional<std::filesystem::path> link = std::nullopt);
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& path() const { return path_; }

  // The next bytes on the line: written when a reader has the terminal
  // open and room in its queue, counted as lost otherwise.
  void offer(const char* data, std::size_t size);

  // The end of the run: waits while the reader takes what is queued (at
  // most `limit`, and only while it makes progress, or until another stop
  // is asked for); what is left counts as lost.
  void finish(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

  const SerialAccount& account() const { return account_; }

 private:
  void watch_readers();
  std::size_t queued() const;
  // Empties the reader's queue and returns how many bytes it held.
  std::uint64_t discard_queue();

  int master_ = -1;
  int own_ = -1;    // our descriptor of the terminal side
  int watch_ = -1;  // inotify: the terminal's opens and closes
  std::string path_;
  std::optional<std::filesystem::path> link_;
  int readers_ = 0;
  std::uint64_t written_ = 0;
  SerialAccount account_;
  bool finished_ = false;
};

}  // namespace sim
