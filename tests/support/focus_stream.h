// A stand-in for the sensor as the VELTOR-focus program sees it, and the
// serial stream that program sends against it: frames with known pixels
// for the viewer's end-to-end tests.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"
#include "board/spi_device.h"

namespace view_harness {

// The sensor as VELTOR-focus sees it: single-register reads answered from a
// table, and a pixel burst answered with a known image per frame. Each chip
// select span alternates command and data bytes, except after the burst
// command, where every byte is a pixel.
class FocusSensorStub : public board::SpiDevice {
 public:
  static constexpr std::uint8_t kProductId = 0x17;
  static constexpr std::uint8_t kSromId = 0xA3;
  static constexpr std::uint8_t kPixelSum = 128;  // average 36.40889

  // Raw pixel bytes; bits 6 and 7 set now and then, which the dump drops.
  static std::uint8_t pixel(int frame, int index) {
    return static_cast<std::uint8_t>((index * 37 + frame * 11 + index / 30) % 256);
  }

  void attach(board::Board& b) {
    b.spi1().attach(this);
    b.port('A').on_change(4, [this](bool level, board::Ticks) {
      if (!level) {
        expect_command_ = true;
        burst_ = false;
      }
    });
  }

  std::uint8_t exchange(const board::SpiFrame& frame) override {
    if (burst_) {
      const std::uint8_t p = pixel(frames_, pixels_);
      if (++pixels_ == 900) {
        pixels_ = 0;
        ++frames_;
      }
      return p;
    }
    if (expect_command_) {
      command_ = frame.mosi;
      expect_command_ = false;
      if (command_ == 0x40) burst_ = true;
      return 0;
    }
    expect_command_ = true;
    switch (command_) {
      case 0x00:
        return kProductId;
      case 0x1F:
        return kSromId;
      case 0x06:
        return kPixelSum;
      case 0x11:
        return 0x1F;
      case 0x10:
        return 0x40;
      default:
        return 0;
    }
  }

 private:
  bool expect_command_ = true;
  bool burst_ = false;
  std::uint8_t command_ = 0;
  int frames_ = 0;
  int pixels_ = 0;
};

// What VELTOR-focus sends in 0.62 s against FocusSensorStub; empty when the
// run failed.
std::string focus_stream();

}  // namespace view_harness
