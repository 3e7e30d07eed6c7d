// SensorModel: the register file, its power-on state, reads and writes.
#include "board/sensor/sensor_model.h"

#include "sensor_map.h"

namespace board {

using namespace sensor_map;

// Clears registers, download, configuration, capture and unreported motion. The line levels
// in_reset_ and lit_ are left alone, as are the running totals reported_, bursts_ and violations_,
// which therefore span resets.
void SensorModel::power_on_state() {
  regs_.fill(0);
  // Each 16-bit bound is split over two registers: 0x5DC0 becomes 0xC0 in the lower and 0x5D in
  // the upper.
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
  // Marks the stored frame as used up, so a later capture read cannot return pixels from before
  // the reset.
  cursor_ = kPixels;
  phase_ = Phase::Command;
  last_was_write_ = false;
  gap_due_ = false;
}

// Not all reads are passive: Motion consumes pending counts and a Frame_Capture read in capture
// mode moves the cursor.
std::uint8_t SensorModel::read_register(std::uint8_t address, Ticks at) {
  switch (address) {
    case kProductId:
      return kProductIdValue;
    case kMotion:
      // DX and DY return what this read latched, so Motion has to be read first; a motion burst
      // does not refresh them. Counts taken this way leave pending_ but are not added to
      // reported_.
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
    // Gives the period in force, which differs from the stored bound while only its lower byte has
    // been rewritten.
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
      // A write before a good image is stored but does not count towards configuration, so the
      // firmware must write both registers again after the download.
      if (image_ok_) config_bits_written_ = true;
      note_configuration(at);
      break;
    case kExtendedConfig:
      regs_[address] = value & static_cast<std::uint8_t>(~kBusy);  // the busy bit is read-only
      if (image_ok_) extended_written_ = true;
      note_configuration(at);
      break;
    case kMotionClear:
      // Discards counts held back by the clamp and the latched bytes that DX and DY would return.
      pending_ = {};
      latched_ = {};
      break;
    case kFrameCapture:
      regs_[address] = value;
      // Writing the start value again during capture neither takes a new frame nor moves the
      // cursor.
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
        // With 0xC0 in the lower register, writing 0x5D to the upper gives 0x5DC0 = 24000. Writing
        // the upper byte first would pair it with the old lower byte.
        frame_period_ = static_cast<std::uint16_t>(regs_[kFramePeriodMaxBoundUpper] << 8 |
                                                   regs_[kFramePeriodMaxBoundLower]);
      }
      break;
    case kShutterMaxBoundLower:
    case kShutterMaxBoundUpper:
      // Stored for reading back only; unlike the frame-period bounds, it is accepted while busy.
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

}  // namespace board
