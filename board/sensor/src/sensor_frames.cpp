// SensorModel: frame capture and the pixel sum.
#include "board/sensor/sensor_model.h"

#include "sensor_map.h"

namespace board {

using namespace sensor_map;

// Stores the whole image row by row as it is at one moment, so a slow readout still shows a single
// instant. Unlit, every pixel is 0.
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
  // After pixel 899 the next read starts a new frame; its first pixel carries bit 6, so a value of
  // 0x3F goes out as 0x7F.
  if (cursor_ >= kPixels) take_frame(at);
  std::uint8_t pixel = frame_[static_cast<std::size_t>(cursor_)];
  if (cursor_ == 0) pixel |= kFirstPixel;
  ++cursor_;
  return pixel;
}

// Samples the source afresh and leaves the captured frame and its cursor alone.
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

}  // namespace board
