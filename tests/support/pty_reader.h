// Reading a run's pseudo-terminal as its reader does.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

namespace sim_test {

// Everything the terminal at `fd` receives until the run closes it (EIO).
inline std::string read_until_closed(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return got;
    }
  }
}

}  // namespace sim_test
