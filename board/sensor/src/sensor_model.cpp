#include "board/sensor/sensor_model.h"

#include <algorithm>
#include <cstdio>

namespace board {

namespace {

// The register map, by address.
constexpr std::uint8_t kProductId = 0x00;
constexpr std::uint8_t kMotion = 0x02;
constexpr std::uint8_t kDx = 0x03;
constexpr std::uint8_t kDy = 0x04;
constexpr std::uint8_t kSqual = 0x05;
constexpr std::uint8_t kPixelSum = 0x06;
constexpr std::uint8_t kConfigurationBits = 0x0a;
constexpr std::uint8_t kExtendedConfig = 0x0b;
constexpr std::uint8_t kFramePeriodLower = 0x10;
constexpr std::uint8_t kFramePeriodUpper = 0x11;
constexpr std::uint8_t kMotionClear = 0x12;
constexpr std::uint8_t kFrameCapture = 0x13;
constexpr std::uint8_t kSromEnable = 0x14;
constexpr std::uint8_t kFramePeriodMaxBoundLower = 0x19;
constexpr std::uint8_t kFramePeriodMaxBoundUpper = 0x1a;
constexpr std::uint8_t kFramePeriodMinBoundLower = 0x1b;
constexpr std::uint8_t kFramePeriodMinBoundUpper = 0x1c;
constexpr std::uint8_t kShutterMaxBoundLower = 0x1d;
constexpr std::uint8_t kShutterMaxBoundUpper = 0x1e;
constexpr std::uint8_t kSromId = 0x1f;
constexpr std::uint8_t kPreamble1 = 0x20;
constexpr std::uint8_t kPreamble2 = 0x23;
constexpr std::uint8_t kPreamble3 = 0x24;
constexpr std::uint8_t kPixelBurst = 0x40;
constexpr std::uint8_t kMotionBurst = 0x50;
constexpr std::uint8_t kSromLoad = 0x60;

constexpr std::uint8_t kWriteBit = 0x80;
constexpr std::uint8_t kAddressMask = 0x7F;

// Values the sensor acts on.
constexpr std::uint8_t kPreamble1Value = 0x44;
constexpr std::uint8_t kPreamble2Value = 0x07;
constexpr std::uint8_t kPreamble3Value = 0x88;
constexpr std::uint8_t kSromEnableValue = 0x18;
constexpr std::uint8_t kCaptureStartValue = 0x83;

// What reads back that nothing wrote.
constexpr std::uint8_t kProductIdValue = 0x17;
constexpr std::uint8_t kSqualTracking = 0x30;
constexpr std::uint16_t kFramePeriodMaxBoundAtReset = 0x5DC0;
constexpr std::uint16_t kFramePeriodMinBoundAtReset = 0x0FA0;
constexpr std::uint16_t kShutterMaxBoundAtReset = 0x4E20;

// Status byte of a motion burst.
constexpr std::uint8_t kStatusMotion = 0x80;
constexpr std::uint8_t kStatusHeldBack = 0x10;
constexpr std::uint8_t kStatusConfigured = 0x01;
constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kFirstPixel = 0x40;
constexpr std::uint8_t kPixelBits = 0x3F;
constexpr std::int64_t kMaxCount = 127;

// The lines.
constexpr unsigned kChipSelect = 4;    // PA4, low = selected
constexpr unsigned kIllumination = 6;  // PC6, high = lit
constexpr unsigned kReset = 7;         // PC7, high = held in reset

// Timing rules, in microseconds.
constexpr double kReadWaitUs = 75;
constexpr double kPixelSumWaitUs = 76;
constexpr double kWriteGapUs = 51;
constexpr double kPreambleGapUs = 102;
constexpr double kLastPreambleGapUs = 442;
constexpr double kEnableGapUs = 92;
constexpr double kImageByteGapUs = 62;
constexpr double kImageEndGapUs = 167;
constexpr double kCaptureWaitUs = 1061;

const char* name_of(std::uint8_t address) {
  switch (address) {
    case kProductId:
      return "Product_ID";
    case kMotion:
      return "Motion";
    case kDx:
      return "DX";
    case kDy:
      return "DY";
    case kSqual:
      return "SQUAL";
    case kPixelSum:
      return "Pixel_Sum";
    case kConfigurationBits:
      return "Configuration_bits";
    case kExtendedConfig:
      return "Extended_Config";
    case kFramePeriodLower:
      return "Frame_Period_Lower";
    case kFramePeriodUpper:
      return "Frame_Period_Uppe";
    case kMotionClear:
      return "Motion_Clear";
    case kFrameCapture:
      return "Frame_Capture";
    case kSromEnable:
      return "SROM_Enable";
    case kFramePeriodMaxBoundLower:
      return "Frame_Period_Max_Bound_Lower";
    case kFramePeriodMaxBoundUpper:
      return "Frame_Period_Max_Bound_Upper";
    case kFramePeriodMinBoundLower:
      return "Frame_Period_Min_Bound_Lower";
    case kFramePeriodMinBoundUpper:
      return "Frame_Period_Min_Bound_Upper";
    case kShutterMaxBoundLower:
      return "Shutter_Max_Bound_Lower";
    case kShutterMaxBoundUpper:
      return "Shutter_Max_Bound_Upper";
    case kSromId:
      return "SROM_ID";
    case kPixelBurst:
      return "Pixel_Burst";
    case kMotionBurst:
      return "Motion_Burst";
    case kSromLoad:
      return "SROM_Load";
    default:
      return "register";
  }
}

std::string describe(std::uint8_t address, Ticks took, double needed_us, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%s (0x%02X): %.2f us %s, needs %.0f us", name_of(address),
                static_cast<unsigned>(address), to_microseconds(took), what, needed_us);
  return text;
}

std::int64_t clamp_count(std::int64_t count) {
  return std::clamp(count, -kMaxCount, kMaxCount);
}

std::int64_t signed_count(std::uint8_t byte) {
  return byte & 0x80 ? byte - 256 : byte;
}

std::uint8_t count_byte(std::int64_t count) {
  return static_cast<std::uint8_t>(count & 0xFF);
}

bool contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

SensorModel::SensorModel(Board& board, SensorConfig config)
    : board_(board), config_(std::move(config)), garbage_(config_.seed) {
  board_.spi1().attach(this);
  const std::weak_ptr<bool> alive = alive_;
  board_.port('A').on_change(kChipSelect, [this, alive](bool level, Ticks at) {
    if (!alive.expired()) chip_select_changed(level, at);
  });
  board_.port('C').on_change(kReset, [this, alive](bool level, Ticks at) {
    if (!alive.expired()) reset_changed(level, at);
  });
  board_.port('C').on_change(kIllumination, [this, alive](bool level, Ticks at) {
    if (!alive.expired()) illumination_changed(level, at);
  });
  in_reset_ = board_.port('C').level(kReset);
  lit_ = board_.port('C').level(kIllumination);
  power_on_state();
}

SensorModel::~SensorModel() {
  board_.spi1().attach(nullptr);
}

void SensorModel::power_on_state() {
  regs_.fill(0);
  regs_[kFramePeriodMaxBoundLower] = kFramePeriodMaxBoundAtReset & 0xFF;
  regs_[kFramePeriodMaxBoundUpper] = kFramePeriodMaxBoundAtReset >> 8;
  regs_[kFramePeriodMinBoundLower] = kFramePeriodMinBoundAtReset & 0xFF;
  regs_[kFramePeriodMinBoundUpper] = kFramePeriodMinBoundAtReset >> 8;
  regs_[kShutterMaxBoundLower] = kShutterMaxBoundAtReset & 0xFF;
  regs_[kShutterMaxBoundUpper] = kShutterMaxBoundAtReset >> 8;
  frame_period_ = kFramePeriodMaxBoundAtReset;
  download_ = Download::Idle;
  image_wire_index_ = 0;
  image_received_ = 0;
  image_mismatch_ = image_fault_ = image_ok_ = false;
  image_sum_ = image_id_ = 0;
  config_bits_written_ = extended_written_ = configured_ = false;
  capture_ = false;
  observing_ = false;
  pending_ = {};
  latched_ = {};
  cursor_ = kPixels;
  phase_ = Phase::Command;
  last_was_write_ = false;
  gap_due_ = false;
}

// --- Lines -----------------------------------------------------------------

void SensorModel::chip_select_changed(bool level, Ticks at) {
  if (config_.presence == SensorPresence::AbsentLow ||
      config_.presence == SensorPresence::AbsentHigh || in_reset_) {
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
    gap_due_ = false;
    const Ticks took = at - gap_from_;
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
      needed = image_received_ == kImageSize ? kImageEndGapUs : kImageByteGapUs;
      gap_rule_ = image_received_ == kImageSize ? "download-gap" : "image-byte-spacing";
      break;
    case kFrameCapture:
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

void SensorModel::reset_changed(bool level, Ticks at) {
  if (config_.presence == SensorPresence::AbsentLow ||
      config_.presence == SensorPresence::AbsentHigh) {
    return;
  }
  in_reset_ = level;
  if (level) {
    // Held in reset: everything back to its power-on state, the image lost.
    power_on_state();
    board_.mark("sensor.reset", 1);
  }
  update_tracking(at);
}

void SensorModel::illumination_changed(bool level, Ticks at) {
  lit_ = level;
  update_tracking(at);
}

// --- Bytes -----------------------------------------------------------------

std::uint8_t SensorModel::exchange(const SpiFrame& frame) {
  switch (config_.presence) {
    case SensorPresence::AbsentLow:
      return 0x00;
    case SensorPresence::AbsentHigh:
      return 0xFF;
    default:
      break;
  }
  std::uint8_t reply = 0x00;  // not selected, or in reset: MISO left low
  int count_axis = 0;         // 1: this byte is the burst's X count, 2: its Y count
  if (!in_reset_ && !board_.port('A').level(kChipSelect)) {
    // The first span after power-on opens without a falling edge.
    if (!span_open_) {
      span_open_ = true;
      phase_ = Phase::Command;
    }
    if (phase_ == Phase::MotionBurst && (burst_index_ == 1 || burst_index_ == 2)) {
      count_axis = burst_index_;
    }
    reply = decode(frame);
  }
  if (config_.presence == SensorPresence::Garbage) {
    reply = static_cast<std::uint8_t>(garbage_() & 0xFF);
  }
  if (count_axis != 0) (count_axis == 1 ? reported_.dx : reported_.dy) += signed_count(reply);
  return reply;
}

std::uint8_t SensorModel::decode(const SpiFrame& frame) {
  switch (phase_) {
    case Phase::Command:
      return begin_command(frame);
    case Phase::ReadData:
      check_read_wait(frame.start);
      phase_ = Phase::Command;
      return read_register(address_, frame.start);
    case Phase::WriteValue:
      phase_ = Phase::Command;
      write_register(address_, frame.mosi, frame.end);
      last_was_write_ = true;
      last_write_address_ = address_;
      return 0x00;
    case Phase::MotionBurst: {
      const int index = burst_index_++;
      if (index == 0) {
        check_read_wait(frame.start);
        burst_ = latch_motion(frame.start);
        ++bursts_;
      }
      switch (index) {
        case 0:
          return burst_.status;
        case 1:
          return burst_.dx;
        case 2:
          return burst_.dy;
        default:
          return 0x00;  // past the three bytes of the burst
      }
    }
    case Phase::PixelBurst: {
      if (burst_index_++ == 0) check_read_wait(frame.start);
      if (!capture_) return 0x00;
      if (cursor_ >= kPixels) take_frame(frame.start);
      return frame_[static_cast<std::size_t>(cursor_++)];
    }
  }
  return 0x00;
}

std::uint8_t SensorModel::begin_command(const SpiFrame& frame) {
  const std::uint8_t command = frame.mosi;
  last_was_write_ = false;
  address_ = command & kAddressMask;
  if (download_ == Download::Loading && command != (kSromLoad | kWriteBit)) {
    finish_download(frame.start);
  }
  if (command & kWriteBit) {
    phase_ = Phase::WriteValue;
  } else {
    command_end_ = frame.end;
    burst_index_ = 0;
    phase_ = address_ == kMotionBurst  ? Phase::MotionBurst
             : address_ == kPixelBurst ? Phase::PixelBurst
                                       : Phase::ReadData;
  }
  return 0x00;
}

void SensorModel::check_read_wait(Ticks data_start) {
  const double needed_us = address_ == kPixelSum ? kPixelSumWaitUs : kReadWaitUs;
  const Ticks took = data_start - command_end_;
  if (took < from_microseconds(needed_us)) {
    violation(data_start, "read-wait", describe(address_, took, needed_us, "from command to data"));
  }
}

std::uint8_t SensorModel::read_register(std::uint8_t address, Ticks at) {
  switch (address) {
    case kProductId:
      return kProductIdValue;
    case kMotion:
      latched_ = latch_motion(at);
      return latched_.status;
    case kDx:
      return latched_.dx;
    case kDy:
      return latched_.dy;
    case kSqual:
      return observing_ ? kSqualTracking : 0x00;
    case kPixelSum:
      return pixel_sum(at);
    case kExtendedConfig:
      return static_cast<std::uint8_t>(regs_[address] | (config_.busy ? kBusy : 0x00));
    case kFramePeriodLower:
      return static_cast<std::uint8_t>(frame_period_ & 0xFF);
    case kFramePeriodUpper:
      return static_cast<std::uint8_t>(frame_period_ >> 8);
    case kFrameCapture:
      return capture_ ? next_capture_pixel(at) : regs_[address];
    case kSromId:
      return image_ok_ ? image_id_ : 0x00;
    case kConfigurationBits:
    case kSromEnable:
    case kFramePeriodMaxBoundLower:
    case kFramePeriodMaxBoundUpper:
    case kFramePeriodMinBoundLower:
    case kFramePeriodMinBoundUpper:
    case kShutterMaxBoundLower:
    case kShutterMaxBoundUpper:
      return regs_[address];
    default:
      return 0x00;  // write-only, or no register there
  }
}

void SensorModel::write_register(std::uint8_t address, std::uint8_t value, Ticks at) {
  switch (address) {
    case kConfigurationBits:
      regs_[address] = value;
      if (image_ok_) config_bits_written_ = true;
      note_configuration(at);
      break;
    case kExtendedConfig:
      regs_[address] = value & static_cast<std::uint8_t>(~kBusy);  // the busy bit is read-only
      if (image_ok_) extended_written_ = true;
      note_configuration(at);
      break;
    case kMotionClear:
      pending_ = {};
      latched_ = {};
      break;
    case kFrameCapture:
      regs_[address] = value;
      if (value == kCaptureStartValue && !capture_) {
        // Capture mode: the sensor stops tracking until its next reset.
        capture_ = true;
        take_frame(at);
        board_.mark("sensor.capture", 1);
        update_tracking(at);
      }
      break;
    case kFramePeriodMaxBoundLower:
    case kFramePeriodMaxBoundUpper:
    case kFramePeriodMinBoundLower:
    case kFramePeriodMinBoundUpper:
      // While busy the sensor ignores the frame-period bounds.
      if (config_.busy) break;
      regs_[address] = value;
      // The bound takes effect with its upper byte; every frame then runs at it.
      if (address == kFramePeriodMaxBoundUpper) {
        frame_period_ = static_cast<std::uint16_t>(regs_[kFramePeriodMaxBoundUpper] << 8 |
                                                   regs_[kFramePeriodMaxBoundLower]);
      }
      break;
    case kShutterMaxBoundLower:
    case kShutterMaxBoundUpper:
      regs_[address] = value;
      break;
    case kPreamble1:
    case kPreamble2:
    case kPreamble3:
    case kSromEnable:
    case kSromLoad:
      download_write(address, value, at);
      break;
    default:
      break;  // read-only, or no register there
  }
}

// --- Download and configuration ---------------------------------------------

void SensorModel::download_write(std::uint8_t address, std::uint8_t value, Ticks at) {
  static_cast<void>(at);
  if (address != kSromLoad) regs_[address] = value;
  switch (address) {
    case kPreamble1:
      download_ = value == kPreamble1Value ? Download::Preamble1 : Download::Idle;
      image_fault_ = false;
      break;
    case kPreamble2:
      download_ = download_ == Download::Preamble1 && value == kPreamble2Value ? Download::Preamble2
                                                                               : Download::Idle;
      break;
    case kPreamble3:
      download_ = download_ == Download::Preamble2 && value == kPreamble3Value ? Download::Preamble3
                                                                               : Download::Idle;
      break;
    case kSromEnable:
      if (download_ == Download::Preamble3 && value == kSromEnableValue) {
        // A new image replaces the old one: until it is whole, none runs.
        download_ = Download::Loading;
        image_wire_index_ = image_received_ = 0;
        image_mismatch_ = image_ok_ = false;
        image_sum_ = 0;
        config_bits_written_ = extended_written_ = configured_ = false;
        update_tracking(at);
      } else {
        download_ = Download::Idle;
      }
      break;
    case kSromLoad:
      if (download_ == Download::Loading) image_byte(value);
      break;
    default:
      break;
  }
}

void SensorModel::image_byte(std::uint8_t value) {
  const int index = image_wire_index_++;
  if (contains(config_.drop_image_bytes, index)) return;
  if (contains(config_.corrupt_image_bytes, index)) value = static_cast<std::uint8_t>(~value);
  const auto position = static_cast<std::size_t>(image_received_);
  if (!config_.expected_image.empty() &&
      (position >= config_.expected_image.size() || config_.expected_image[position] != value)) {
    image_mismatch_ = true;
  }
  image_sum_ = static_cast<std::uint8_t>(image_sum_ + value);
  ++image_received_;
}

void SensorModel::finish_download(Ticks at) {
  download_ = Download::Done;
  image_ok_ = image_received_ == kImageSize && !image_mismatch_ && !image_fault_;
  image_id_ = image_sum_;
  board_.trace().mark(Mark{at, "sensor.image", image_ok_ ? 1 : 0});
}

void SensorModel::note_configuration(Ticks at) {
  const bool now = image_ok_ && config_bits_written_ && extended_written_;
  if (now && !configured_) {
    configured_ = true;
    board_.trace().mark(Mark{at, "sensor.configured", 1});
  }
  update_tracking(at);
}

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

// --- Frames ----------------------------------------------------------------

void SensorModel::take_frame(Ticks at) {
  std::size_t i = 0;
  for (int row = 0; row < PixelSource::kSide; ++row) {
    for (int column = 0; column < PixelSource::kSide; ++column) {
      frame_[i++] = lit_ ? (pixel_source_->pixel(row, column, at) & kPixelBits) : 0;
    }
  }
  cursor_ = 0;
}

std::uint8_t SensorModel::next_capture_pixel(Ticks at) {
  if (cursor_ >= kPixels) take_frame(at);
  std::uint8_t pixel = frame_[static_cast<std::size_t>(cursor_)];
  if (cursor_ == 0) pixel |= kFirstPixel;
  ++cursor_;
  return pixel;
}

std::uint8_t SensorModel::pixel_sum(Ticks at) {
  if (!lit_) return 0;
  unsigned sum = 0;
  for (int row = 0; row < PixelSource::kSide; ++row) {
    for (int column = 0; column < PixelSource::kSide; ++column) {
      sum += pixel_source_->pixel(row, column, at) & kPixelBits;
    }
  }
  // The sum of the 900 pixels over 256: at most 221.
  return static_cast<std::uint8_t>(sum >> 8);
}

// --- Violations ------------------------------------------------------------

void SensorModel::violation(Ticks at, const char* rule, const std::string& detail) {
  ++violations_;
  const std::string r = rule;
  // During the download a late or early byte spoils the image.
  if ((r == "download-gap" || r == "image-byte-spacing") && download_ != Download::Idle) {
    image_fault_ = true;
    if (download_ == Download::Done) image_ok_ = false;
  }
  board_.trace().violation(Violation{at, rule, detail});
}

}  // namespace board
