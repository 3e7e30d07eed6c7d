// Logs each distance line with its host arrival time, the figures as the
// board printed them and in millimetres, and whether the line follows on
// from the one before it (gap 0) or lines or bytes were lost in between
// (gap 1, see GapDetector):
//   host_time,x,y,x_mm,y_mm,gap
//   2026-12-22T02:34:11.123456Z,12,-4,2.880,-0.960,0
// The time is UTC with microseconds. The CSV is a live log, written row by
// row, each row in one write, so a run that ends abruptly keeps every line
// it logged. A new file takes its name at once; one that would replace an
// earlier file is written into a temporary (see board::OutputFile) and
// takes the name with its first row, so the earlier file stays as it was
// until there is a line to replace it with. A device or descriptor is
// written directly. It never ends in half a row: a row
// that could not be written whole (a full disk) is cut off again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "board/output_file.h"
#include "board/output_path.h"
#include "veltor_view/line_parser.h"
#include "veltor_view/units.h"

namespace veltor::view {

using WallTime = std::chrono::system_clock::time_point;

std::string iso_utc(WallTime at);

class CsvLogger {
 public:
  // Throws std::runtime_error (board::OutputError) when the file cannot be
  // resolved, created or its header written.
  CsvLogger(const board::OutputTarget& target, const Units& units);
  CsvLogger(const std::filesystem::path& path, const Units& units);
  ~CsvLogger();
  CsvLogger(const CsvLogger&) = delete;
  CsvLogger& operator=(const CsvLogger&) = delete;

  // Throws std::runtime_error naming the file and the reason when the row
  // cannot be written; the file then ends with the row before.
  void log(WallTime at, const DistanceLine& line, bool gap_before = false);

  // The end of a session: false when no row came to replace an earlier
  // file, which is then left as it was. Throws as log() does.
  bool finish();

 private:
  bool name_taken() const;
  void write_row(const std::string& row);
  // Puts the temporary in place and writes on at the file's final name.
  void take_name();

  std::string name_;
  Units units_;
  std::filesystem::path path_;                // a file's final name
  std::optional<board::OutputFile> pending_;  // a file before its first row
  int fd_ = -1;
  bool can_cut_ = false;  // a regular file, which can be cut back
  off_t whole_ = 0;       // bytes up to the end of the last whole row
};

}  // namespace veltor::view
