// Logs each distance line with its host arrival time, the figures as the
// board printed them and in millimetres, and whether the line follows on
// from the one before it (gap 0) or lines or bytes were lost in between
// (gap 1, see GapDetector):
//   host_time,x,y,x_mm,y_mm,gap
//   2026-12-22T02:34:11.123456Z,12,-4,2.880,-0.960,0
// The time is UTC with microseconds. Each row is flushed as it is written,
// so a run that ends abruptly keeps every line it logged.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "veltor_view/line_parser.h"
#include "veltor_view/units.h"

namespace veltor::view {

using WallTime = std::chrono::system_clock::time_point;

std::string iso_utc(WallTime at);

class CsvLogger {
 public:
  // Throws std::runtime_error when the file cannot be created.
  CsvLogger(const std::filesystem::path& path, const Units& units);
  // Throws std::runtime_error when the row cannot be written.
  void log(WallTime at, const DistanceLine& line, bool gap_before = false);

 private:
  std::filesystem::path path_;
  Units units_;
  std::ofstream out_;
};

}  // namespace veltor::view
