#include "veltor_view/csv_logger.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace veltor::view {

std::string iso_utc(WallTime at) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  auto seconds = static_cast<std::time_t>(micros / 1'000'000);
  auto fraction = micros % 1'000'000;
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

CsvLogger::CsvLogger(const std::filesystem::path& path, const Units& units)
    : path_(path), units_(units), out_(path, std::ios::binary | std::ios::trunc) {
  out_ << "host_time,x,y,x_mm,y_mm,gap\n" << std::flush;
  if (!out_) throw std::runtime_error("cannot write " + path.string());
}

void CsvLogger::log(WallTime at, const DistanceLine& line, bool gap_before) {
  char mm[64];
  std::snprintf(mm, sizeof mm, "%.3f,%.3f", units_.mm(line.x), units_.mm(line.y));
  out_ << iso_utc(at) << ',' << line.x << ',' << line.y << ',' << mm << ',' << (gap_before ? 1 : 0)
       << '\n'
       << std::flush;
  if (!out_) throw std::runtime_error("cannot write " + path_.string());
}

}  // namespace veltor::view
