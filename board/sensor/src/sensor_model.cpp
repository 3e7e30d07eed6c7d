// SensorModel: its lines (reset, illumination) and the transactions on the
// bus, byte by byte; the other concerns live beside it (sensor_*.cpp).
#include "board/sensor/sensor_model.h"

#include "sensor_map.h"

namespace board {

using namespace sensor_map;

namespace {

// Reads the byte as two's complement: 0x7F is 127, 0xFE is 254 - 256 = -2.
std::int64_t signed_count(std::uint8_t byte) {
  return byte & 0x80 ? byte - 256 : byte;
}

}  // namespace

SensorModel::SensorModel(Board& board, SensorConfig config)
    : board_(board), config_(std::move(config)), garbage_(config_.seed) {
  board_.spi1().attach(this);
  // The destructor does not remove the pin listeners, so each holds a weak reference to alive_.
  // Once the model is gone the reference has expired and the listener returns without touching
  // `this`.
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
  // Reads the line levels directly, so the state is right before any listener has run.
  power_up();
}

void SensorModel::power_up() {
  in_reset_ = board_.port('C').level(kReset);
  lit_ = board_.port('C').level(kIllumination);
  power_on_state();
}

SensorModel::~SensorModel() {
  board_.spi1().attach(nullptr);
}

bool SensorModel::absent() const {
  return config_.presence == SensorPresence::AbsentLow ||
         config_.presence == SensorPresence::AbsentHigh;
}

void SensorModel::set_presence(SensorPresence presence, bool busy, Ticks at) {
  // Must be taken before config_ changes, since absent() looks at the configured presence.
  const bool was_absent = absent();
  config_.presence = presence;
  config_.busy = busy;
  if (was_absent && !absent()) {
    // Powered again: the lines as they are now, everything else at reset.
    span_open_ = false;
    power_up();
  }
  board_.trace().mark(Mark{at, "sensor.presence", static_cast<std::int64_t>(presence)});
}

void SensorModel::reset_changed(bool level, Ticks at) {
  // A reset edge missed while absent does no harm to in_reset_: power_up reads the line again when
  // the sensor returns.
  if (absent()) {
    return;
  }
  in_reset_ = level;
  if (level) {
    // Held in reset: everything back to its power-on state, the image lost.
    power_on_state();
    board_.mark("sensor.reset", 1);
  }
  // On release this finds configured_ still false, so tracking waits for a new download and
  // configuration.
  update_tracking(at);
}

void SensorModel::illumination_changed(bool level, Ticks at) {
  lit_ = level;
  update_tracking(at);
}

// Handles one byte on the bus: decode advances the transaction and gives the true reply, which
// garbage mode may then replace.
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
    // Noted before decode, which advances burst_index_.
    if (phase_ == Phase::MotionBurst && (burst_index_ == 1 || burst_index_ == 2)) {
      count_axis = burst_index_;
    }
    reply = decode(frame);
  }
  // decode has already run, so registers and phases follow the bus as usual and only the reply is
  // lost.
  if (config_.presence == SensorPresence::Garbage) {
    reply = static_cast<std::uint8_t>(garbage_() & 0xFF);
  }
  // Adds the byte really sent, random ones included, so the totals match what the firmware
  // received.
  if (count_axis != 0) (count_axis == 1 ? reported_.dx : reported_.dy) += signed_count(reply);
  return reply;
}

// A read takes effect at the start of its data byte, because the reply goes out during that byte;
// a write takes effect at the end, when its value has fully arrived. Both return to Command, so
// one span can hold several transactions, while a burst phase stays on for further bytes.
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
      // All three bytes come from one latch at the first byte, so status, X and Y belong together.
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
      // Shares its cursor with Frame_Capture reads, so mixing the two continues through the same
      // frame. Here the first pixel gets no marker bit.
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
  // The image has no end marker: the first command other than an SROM_Load write (0x60 | 0x80 =
  // 0xE0) closes it. This happens before the command itself is handled, so an SROM_ID read right
  // after the last byte already sees the result.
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

}  // namespace board
