// The optical-flow sensor on SPI1 (chip select PA4, reset PC7, illumination
// PC6): register file, power-up and image download, motion bursts, frame
// capture, and the timing rules of its transactions. See ../../../README.md
// for how it behaves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/sensor/motion_source.h"
#include "board/sensor/pattern_pixels.h"
#include "board/sensor/pixel_source.h"
#include "board/spi_device.h"

namespace board {

// Absent: nothing drives MISO, which then reads 0x00 or 0xFF on every byte.
// Garbage: the sensor follows the bus but its MISO carries seeded random bytes.
enum class SensorPresence { Present, AbsentLow, AbsentHigh, Garbage };

struct SensorConfig {
  SensorPresence presence = SensorPresence::Present;
  std::uint64_t seed = 1;  // of the garbage bytes
  bool busy = false;       // bit 7 of Extended_Config reads set
  // Empty: any 1986 bytes make a good image; else they must match it.
  std::vector<std::uint8_t> expected_image;
  // Wire faults, by index of the SROM_Load write since SROM_Enable (0 first):
  // lost on the way, or arriving with every bit flipped.
  std::vector<int> drop_image_bytes;
  std::vector<int> corrupt_image_bytes;
};

class SensorModel : public SpiDevice {
 public:
  static constexpr int kImageSize = 1986;
  static constexpr int kPixels = PixelSource::kSide * PixelSource::kSide;

  SensorModel(Board& board, SensorConfig config);
  ~SensorModel() override;
  SensorModel(const SensorModel&) = delete;
  SensorModel& operator=(const SensorModel&) = delete;

  // nullptr: no motion, or the built-in pattern.
  void set_motion_source(MotionSource* source) { motion_source_ = source; }
  void set_pixel_source(PixelSource* source) { pixel_source_ = source ? source : &pattern_; }

  std::uint8_t exchange(const SpiFrame& frame) override;

  // The sensor changes state at `at`, now or just passed (mark
  // `sensor.presence`, the new presence's index). One that comes back onto the bus from an absent
  // state is one just powered: power-on state, no image until the next
  // download. Between present, busy and garbage it keeps its state.
  void set_presence(SensorPresence presence, bool busy, Ticks at);

  // State, for tests and reports.
  bool image_ok() const { return image_ok_; }
  int image_bytes_received() const { return image_received_; }
  bool configured() const { return configured_; }
  bool in_capture() const { return capture_; }
  bool in_reset() const { return in_reset_; }
  bool tracking() const { return observing_; }
  // Sum of the signed X and Y count bytes sent in motion bursts.
  MotionCounts reported_totals() const { return reported_; }
  // Motion seen but not yet reported (held back by the +-127 clamp).
  MotionCounts pending_motion() const { return pending_; }
  int violation_count() const { return violations_; }
  int motion_bursts() const { return bursts_; }

 private:
  enum class Phase { Command, ReadData, WriteValue, MotionBurst, PixelBurst };
  enum class Download { Idle, Preamble1, Preamble2, Preamble3, Loading, Done };

  // Pin listeners.
  void chip_select_changed(bool level, Ticks at);
  void reset_changed(bool level, Ticks at);
  void illumination_changed(bool level, Ticks at);

  bool absent() const;
  std::uint8_t decode(const SpiFrame& frame);
  std::uint8_t begin_command(const SpiFrame& frame);
  std::uint8_t read_register(std::uint8_t address, Ticks at);
  void write_register(std::uint8_t address, std::uint8_t value, Ticks at);
  void check_read_wait(Ticks data_start);

  // The reset and illumination lines as they are now, then the state at reset.
  void power_up();
  void power_on_state();
  void download_write(std::uint8_t address, std::uint8_t value, Ticks at);
  void image_byte(std::uint8_t value);
  void set_gap_after_write(Ticks at);
  void finish_download(Ticks at);
  void note_configuration(Ticks at);
  void update_tracking(Ticks at);

  RawBurst latch_motion(Ticks at);
  void take_frame(Ticks at);
  std::uint8_t next_capture_pixel(Ticks at);
  std::uint8_t pixel_sum(Ticks at);

  void violation(Ticks at, const char* rule, const std::string& detail);

  Board& board_;
  SensorConfig config_;
  std::mt19937_64 garbage_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  MotionSource* motion_source_ = nullptr;
  PatternPixels pattern_;
  PixelSource* pixel_source_ = &pattern_;

  // Lines.
  bool span_open_ = false;
  bool in_reset_ = false;
  bool lit_ = false;

  // The transaction in progress within the open span.
  Phase phase_ = Phase::Command;
  std::uint8_t address_ = 0;
  Ticks command_end_ = 0;
  int burst_index_ = 0;
  RawBurst burst_{};
  // Set while a span that ended with a write needs a gap before the next.
  bool last_was_write_ = false;
  std::uint8_t last_write_address_ = 0;
  bool gap_due_ = false;
  Ticks gap_from_ = 0;
  Ticks gap_needed_ = 0;
  const char* gap_rule_ = "";

  // Registers and modes.
  std::array<std::uint8_t, 128> regs_{};
  std::uint16_t frame_period_ = 0;
  Download download_ = Download::Idle;
  int image_wire_index_ = 0;
  int image_received_ = 0;
  bool image_mismatch_ = false;
  bool image_fault_ = false;
  bool image_ok_ = false;
  std::uint8_t image_sum_ = 0;
  std::uint8_t image_id_ = 0;
  bool config_bits_written_ = false;
  bool extended_written_ = false;
  bool configured_ = false;
  bool capture_ = false;
  bool observing_ = false;
  Ticks observe_from_ = 0;

  // Motion.
  MotionCounts pending_;
  MotionCounts reported_;
  RawBurst latched_{};
  int bursts_ = 0;

  // Frame capture.
  std::array<std::uint8_t, kPixels> frame_{};
  int cursor_ = 0;

  int violations_ = 0;
};

}  // namespace board
