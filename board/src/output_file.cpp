#include "board/output_file.h"
#include "small_decimal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace board {

namespace {

constexpr const char* kPartial = ".partial-";

bool process_is_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A socket node takes a connection, not an open().
int connect_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& file) : OutputFile(resolve_output("", file)) {}

OutputFile::OutputFile(OutputTarget target) : target_(std::move(target)) {
  if (target_.kind == OutputTarget::Kind::kFile) {
    remove_stale_temporaries();
    open_temporary();
  } else {
    open_direct();
  }
  // Writes go straight to the descriptor through write_cookie, which keeps
  // the first error so that finish() can say why.
  const cookie_io_functions_t io{nullptr, &OutputFile::write_cookie, nullptr, nullptr};
  out_ = ::fopencookie(this, "w", io);
  if (out_ == nullptr) fail("cannot open", errno);
  static_cast<void>(std::setvbuf(out_, nullptr, _IOFBF, 1 << 16));
}

OutputFile::~OutputFile() {
  if (out_ != nullptr) {
    // Unfinished: no reason to push buffered bytes into a temporary that
    // is about to go; a direct output still gets what was written.
    if (target_.kind != OutputTarget::Kind::kFile) std::fflush(out_);
    std::fclose(out_);
  }
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

ssize_t OutputFile::write_cookie(void* self, const char* data, std::size_t size) {
  auto* file = static_cast<OutputFile*>(self);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(file->fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (file->write_error_ == 0) file->write_error_ = n < 0 ? errno : EIO;
      return -1;
    }
  }
  return static_cast<ssize_t>(size);
}

void OutputFile::fail(const std::string& what, int error) const {
  throw OutputError(what + " " + target_.given.string() + ": " + std::strerror(error));
}

void OutputFile::open_direct() {
  if (target_.kind == OutputTarget::Kind::kDescriptor) {
    fd_ = ::fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 3);
  } else {
    struct stat st {};
    const bool socket = ::stat(target_.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    fd_ = socket ? connect_socket(target_.path) : open_node();
  }
  if (fd_ < 0) fail("cannot write", errno);
}

int OutputFile::open_node() const {
  const char* path = target_.path.c_str();
  const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    // Written as any file from here on: a full pipe makes the writer wait.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  if (errno != ENXIO) return -1;
  // A FIFO no one reads yet: opening it waits for a reader, which is said,
  // so that the wait is not a silent hang (a signal ends it).
  std::fprintf(stderr, "%s: %s: waiting for a reader to open the FIFO\n",
               program_invocation_short_name, target_.describe().c_str());
  std::fflush(stderr);
  return ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

void OutputFile::open_temporary() {
  const std::filesystem::path dir = target_.path.parent_path();
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    unnamed_ = true;
  } else {
    // A file system without unnamed files: a named temporary instead.
    temporary_ = temporary_name();
    ::unlink(temporary_.c_str());
    fd_ = ::open(temporary_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      const int error = errno;
      temporary_.clear();
      fail("cannot write", error);
    }
  }
  // A file that is replaced keeps its permissions.
  struct stat st {};
  if (::stat(target_.path.c_str(), &st) == 0) static_cast<void>(::fchmod(fd_, st.st_mode & 07777));
}

std::filesystem::path OutputFile::temporary_name() const {
  std::filesystem::path name = target_.path;
  name += kPartial + std::to_string(::getpid());
  return name;
}

void OutputFile::remove_stale_temporaries() const {
  const std::filesystem::path dir = target_.path.parent_path();
  const std::string prefix = target_.path.filename().string() + kPartial;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::optional<int> pid = small_decimal(std::string_view(name).substr(prefix.size()));
    if (pid && *pid != ::getpid() && process_is_gone(*pid)) stale.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : stale) ::unlink((dir / name).c_str());
}

void OutputFile::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
}

void OutputFile::finish() {
  if (finished_) return;
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) {
    fail("writing", write_error_ != 0 ? write_error_ : EIO);
  }
  if (target_.kind != OutputTarget::Kind::kFile) {
    finished_ = true;
    return;
  }
  if (::fsync(fd_) != 0) fail("writing", errno);
  if (unnamed_) {
    // Named only now, and renamed at once by commit().
    temporary_ = temporary_name();
    ::unlink(temporary_.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        ::linkat(fd_, "", AT_FDCWD, temporary_.c_str(), AT_EMPTY_PATH) != 0) {
      const int error = errno;
      temporary_.clear();
      fail("cannot name", error);
    }
    unnamed_ = false;
  }
  finished_ = true;
}

void OutputFile::commit() {
  put_in_place();
  if (target_.kind == OutputTarget::Kind::kFile) sync_directory(target_.path.parent_path());
}

void OutputFile::put_in_place() {
  if (committed_) return;
  finish();
  if (target_.kind == OutputTarget::Kind::kFile &&
      ::rename(temporary_.c_str(), target_.path.c_str()) != 0) {
    fail("cannot put in place", errno);
  }
  committed_ = true;
}

// The new names reach the disk with their directory.
void sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    static_cast<void>(::fsync(fd));
    ::close(fd);
  }
}

void commit_together(std::initializer_list<OutputFile*> files) {
  // Every byte written, synced and named first; then the renames back to
  // back, nothing between them, so that a SIGKILL finds the set half
  // renamed only within a few system calls; the directories synced last.
  for (OutputFile* file : files) {
    if (file != nullptr) file->finish();
  }
  for (OutputFile* file : files) {
    if (file != nullptr) file->put_in_place();
  }
  std::vector<std::filesystem::path> dirs;
  for (OutputFile* file : files) {
    if (file == nullptr || !file->is_file()) continue;
    const std::filesystem::path dir = file->final_path().parent_path();
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (const std::filesystem::path& dir : dirs) sync_directory(dir);
}

}  // namespace board
