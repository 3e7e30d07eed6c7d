#include "vcd_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>

#include "sim_options.h"

namespace sim {

namespace {

using board::scenario::ScenarioError;

// Measured on the default scenario: the trace's bytes per virtual second
// once the board runs, and what the first second (the sensor's start-up
// and image download) adds. The frame program reads a frame every 100 ms.
constexpr double kMainBytesPerSecond = 160e3;
constexpr double kFocusBytesPerSecond = 2.7e6;
constexpr double kStartupBytes = 0.9e6;
constexpr double kStartupSeconds = 1.0;

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

}  // namespace

std::optional<std::uint64_t> estimated_vcd_bytes(const SimOptions& o) {
  if (o.forever) return std::nullopt;
  const board::VcdWindow& w = o.vcd_request.window;
  const double duration = o.scenario.duration_s;
  double from = board::scenario::to_seconds(w.from);
  double until = w.until == board::kNever ? duration : board::scenario::to_seconds(w.until);
  if (w.on_trigger) {
    if (w.after == board::kNever) return std::nullopt;
    // Wherever the event falls, the window spans at most before + after.
    from = 0;
    until = board::scenario::to_seconds(w.before + w.after);
  }
  until = std::min(until, duration);
  const double rate = o.program == Program::Focus ? kFocusBytesPerSecond : kMainBytesPerSecond;
  double bytes = std::max(0.0, until - from) * rate;
  if (from < kStartupSeconds) bytes += kStartupBytes;
  return static_cast<std::uint64_t>(bytes);
}

void check_vcd_fits(const SimOptions& o) {
  if (!o.vcd || o.vcd->kind != board::OutputTarget::Kind::kFile) return;
  const std::optional<std::uint64_t> bytes = estimated_vcd_bytes(o);
  if (!bytes) return;
  const std::filesystem::path dir = o.vcd->path.parent_path();
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return;  // the writer will say what is wrong
  const double free = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
  if (static_cast<double>(*bytes) <= free) return;
  throw ScenarioError("--vcd " + o.vcd->given.string() + ": the trace would take about " +
                      megabytes(static_cast<double>(*bytes)) + ", more than the " +
                      megabytes(free) + " free in " + dir.string() +
                      " (--vcd-from and --vcd-until write a shorter span)");
}

}  // namespace sim
