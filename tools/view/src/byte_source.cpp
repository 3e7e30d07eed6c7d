#include "veltor_view/byte_source.h"

#include "veltor_view/terminal_claim.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace veltor::view {

namespace {

int poll_timeout(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
}

// A file descriptor it closes, unless it is standard input.
class FdSource : public ByteSource {
 public:
  FdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    struct stat info {};
    timed_ = !(::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode));
  }
  ~FdSource() override {
    if (fd_ != STDIN_FILENO) ::close(fd_);
  }
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;

  ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, poll_timeout(timeout));
    if (ready <= 0) return {};  // timeout or signal
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) return {ReadResult::Status::kData, static_cast<std::size_t>(n), {}};
    if (n == 0) return {ReadResult::Status::kEnd, 0, {}};
    if (errno == EINTR || errno == EAGAIN) return {};
    return {ReadResult::Status::kLost, 0, name_ + ": " + std::strerror(errno)};
  }
  std::string name() const override { return name_; }
  StreamStart start() const override { return StreamStart::kLineStart; }
  bool timed() const override { return timed_; }

 private:
  int fd_;
  std::string name_;
  bool timed_ = true;
};

struct PortDeleter {
  void operator()(sp_port* port) const {
    sp_close(port);
    sp_free_port(port);
  }
};

std::string sp_message(const std::string& what) {
  char* text = sp_last_error_message();
  std::string message = what + (text ? std::string(": ") + text : std::string());
  sp_free_error_message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message;
}

bool is_pseudo_terminal(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  return std::strncmp(resolved, "/dev/pts/", 9) == 0;
}

// A serial port through libserialport, set to `baud` 8N1; the claim holds
// the port and its modes from before libserialport changes them.
class SerialPortSource : public ByteSource {
 public:
  SerialPortSource(const std::string& path, int baud) : name_(path), claim_(path) {
    sp_port* raw = nullptr;
    if (sp_get_port_by_name(path.c_str(), &raw) != SP_OK) {
      throw OpenError(sp_message("cannot open serial port " + path));
    }
    // Freed without sp_close until the port is open.
    std::unique_ptr<sp_port, decltype(&sp_free_port)> unopened(raw, &sp_free_port);
    if (sp_open(raw, SP_MODE_READ) != SP_OK) {
      throw OpenError(sp_message("cannot open serial port " + path));
    }
    unopened.release();
    port_.reset(raw);
    if (sp_set_baudrate(raw, baud) != SP_OK || sp_set_bits(raw, 8) != SP_OK ||
        sp_set_parity(raw, SP_PARITY_NONE) != SP_OK || sp_set_stopbits(raw, 1) != SP_OK ||
        sp_set_flowcontrol(raw, SP_FLOWCONTROL_NONE) != SP_OK) {
      throw OpenError(sp_message("cannot set up serial port " + path));
    }
    if (sp_get_port_handle(raw, &fd_) != SP_OK) {
      throw OpenError(sp_message("cannot open serial port " + path));
    }
    claim_.drop_input();
  }

  ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, poll_timeout(timeout));
    if (ready <= 0) return {};
    if ((p.revents & POLLNVAL) != 0) return lost("port closed");
    const int n = sp_nonblocking_read(port_.get(), buffer.data(), buffer.size());
    if (n > 0) return {ReadResult::Status::kData, static_cast<std::size_t>(n), {}};
    if (n < 0) return lost(sp_message("read failed"));
    // Readable but empty: the other end hung up or the device went away.
    return lost((p.revents & POLLHUP) != 0 ? "hung up" : "no more data");
  }
  std::string name() const override { return name_; }
  // A board may be half-way through a line when the port opens.
  StreamStart start() const override { return StreamStart::kMidLine; }

 private:
  ReadResult lost(const std::string& why) const {
    return {ReadResult::Status::kLost, 0, "serial port " + name_ + " lost (" + why + ")"};
  }

  std::string name_;
  TerminalClaim claim_;  // released after the port is closed
  std::unique_ptr<sp_port, PortDeleter> port_;
  int fd_ = -1;
};

// A pseudo-terminal (a virtual board's serial line): libserialport finds no
// port details for one, so it is opened as a plain terminal in raw mode. Its
// other end closing is the board closing the line: the end of the session.
class PseudoTerminalSource : public ByteSource {
 public:
  explicit PseudoTerminalSource(const std::string& path) : name_(path), claim_(path) {
    claim_.make_raw();
    claim_.drop_input();
  }

  ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    pollfd p{claim_.fd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, poll_timeout(timeout));
    if (ready <= 0) return {};
    const ssize_t n = ::read(claim_.fd(), buffer.data(), buffer.size());
    if (n > 0) return {ReadResult::Status::kData, static_cast<std::size_t>(n), {}};
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {};
    if (n == 0 || errno == EIO) return {ReadResult::Status::kEnd, 0, "board closed the line"};
    return {ReadResult::Status::kLost, 0,
            "serial port " + name_ + " lost (" + std::strerror(errno) + ")"};
  }
  std::string name() const override { return name_; }
  // The board may be half-way through a line when the terminal opens.
  StreamStart start() const override { return StreamStart::kMidLine; }

 private:
  std::string name_;
  TerminalClaim claim_;
};

}  // namespace

std::unique_ptr<ByteSource> open_source(const std::string& path, int baud) {
  if (path == "-") return std::make_unique<FdSource>(STDIN_FILENO, "standard input");
  struct stat info {};
  const bool known = ::stat(path.c_str(), &info) == 0;
  if (known && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw OpenError("cannot open " + path + ": " + std::strerror(errno));
    return std::make_unique<FdSource>(fd, path);
  }
  // Only a terminal is left to read from: say what else the name is.
  if (known && !S_ISCHR(info.st_mode)) {
    const char* kind = S_ISDIR(info.st_mode)    ? "a directory"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                       : S_ISBLK(info.st_mode)  ? "a block device"
                                                : "not a file";
    throw OpenError(path + " is " + kind +
                    ", not a serial port, a recording or standard input (-)");
  }
  if (is_pseudo_terminal(path)) return std::make_unique<PseudoTerminalSource>(path);
  return std::make_unique<SerialPortSource>(path, baud);
}

}  // namespace veltor::view
