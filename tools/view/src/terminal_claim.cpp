#include "veltor_view/terminal_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "veltor_view/byte_source.h"

namespace veltor::view {

namespace {

// Whether `fd` is the controlling terminal of this process: only then does
// the terminal name our session (for any other one TIOCGSID fails).
bool is_controlling_terminal(int fd) {
  const pid_t session = ::tcgetsid(fd);
  return session != -1 && session == ::getsid(0);
}

}  // namespace

TerminalClaim::TerminalClaim(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    throw OpenError("cannot open serial port " + path + ": " + std::strerror(errno));
  }
  if (is_controlling_terminal(fd_)) {
    ::close(fd_);
    throw OpenError("cannot read " + path + ": it is veltor-view's own terminal");
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd_);
    if (error == EWOULDBLOCK) {
      throw OpenError("port busy: " + path + " is read by another veltor-view");
    }
    throw OpenError("cannot lock serial port " + path + ": " + std::strerror(error));
  }
  saved_ = ::tcgetattr(fd_, &modes_) == 0;
}

TerminalClaim::~TerminalClaim() {
  // Fails harmlessly on a terminal whose other end has hung up.
  if (saved_) ::tcsetattr(fd_, TCSANOW, &modes_);
  ::close(fd_);
}

void TerminalClaim::make_raw() const {
  termios mode{};
  if (::tcgetattr(fd_, &mode) != 0) return;
  ::cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;
  ::tcsetattr(fd_, TCSANOW, &mode);
}

void TerminalClaim::drop_input() const {
  ::tcflush(fd_, TCIFLUSH);
}

}  // namespace veltor::view
