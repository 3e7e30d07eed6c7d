/*
 * Turns the path given for an output into a descriptor, file or device target, and refuses one
 * that cannot be written. resolve_output follows symbolic links one at a time until it meets a
 * descriptor name, a missing name or something that is not a link. The result carries an identity
 * string, which OutputPlan compares with those of the inputs and outputs added before it, throwing
 * OutputError on a clash. Nothing here opens or creates a file.
 */
#include "board/output_path.h"
#include "small_decimal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace board {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path walk

// Device and inode together name the file itself, so hard links and different spellings of one
// path compare equal.
std::string identity_of(const struct stat& st) {
  return "i:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The descriptor a path names by itself: /dev/fd/N and /proc/self/fd/N are
// links the kernel resolves to whatever N has open, which a walk of names
// would lose (a pipe has no name; a redirected file would be replaced).
std::optional<int> descriptor_named(const std::filesystem::path& path) {
  // Normalising first lets /dev//fd/3 and /dev/./fd/3 match the plain prefixes below.
  const std::string text = path.lexically_normal().string();
  if (text == "/dev/stdout") return 1;
  if (text == "/dev/stderr") return 2;
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(::getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes) {
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    // The first matching prefix decides: /dev/fd/3 gives 3, while /dev/fd/x gives none and is then
    // walked like an ordinary path.
    return small_decimal(std::string_view(text).substr(prefix.size()));
  }
  return std::nullopt;
}

[[noreturn]] void refuse(const OutputTarget& t, const std::string& why) {
  throw OutputError(t.describe() + ": " + why);
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// An existing file or node the effective user may not write is refused,
// not replaced. The kernel lets root write anything, so root is held to the
// mode bits instead: a file nobody may write was made read-only on purpose.
void check_may_write(const OutputTarget& t, const std::filesystem::path& path,
                     const struct stat& st) {
  const bool may = ::geteuid() == 0 ? (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                                    : ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  if (!may) {
    refuse(t, "may not be written (mode " + mode_text(st.st_mode) +
                  "); refusing to replace a read-only file");
  }
}

// A file takes its place by a rename in its directory, which the effective
// user must be able to write into (root may anyway).
void check_directory_writable(const OutputTarget& t, const std::filesystem::path& dir) {
  if (::geteuid() == 0 || ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return;
  refuse(t, "cannot write into directory " + dir.string() + ": " + std::strerror(errno));
}

void resolve_descriptor(OutputTarget& t, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(t, "descriptor " + std::to_string(fd) + " is not open");
  if (S_ISDIR(st.st_mode)) refuse(t, "is a directory");
  const int flags = ::fcntl(fd, F_GETFL);
  // O_RDONLY is zero on Linux, so it cannot be tested as a bit; the access mode has to be masked
  // out and compared.
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    refuse(t, "descriptor " + std::to_string(fd) + " is not open for writing");
  }
  t.kind = OutputTarget::Kind::kDescriptor;
  t.descriptor = fd;
  t.identity = identity_of(st);
  // Only a character device, such as a terminal, may serve several outputs at once; a file or pipe
  // may not.
  t.shareable = S_ISCHR(st.st_mode);
}

void resolve_new_name(OutputTarget& t, const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // A trailing slash leaves an empty file name, so "new/" is refused here even though nothing of
  // that name exists.
  if (name.empty() || name == "." || name == "..") refuse(t, "is a directory");
  const std::filesystem::path dir = path.parent_path();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    refuse(t, "directory " + dir.string() + " does not exist");
  }
  std::error_code error;
  // A file not yet made has no inode, so its identity is its path. Resolving the directory first
  // makes out/../a.txt and a.txt the same "p:" string when out is a real subdirectory.
  const std::filesystem::path real_dir = std::filesystem::canonical(dir, error);
  if (error) refuse(t, "cannot resolve directory " + dir.string() + ": " + error.message());
  check_directory_writable(t, real_dir);
  t.kind = OutputTarget::Kind::kFile;
  t.path = real_dir / name;
  t.identity = "p:" + t.path.string();
}

}  // namespace

std::string OutputTarget::describe() const {
  return label.empty() ? given.string() : label + " " + given.string();
}

OutputTarget resolve_output(std::string label, const std::filesystem::path& given) {
  OutputTarget t;
  t.label = std::move(label);
  t.given = given;
  if (given.empty()) refuse(t, "an empty file name");
  std::error_code error;
  // Gives a bare name such as a.txt a parent directory, which the link and new-name steps rely on.
  std::filesystem::path path = std::filesystem::absolute(given, error);
  if (error) refuse(t, error.message());
  // Forty links may be followed, since the pass with hop at 40 can still find the final target; a
  // 41st link ends in the refusal below the loop.
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    // Tested before lstat on every hop, so a link that leads to /dev/stdout ends at descriptor 1
    // instead of being followed further.
    if (const std::optional<int> fd = descriptor_named(path)) {
      resolve_descriptor(t, *fd);
      return t;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // Only ENOENT means the name is free. A dangling link also arrives here, with path already
      // moved to its target, so the target is what gets created.
      if (errno != ENOENT) refuse(t, std::strerror(errno));
      resolve_new_name(t, path);
      return t;
    }
    if (S_ISLNK(st.st_mode)) {
      std::filesystem::path target = std::filesystem::read_symlink(path, error);
      if (error) refuse(t, "cannot read the link " + path.string() + ": " + error.message());
      // A relative target counts from the link's own directory, not the current one: /a/link to
      // ../b becomes /a/../b.
      path = target.is_absolute() ? target : path.parent_path() / target;
      continue;
    }
    if (S_ISDIR(st.st_mode)) refuse(t, "is a directory");
    if (S_ISBLK(st.st_mode)) refuse(t, "is a block device; refusing to write over it");
    t.identity = identity_of(st);
    check_may_write(t, path, st);
    if (S_ISREG(st.st_mode)) {
      t.kind = OutputTarget::Kind::kFile;
      // Directories along the path may still be links; the rename has to happen in the real one,
      // whose permissions are checked next.
      t.path = std::filesystem::canonical(path, error);
      if (error) refuse(t, error.message());
      check_directory_writable(t, t.path.parent_path());
    } else {
      t.kind = OutputTarget::Kind::kDevice;
      t.path = path;
      t.shareable = S_ISCHR(st.st_mode);
    }
    return t;
  }
  refuse(t, "too many levels of symbolic links");
}

