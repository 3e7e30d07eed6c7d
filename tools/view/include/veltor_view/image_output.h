// Pictures written when veltor-view stops or a frame arrives: PNG through
// libpng's simplified API, SVG as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "veltor_view/frame_parser.h"
#include "veltor_view/track.h"

namespace veltor::view {

// 8-bit RGB or grey pixels, row-major.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 1;  // 1 grey, 3 RGB
  std::vector<std::uint8_t> data;

  Image(int w, int h, int c, std::uint8_t fill = 0)
      : width(w), height(h), channels(c), data(static_cast<std::size_t>(w * h * c), fill) {}
  std::uint8_t* pixel(int x, int y) {
    return &data[static_cast<std::size_t>((y * width + x) * channels)];
  }
  const std::uint8_t* pixel(int x, int y) const {
    return &data[static_cast<std::size_t>((y * width + x) * channels)];
  }
};

// Throws std::runtime_error naming the file when it cannot be written.
void write_png(const std::filesystem::path& path, const Image& image);
// Reads a PNG back as grey or RGB (for checks); throws on failure.
Image read_png(const std::filesystem::path& path, int channels);

// The frame's dump bytes as grey levels, each pixel a scale x scale block.
Image render_frame(const Frame& frame, int scale);
// The track on white: axes through the origin, the path in blue, its start
// green, its end red.
Image render_track(const Track& track, int width, int height);
std::string track_svg(const Track& track, int width, int height);
void write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace veltor::view
