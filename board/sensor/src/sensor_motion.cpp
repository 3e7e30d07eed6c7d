// SensorModel: tracking and the motion a burst reports.
#include "board/sensor/sensor_model.h"

#include <algorithm>

#include "sensor_map.h"

namespace board {

using namespace sensor_map;

namespace {

std::int64_t clamp_count(std::int64_t count) {
  return std::clamp(count, -kMaxCount, kMaxCount);
}

std::uint8_t count_byte(std::int64_t count) {
  return static_cast<std::uint8_t>(count & 0xFF);
}

}  // namespace

void SensorModel::update_tracking(Ticks at) {
  const bool now = configured_ && !capture_ && lit_ && !in_reset_;
  if (now && !observing_) {
    // Motion before this moment was not seen: an empty interval tells the
    // source where tracking starts, and what it hands back is dropped.
    observe_from_ = at;
    if (motion_source_ != nullptr) static_cast<void>(motion_source_->motion_between(at, at));
  }
  observing_ = now;
}

// --- Motion ----------------------------------------------------------------

RawBurst SensorModel::latch_motion(Ticks at) {
  if (motion_source_ != nullptr) {
    if (const std::optional<RawBurst> raw = motion_source_->raw_burst(at)) return *raw;
    if (observing_ && at > observe_from_) {
      const MotionCounts seen = motion_source_->motion_between(observe_from_, at);
      observe_from_ = at;
      pending_.dx += seen.dx;
      pending_.dy += seen.dy;
    }
  }
  // Outside the configured mode (no good image, not configured, capture
  // mode) nothing is reported; what was seen waits.
  if (!configured_ || capture_) return RawBurst{0x00, 0x00, 0x00};
  const std::int64_t dx = clamp_count(pending_.dx);
  const std::int64_t dy = clamp_count(pending_.dy);
  pending_.dx -= dx;
  pending_.dy -= dy;
  std::uint8_t status = kStatusConfigured;
  if (dx != 0 || dy != 0) status |= kStatusMotion;
  if (pending_.dx != 0 || pending_.dy != 0) status |= kStatusHeldBack;
  return RawBurst{status, count_byte(dx), count_byte(dy)};
}

}  // namespace board
