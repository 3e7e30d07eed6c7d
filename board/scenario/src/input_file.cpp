/*
 * Reads an input file whole, up to a size limit, and reports failures as a ScenarioError with the
 * file's role, its path and the reason. The type is looked at before opening, so a directory or
 * socket gets a plain message. read_input_file also takes FIFOs and devices;
 * check_regular_input_file refuses them.
 */
#include "board/scenario/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/scenario/description.h"

namespace board::scenario {

namespace {

[[noreturn]] void refuse(const std::filesystem::path& file, std::string_view what,
                         const std::string& why) {
  throw ScenarioError(std::string(what) + " " + file.string() + ": " + why);
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  return "is not a regular file";
}

// Opens for reading; a directory or socket is refused with what it is.
int open_input(const std::filesystem::path& file, std::string_view what, struct stat& st) {
  // stat follows symbolic links, so a link is judged by its target.
  if (::stat(file.c_str(), &st) != 0) refuse(file, what, std::strerror(errno));
  if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) refuse(file, what, kind_of(st.st_mode));
  // O_NOCTTY keeps a terminal given as input from becoming the controlling terminal; O_CLOEXEC
  // closes the descriptor in programs started by exec.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) refuse(file, what, std::string("cannot open it: ") + std::strerror(errno));
  return fd;
}

}  // namespace

std::string read_input_file(const std::filesystem::path& file, std::string_view what,
                            std::size_t max_bytes) {
  struct stat st {};
  const int fd = open_input(file, what, st);
  const std::string too_big = "larger than " + std::to_string(max_bytes) + " bytes";
  // Only a regular file has a size to test in advance. The test in the loop covers pipes, and
  // files that grow while they are read.
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > max_bytes) {
    ::close(fd);
    refuse(file, what, too_big);
  }
  std::string bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, so it is saved first.
      const int error = errno;
      ::close(fd);
      refuse(file, what, std::string("read error: ") + std::strerror(error));
    }
    // Tested before appending, so bytes never holds more than max_bytes; a file of exactly that
    // size is accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      refuse(file, what, too_big);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void check_regular_input_file(const std::filesystem::path& file, std::string_view what) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) refuse(file, what, std::strerror(errno));
  // Must come before the open, which for a FIFO would wait until some process writes to it.
  if (!S_ISREG(st.st_mode)) refuse(file, what, kind_of(st.st_mode));
  ::close(open_input(file, what, st));
}

}  // namespace board::scenario