// stat follows links, so an input given through a link is known by the file behind it. An input
// that cannot be looked up adds nothing. Inputs are never shareable, so even a terminal cannot be
// both input and output.
void OutputPlan::add_input(std::string label, const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  check_and_add(Entry{label + " " + file.string(), identity_of(st), false, true});
}

OutputTarget OutputPlan::add_output(std::string label, const std::filesystem::path& given) {
  OutputTarget t = resolve_output(std::move(label), given);
  check_and_add(Entry{t.describe(), t.identity, t.shareable, false});
  return t;
}

// With standard output redirected to log.txt, a later output log.txt has the same identity and is
// refused. A closed descriptor adds nothing.
void OutputPlan::add_standard_output(std::string label) {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return;
  check_and_add(Entry{label, identity_of(st), S_ISCHR(st.st_mode), false});
}

void OutputPlan::check_and_add(Entry entry) {
  for (const Entry& other : entries_) {
    if (other.identity != entry.identity) continue;
    if (other.shareable && entry.shareable) continue;
    // Reading one file twice does no harm, so past this line at most one of the two entries is an
    // input.
    if (other.input && entry.input) continue;
    const Entry& input = other.input ? other : entry;
    const Entry& output = other.input ? entry : other;
    if (other.input || entry.input) {
      throw OutputError(output.label + ": the same file as the input " + input.label +
                        "; an output may not replace an input");
    }
    throw OutputError(entry.label + ": the same file as " + other.label +
                      "; give each output its own file");
  }
  // Reached only when no earlier entry clashes; a throw leaves the plan as it was.
  entries_.push_back(std::move(entry));
}

}  // namespace board
