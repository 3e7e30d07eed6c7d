/*
 * Writes distance lines as CSV rows, either to an output opened directly or to a file that is
 * first held as pending. A pending file gets its header at once but takes its name only when that
 * name is free or the first row arrives, so a run without rows leaves an earlier file alone. From
 * then on take_name has set fd_, and rows go through write_row. The caller ends with finish, which
 * settles a file still pending.
 */
#include "veltor_view/csv_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>

namespace veltor::view {

std::string iso_utc(WallTime at) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  auto seconds = static_cast<std::time_t>(micros / 1'000'000);
  auto fraction = micros % 1'000'000;
  // Division rounds towards zero, so a time before 1970 needs a borrow: -1 microsecond becomes
  // second -1 and fraction 999999, printed as 23:59:59.999999.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(fraction));
  return text;
}

namespace {

constexpr const char* kHeader = "host_time,x,y,x_mm,y_mm,gap\n";

// A FIFO opens only once it has a reader: the wait is said, not silent
// (a stop request ends it, as the open fails with EINTR).
int open_direct(const board::OutputTarget& target) {
  if (target.kind == board::OutputTarget::Kind::kDescriptor) {
    // A copy of its own, so the destructor can close fd_ and leave the caller's descriptor open; 3
    // keeps it clear of the standard streams.
    return ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 3);
  }
  struct stat st {};
  if (::stat(target.path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    return ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  // O_NONBLOCK makes a FIFO without a reader fail with ENXIO instead of blocking, which gives the
  // chance to print the notice. The flag is cleared afterwards so that later writes wait for a
  // slow reader.
  const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (errno != ENXIO) return -1;
  std::cerr << "veltor-view: " << target.describe()
            << " is a FIFO with no reader; waiting for one (^C stops)\n";
  return ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
}

}  // namespace

CsvLogger::CsvLogger(const board::OutputTarget& target, const Units& units)
    : name_(target.given.string()), units_(units) {
  if (target.kind == board::OutputTarget::Kind::kFile) {
    path_ = target.path;
    pending_.emplace(target);
    pending_->write(kHeader);
    if (!name_taken()) take_name();
    return;
  }
  fd_ = open_direct(target);
  if (fd_ < 0) throw std::runtime_error("cannot create " + name_ + ": " + std::strerror(errno));
  struct stat st {};
  can_cut_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  try {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    write_row(kHeader);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

CsvLogger::CsvLogger(const std::filesystem::path& path, const Units& units)
    : CsvLogger(board::resolve_output("--csv", path), units) {}

CsvLogger::~CsvLogger() {
  if (fd_ >= 0) ::close(fd_);
}

void CsvLogger::log(WallTime at, const DistanceLine& line, bool gap_before) {
  char row[160];
  std::snprintf(row, sizeof row, "%s,%d,%d,%.3f,%.3f,%d\n", iso_utc(at).c_str(), line.x, line.y,
                units_.mm(line.x), units_.mm(line.y), gap_before ? 1 : 0);
  if (!pending_) {
    write_row(row);
    return;
  }
  pending_->write(row);
  take_name();
}

// False means that no row came and the name was in use: the pending file is dropped and the
// earlier one stays.
bool CsvLogger::finish() {
  if (!pending_) return true;
  if (name_taken()) {
    pending_.reset();
    return false;
  }
  take_name();
  return true;
}

bool CsvLogger::name_taken() const {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to nothing counts as taken too.
  return ::lstat(path_.c_str(), &st) == 0;
}

void CsvLogger::take_name() {
  try {
    pending_->commit();
  } catch (const board::OutputError& e) {
    pending_.reset();
    if (!name_taken()) throw;
    throw std::runtime_error(std::string(e.what()) + " (the earlier file is kept)");
  }
  pending_.reset();
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot write " + name_ + ": " + std::strerror(errno));
  struct stat st {};
  can_cut_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  // Rows are appended after what was committed, so the length to cut back to starts at that size.
  whole_ = can_cut_ ? st.st_size : 0;
}

// A write may take only part of the row, so the loop goes on from done. whole_ moves only once the
// full row is out; until then it marks where a failed row began.
void CsvLogger::write_row(const std::string& row) {
  std::size_t done = 0;
  while (done < row.size()) {
    const ssize_t n = ::write(fd_, row.data() + done, row.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full device.
    const int error = n < 0 ? errno : ENOSPC;
    std::string message = "cannot write " + name_ + ": " + std::strerror(error);
    // A part row is cut off again, so the file keeps its whole rows only.
    if (done != 0 && (!can_cut_ || ::ftruncate(fd_, whole_) != 0)) {
      message += "; its last row is incomplete";
    }
    throw std::runtime_error(message);
  }
  whole_ += static_cast<off_t>(row.size());
}

}  // namespace veltor::view
