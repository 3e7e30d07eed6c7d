// The board's serial line on a pseudo-terminal, behaving like a real line:
// bytes sent while no reader has the terminal open are gone, a reader that
// falls behind loses what does not fit its queue, and a reader that opens
// the terminal starts with current data, never with bytes queued for an
// earlier one. Every byte is accounted for (SerialAccount).
//
// Whether a reader has the terminal open is asked of the kernel each time:
// the master side reports a hang-up exactly while no descriptor of the
// terminal side is open, and the simulator holds none between its own
// short looks at the queue (FIONREAD through a descriptor of the terminal
// side taken from the master, TIOCGPTPEER). The terminal's opens and
// closes (inotify) only tell that a reader may have been replaced between
// two looks; they are never counted, as the kernel merges repeated ones.
// The kernel keeps queued bytes while no descriptor is open. The queue is
// kept below the line discipline's 4 KiB buffer, where FIONREAD counts
// every queued byte.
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

  // While a debugger goes back and forth (reverse execution), the processes
  // that run the board in turn share the line: bytes already offered are
  // not offered again by a replay. After a debugger write in the past the
  // line is written again from where the running process stands.
  static void history_restarts();

 private:
  void watch_readers();
  // Whether a descriptor of the terminal side is open (none of ours is).
  bool reader_present() const;
  // Drains the open and close events seen since the last look: true when
  // a close was followed by an open (a reader may have been replaced; a
  // reader opening a second descriptor and closing one is not).
  bool take_events();
  std::size_t queued();
  // Empties the reader's queue and returns how many bytes it held.
  std::uint64_t discard_queue();

  int master_ = -1;
  int watch_ = -1;  // inotify: the terminal's opens and closes
  std::string path_;
  std::optional<std::filesystem::path> link_;
  bool reader_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t offered_ = 0;  // this process's place on the line
  std::uint64_t* furthest_;    // the furthest any process of the run offered (shared)
  SerialAccount account_;
  bool finished_ = false;
};

}  // namespace sim
