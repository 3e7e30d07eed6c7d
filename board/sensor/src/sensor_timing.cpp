// SensorModel: the timing rules of its transactions and the violations.
#include "board/sensor/sensor_model.h"

#include <cstdio>

#include "sensor_map.h"

namespace board {

using namespace sensor_map;

namespace {

// Timing rules, in microseconds.
constexpr double kReadWaitUs = 75;
// kPixelSumWaitUs replaces kReadWaitUs for a single address, kPixelSum.
constexpr double kPixelSumWaitUs = 76;
constexpr double kWriteGapUs = 51;
constexpr double kPreambleGapUs = 102;
constexpr double kLastPreambleGapUs = 442;
constexpr double kEnableGapUs = 92;
constexpr double kImageByteGapUs = 62;
constexpr double kImageEndGapUs = 167;
constexpr double kCaptureWaitUs = 1061;

std::string describe(std::uint8_t address, Ticks took, double needed_us, const char* what) {
  char text[160];
  // A text longer than 159 characters is cut to fit the buffer.
  std::snprintf(text, sizeof text, "%s (0x%02X): %.2f us %s, needs %.0f us", register_name(address),
                static_cast<unsigned>(address), to_microseconds(took), what, needed_us);
  return text;
}

}  // namespace

// A rise after a write stores the gap that is due, and the next fall compares the elapsed time
// with it. Edges are ignored while the sensor is absent or in reset.
void SensorModel::chip_select_changed(bool level, Ticks at) {
  if (absent() || in_reset_) {
    return;
  }
  if (level) {
    // Rising: the span ends; an unfinished transaction is dropped.
    span_open_ = false;
    phase_ = Phase::Command;
    if (last_was_write_) set_gap_after_write(at);
    last_was_write_ = false;
    return;
  }
  span_open_ = true;
  phase_ = Phase::Command;
  if (gap_due_) {
    // Cleared before the check, so one write is measured against one fall only.
    gap_due_ = false;
    const Ticks took = at - gap_from_;
    // A gap of exactly the needed length passes: after an ordinary write, a fall at 50 us is
    // reported and one at 51 us is not.
    if (took < gap_needed_) {
      violation(at, gap_rule_,
                describe(last_write_address_, took, to_microseconds(gap_needed_),
                         "from the write's chip-select rise to the next fall"));
    }
  }
}

// The gap a write needs from its chip-select rise to the next fall.
void SensorModel::set_gap_after_write(Ticks at) {
  double needed = kWriteGapUs;
  gap_rule_ = "write-gap";
  switch (last_write_address_) {
    case kPreamble1:
    case kPreamble2:
      needed = kPreambleGapUs;
      gap_rule_ = "download-gap";
      break;
    case kPreamble3:
      needed = kLastPreambleGapUs;
      gap_rule_ = "download-gap";
      break;
    case kSromEnable:
      needed = kEnableGapUs;
      gap_rule_ = "download-gap";
      break;
    case kSromLoad:
      // Once image_received_ equals kImageSize, the byte just written was the last and 167 us are
      // due; before that, 62 us between bytes.
      needed = image_received_ == kImageSize ? kImageEndGapUs : kImageByteGapUs;
      gap_rule_ = image_received_ == kImageSize ? "download-gap" : "image-byte-spacing";
      break;
    case kFrameCapture:
      // Other writes to this register keep the ordinary 51 us.
      if (capture_ && regs_[kFrameCapture] == kCaptureStartValue) {
        needed = kCaptureWaitUs;
        gap_rule_ = "capture-wait";
      }
      break;
    default:
      break;
  }
  gap_due_ = true;
  gap_from_ = at;
  gap_needed_ = from_microseconds(needed);
}

void SensorModel::check_read_wait(Ticks data_start) {
  const double needed_us = address_ == kPixelSum ? kPixelSumWaitUs : kReadWaitUs;
  const Ticks took = data_start - command_end_;
  if (took < from_microseconds(needed_us)) {
    violation(data_start, "read-wait", describe(address_, took, needed_us, "from command to data"));
  }
}

void SensorModel::violation(Ticks at, const char* rule, const std::string& detail) {
  ++violations_;
  // A string, so that the comparisons below go by text and not by pointer.
  const std::string r = rule;
  // During the download a late or early byte spoils the image.
  if ((r == "download-gap" || r == "image-byte-spacing") && download_ != Download::Idle) {
    image_fault_ = true;
    // The gap after the last image byte is measured only at the next fall, when the state can
    // already be Done, so the good result is withdrawn here.
    if (download_ == Download::Done) image_ok_ = false;
  }
  board_.trace().violation(Violation{at, rule, detail});
}

}  // namespace board
