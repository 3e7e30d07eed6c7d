#include "board/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace board {

void hold_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // A path-only descriptor: it can be looked at but never read or written.
    const int held = ::open("/", O_PATH | O_DIRECTORY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

}  // namespace board
