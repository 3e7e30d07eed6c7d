#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "stop_signals.h"

namespace sim {

namespace {

// Below the line discipline's 4096-byte read buffer, with room for what is
// written while the kernel moves bytes into it.
constexpr std::size_t kMaxQueued = 3584;

constexpr auto kStep = std::chrono::milliseconds(10);
// A reader on a loaded machine may pause for a while; give it time.
constexpr auto kStalled = std::chrono::milliseconds(3000);

// A descriptor of the terminal side, taken from the master for one look at
// the queue and closed again; its user drains the open and close events it
// made, so that they are not taken for a reader's.
class TerminalSide {
 public:
  explicit TerminalSide(int master)
      : fd_(::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~TerminalSide() {
    if (fd_ >= 0) ::close(fd_);
  }
  TerminalSide(const TerminalSide&) = delete;
  TerminalSide& operator=(const TerminalSide&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

namespace {
PtyLine* current_line = nullptr;  // the run's line, for history_restarts()
}  // namespace

void PtyLine::history_restarts() {
  if (current_line != nullptr) *current_line->furthest_ = current_line->offered_;
}

PtyLine::PtyLine(std::optional<std::filesystem::path> link) : link_(std::move(link)) {
  // Shared with the processes forked from this one (the history's).
  void* shared = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("cannot map memory for the pseudo-terminal");
  furthest_ = static_cast<std::uint64_t*>(shared);
  *furthest_ = 0;
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    if (master_ >= 0) ::close(master_);
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  const char* name = ::ptsname(master_);
  path_ = name != nullptr ? name : "";
  // A new pair reports the hang-up only once its terminal side has been
  // opened and closed: once here, before any reader can come.
  const bool opened = TerminalSide(master_).fd() >= 0;
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (!opened || watch_ < 0 || ::inotify_add_watch(watch_, path_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    if (watch_ >= 0) ::close(watch_);
    ::close(master_);
    throw std::runtime_error("cannot watch the pseudo-terminal " + path_);
  }
  termios tio{};
  if (::tcgetattr(master_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    ::tcsetattr(master_, TCSANOW, &tio);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (link_) {
    // Made beside its name and renamed over it, so an older link (a run
    // that was killed) is replaced in one step.
    std::filesystem::path temporary = *link_;
    temporary += ".partial-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(path_.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link_->c_str()) != 0) {
      ::unlink(temporary.c_str());
      link_.reset();
      throw std::runtime_error("cannot make the link " + temporary.parent_path().string());
    }
  }
  current_line = this;
}

PtyLine::~PtyLine() {
  if (current_line == this) current_line = nullptr;
  ::munmap(furthest_, sizeof(std::uint64_t));
  if (link_) {
    std::error_code error;
    // Only our own link: another run may have taken the name since.
    if (std::filesystem::read_symlink(*link_, error) == path_) ::unlink(link_->c_str());
  }
  ::close(watch_);
  ::close(master_);
}

bool PtyLine::reader_present() const {
  pollfd p{master_, 0, 0};
  return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

bool PtyLine::take_events() {
  bool closed = false;
  bool reopened = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch_, buffer, sizeof buffer);
    if (n <= 0) return reopened;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Lost events (an overflow) may have been a close and an open.
      reopened = reopened || (event->mask & IN_Q_OVERFLOW) != 0 ||
                 (closed && (event->mask & IN_OPEN) != 0);
      closed = closed || (event->mask & IN_CLOSE) != 0;
    }
  }
}

void PtyLine::watch_readers() {
  const bool reopened = take_events();
  const bool present = reader_present();
  // A reader starts with current data: what the queue holds was meant for
  // an earlier one, or was left unread by one that went; a close and then
  // an open between two looks may have replaced the reader.
  if (present != reader_ || (present && reopened)) {
    account_.lost_left_unread += discard_queue();
  }
  reader_ = present;
}

std::size_t PtyLine::queued() {
  int unread = 0;
  bool counted = false;
  {
    const TerminalSide side(master_);
    counted = side.fd() >= 0 && ::ioctl(side.fd(), FIONREAD, &unread) == 0 && unread >= 0;
  }
  static_cast<void>(take_events());  // those of this look
  return counted ? static_cast<std::size_t>(unread) : 0;
}

std::uint64_t PtyLine::discard_queue() {
  // Bytes just written reach the counted queue a moment later; with nobody
  // reading, the count settles once it reads the same twice.
  std::size_t count = queued();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::size_t again = queued();
    if (again == count) break;
    count = again;
  }
  {
    const TerminalSide side(master_);
    if (side.fd() >= 0) ::tcflush(side.fd(), TCIFLUSH);
  }
  static_cast<void>(take_events());  // those of our own looks
  return std::min<std::uint64_t>(
      count, written_ - account_.lost_left_unread - account_.lost_unread_at_end);
}

void PtyLine::offer(const char* data, std::size_t size) {
  account_.produced += size;
  // A replay's bytes up to where the line had come were offered before.
  const std::uint64_t start = offered_;
  offered_ += size;
  const std::size_t again =
      *furthest_ > start
          ? static_cast<std::size_t>(std::min<std::uint64_t>(size, *furthest_ - start))
          : 0;
  *furthest_ = std::max(*furthest_, offered_);
  written_ += again;
  data += again;
  size -= again;
  if (size == 0) return;
  watch_readers();
  if (!reader_) {
    account_.lost_no_reader += size;
    return;
  }
  if (queued() + size > kMaxQueued) {
    account_.lost_reader_too_slow += size;
    return;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(master_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  written_ += done;
  account_.lost_reader_too_slow += size - done;
}

void PtyLine::finish(std::chrono::milliseconds limit) {
  if (finished_) return;
  finished_ = true;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  const std::uint32_t stops = stop_requests();
  auto progress_at = Clock::now();
  std::size_t previous = queued();
  int empty_checks = 0;
  watch_readers();
  while (reader_ && Clock::now() < deadline && stop_requests() == stops) {
    const std::size_t unread = queued();
    // An empty queue counts once it is seen twice (bytes in transit).
    if (unread == 0 && ++empty_checks == 2) break;
    if (unread != 0) empty_checks = 0;
    if (unread < previous) {
      progress_at = Clock::now();
    } else if (Clock::now() - progress_at > kStalled) {
      break;
    }
    previous = unread;
    std::this_thread::sleep_for(kStep);
    watch_readers();
  }
  if (reader_) account_.lost_unread_at_end += discard_queue();
  account_.delivered = written_ - account_.lost_left_unread - account_.lost_unread_at_end;
}

}  // namespace sim
