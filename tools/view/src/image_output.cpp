/*
 * Draws frames and tracks into pixel images or SVG text, and moves images to and from PNG files.
 * render_track and track_svg build the same PlotMapping from the track's extent, so both place a
 * point alike; the first rounds to whole pixels, the second keeps two decimals. The drawing
 * helpers all end in put, which does the clipping. File functions report failure by throwing.
 */
#include "veltor_view/image_output.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veltor::view {

namespace {

// track_svg repeats these colours in hex, such as 20, 60, 200 as #143cc8, so a change here needs
// one there.
constexpr std::uint8_t kAxis[3] = {190, 190, 190};
constexpr std::uint8_t kPath[3] = {20, 60, 200};
constexpr std::uint8_t kStart[3] = {0, 160, 0};
constexpr std::uint8_t kEnd[3] = {210, 0, 0};
constexpr int kMargin = 12;

// Frees libpng's state when a write or read ends, on every path.
struct PngImageGuard {
  png_image* image;
  ~PngImageGuard() { png_image_free(image); }
};

void put(Image& image, int x, int y, const std::uint8_t (&colour)[3]) {
  // Points outside the image are dropped, so line and dot need no bounds checks of their own.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  std::copy(colour, colour + 3, image.pixel(x, y));
}

// Bresenham's algorithm in whole numbers: dy is kept negative, and error tells which axis to step
// next. From (0,0) to (3,1), error starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1). Both
// ends are drawn, and equal ends give one pixel.
void line(Image& image, int x0, int y0, int x1, int y1, const std::uint8_t (&colour)[3]) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  while (true) {
    put(image, x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

void dot(Image& image, int x, int y, const std::uint8_t (&colour)[3]) {
  for (int j = -3; j <= 3; ++j) {
    for (int i = -3; i <= 3; ++i) {
      // A disc of radius 3: offset (3,0) gives 9 and is in, (3,1) gives 10 and is out.
      if (i * i + j * j <= 9) put(image, x + i, y + j, colour);
    }
  }
}

int to_pixel(double v) {
  return static_cast<int>(std::lround(v));
}

}  // namespace

void write_png(const std::filesystem::path& path, const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  PngImageGuard guard{&png};
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.data.data(), 0, nullptr)) {
    // The message is copied into the exception before the guard frees libpng's state.
    throw std::runtime_error("cannot write " + path.string() + ": " + png.message);
  }
}

Image read_png(const std::filesystem::path& path, int channels) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  PngImageGuard guard{&png};
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    throw std::runtime_error("cannot read " + path.string() + ": " + png.message);
  }
  // Set between the two read calls: the first fills in the file's own format, and this replaces it
  // so that libpng converts while reading. The buffer can be sized only now, when width and height
  // are known.
  png.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  Image image(static_cast<int>(png.width), static_cast<int>(png.height), channels);
  if (!png_image_finish_read(&png, nullptr, image.data.data(), 0, nullptr)) {
    throw std::runtime_error("cannot read " + path.string() + ": " + png.message);
  }
  return image;
}

Image render_frame(const Frame& frame, int scale) {
  scale = std::max(1, scale);
  Image image(kFrameSide * scale, kFrameSide * scale, 1);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      *image.pixel(x, y) = frame.at(y / scale, x / scale);
    }
  }
  return image;
}

Image render_track(const Track& track, int width, int height) {
  Image image(width, height, 3, 255);
  const PlotMapping map(track.extent(), width, height, kMargin);
  const int origin_x = to_pixel(map.column(0));
  const int origin_y = to_pixel(map.row(0));
  // Later drawing covers earlier: axes, then path, then dots. The end dot comes last, so it hides
  // the start dot when the track returns to its start.
  line(image, 0, origin_y, width - 1, origin_y, kAxis);
  line(image, origin_x, 0, origin_x, height - 1, kAxis);
  const auto& points = track.points();
  // Starts at 1, as each segment needs the point before it; a track of one point shows only its
  // dots.
  for (std::size_t i = 1; i < points.size(); ++i) {
    line(image, to_pixel(map.column(points[i - 1].x)), to_pixel(map.row(points[i - 1].y)),
         to_pixel(map.column(points[i].x)), to_pixel(map.row(points[i].y)), kPath);
  }
  if (!points.empty()) {
    dot(image, to_pixel(map.column(points.front().x)), to_pixel(map.row(points.front().y)), kStart);
    dot(image, to_pixel(map.column(points.back().x)), to_pixel(map.row(points.back().y)), kEnd);
  }
  return image;
}

std::string track_svg(const Track& track, int width, int height) {
  const PlotMapping map(track.extent(), width, height, kMargin);
  std::ostringstream svg;
  // With std::fixed this means two decimals for the mapped coordinates; whole numbers such as
  // width print unchanged.
  svg.precision(2);
  svg << std::fixed;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg << "<line x1=\"0\" y1=\"" << map.row(0) << "\" x2=\"" << width << "\" y2=\"" << map.row(0)
      << "\" stroke=\"#bebebe\"/>\n";
  svg << "<line x1=\"" << map.column(0) << "\" y1=\"0\" x2=\"" << map.column(0) << "\" y2=\""
      << height << "\" stroke=\"#bebebe\"/>\n";
  const auto& points = track.points();
  svg << "<polyline fill=\"none\" stroke=\"#143cc8\" stroke-width=\"1.5\" points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    svg << (i == 0 ? "" : " ") << map.column(points[i].x) << ',' << map.row(points[i].y);
  }
  svg << "\"/>\n";
  if (!points.empty()) {
    svg << "<circle cx=\"" << map.column(points.front().x) << "\" cy=\""
        << map.row(points.front().y) << "\" r=\"3\" fill=\"#00a000\"/>\n";
    svg << "<circle cx=\"" << map.column(points.back().x) << "\" cy=\"" << map.row(points.back().y)
        << "\" r=\"3\" fill=\"#d20000\"/>\n";
    // Shows the last point's own x and y, not its place in the picture.
    svg << "<text x=\"4\" y=\"" << height - 4 << "\" font-family=\"monospace\" font-size=\"11\">"
        << points.size() << " lines, last " << points.back().x << ',' << points.back().y
        << "</text>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushed before the test, since a full disk may show only when the buffer is written out. A
  // failed open also leaves the stream in error, so one test covers opening, writing and flushing.
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace veltor::view
