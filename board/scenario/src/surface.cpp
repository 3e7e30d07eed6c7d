/*
 * Builds the surface a description asks for: a seeded random texture, or a grey image repeated
 * over the plane. make_surface reads the parameters, picks the kind and returns a Surface whose
 * brightness maps a position to a value from 0 to 1. For an image, PgmReader works through the
 * file's bytes with one cursor, at_, checks the header against the limits and the file size, and
 * hands the scaled pixels to ImageSurface.
 */
#include "board/scenario/surface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "board/scenario/input_file.h"
#include "board/scenario/path_motion.h"
#include "random.h"

namespace board::scenario {

namespace {

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends, so neighbouring lattice cells
// join without a crease. 0.25 gives 0.15625.
double smooth(double f) {
  return f * f * (3 - 2 * f);
}

// Value noise: random values on a lattice, smoothly blended; three octaves.
class TextureSurface : public Surface {
 public:
  // scale is divided by and must not be 0; make_surface keeps it at 1e-3 or more.
  TextureSurface(double scale, double contrast, std::uint64_t seed)
      : scale_(scale), contrast_(contrast), seed_(seed) {}

  double brightness(double x, double y) const override {
    double sum = 0;
    double weight = 0;
    double amplitude = 1;
    double frequency = 1 / scale_;
    for (std::uint64_t octave = 0; octave < 3; ++octave) {
      // Each octave halves the amplitude and the cell size: a scale of 0.4 gives 2.5, 5 and 10
      // cells per unit. The seed is shifted per octave so that the layers do not reuse one
      // lattice.
      sum += amplitude * noise(x * frequency, y * frequency, seed_ + octave * 0x51ED27ull);
      weight += amplitude;
      amplitude *= 0.5;
      frequency *= 2;
    }
    // Dividing by weight (1.75) makes a weighted mean, which is then spread around 0.5. With
    // contrast 0.8, a mean of 0.75 gives 0.82, and a mean of 1 gives 1.14, which the clamp cuts to
    // 1. Contrast 0 is an even 0.5.
    return std::clamp(0.5 + contrast_ * (sum / weight - 0.5) * 1.6, 0.0, 1.0);
  }

 private:
  static double noise(double x, double y, std::uint64_t seed) {
    // floor, not a plain cast, keeps cells even across zero: -0.25 lies in cell -1 at offset 0.75,
    // where a cast would give cell 0 and a negative offset.
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iy = static_cast<std::int64_t>(fy);
    const double u = smooth(x - fx);
    const double v = smooth(y - fy);
    const double a = lattice_value(ix, iy, seed);
    const double b = lattice_value(ix + 1, iy, seed);
    const double c = lattice_value(ix, iy + 1, seed);
    const double d = lattice_value(ix + 1, iy + 1, seed);
    // Blends along x on the lower edge (a, b) and the upper edge (c, d), then between the two
    // along y.
    return (a + u * (b - a)) + v * ((c + u * (d - c)) - (a + u * (b - a)));
  }

  double scale_, contrast_;
  std::uint64_t seed_;
};

// Holds the pixels row by row; pixels must have width times height entries, as brightness indexes
// it unchecked.
class ImageSurface : public Surface {
 public:
  ImageSurface(int width, int height, std::vector<double> pixels, double pixel_mm)
      : width_(width), height_(height), pixels_(std::move(pixels)), pixel_mm_(pixel_mm) {}

  // Nearest image pixel, the image repeated in both directions; image row 0
  // is at the top (largest y of its tile).
  double brightness(double x, double y) const override {
    const auto column = wrap(static_cast<std::int64_t>(std::floor(x / pixel_mm_)), width_);
    // y is negated because rows count downwards: just above y = 0 the row is -1, which wraps to
    // the last one, and just below it is row 0 of the next tile.
    const auto row = wrap(static_cast<std::int64_t>(std::floor(-y / pixel_mm_)), height_);
    return pixels_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(column)];
  }

 private:
  // % keeps the sign of v, so n is added and the remainder taken again: for n = 4, -1 gives 3 and
  // 5 gives 1.
  static std::int64_t wrap(std::int64_t v, int n) { return ((v % n) + n) % n; }

  int width_, height_;
  std::vector<double> pixels_;
  double pixel_mm_;
};

// A surface image's bounds: 16 Mpixel, and the bytes of the largest P2
// text such an image needs ("65535 " a pixel).
constexpr std::size_t kMaxPgmPixels = std::size_t{1} << 24;
constexpr std::size_t kMaxPgmBytes = kMaxPgmPixels * 6 + 4096;

// A PGM reader: P2 (text) or P5 (binary), maxval up to 65535, # comments.
// The size the header promises is checked against the file's before any
// pixel memory is taken.
class PgmReader {
 public:
  PgmReader(std::string bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}

  std::unique_ptr<Surface> read(double pixel_mm) {
    if (bytes_.size() < 2 || bytes_[0] != 'P' || (bytes_[1] != '2' && bytes_[1] != '5')) {
      fail("not a PGM image (it must start with P2 or P5)");
    }
    const bool binary = bytes_[1] == '5';
    at_ = 2;
    const long width = number("width");
    const long height = number("height");
    const long maxval = number("maximum value");
    // Checked before the multiplication below: with sides up to 32768 the product is at most 2^30
    // and cannot overflow.
    if (width < 1 || height < 1 || width > 1 << 15 || height > 1 << 15) fail("bad width or height");
    if (maxval < 1 || maxval > 65535) fail("maximum value must be 1 to 65535");
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::string promised = std::to_string(width) + " x " + std::to_string(height);
    if (count > kMaxPgmPixels) fail(promised + " pixels is more than 16 Mpixel");
    const std::size_t size = maxval > 255 ? 2 : 1;
    // P5: the bytes after the header; P2: at least a digit and a separator
    // for each pixel but the last.
    const std::size_t needed = binary ? at_ + 1 + count * size : at_ + 2 * count - 1;
    if (bytes_.size() < needed) {
      fail("image data ends early: the header promises " + promised + " pixels, " +
           std::to_string(needed) + " bytes or more, and the file has " +
           std::to_string(bytes_.size()));
    }
    std::vector<double> pixels(count);
    if (binary) {
      ++at_;  // the single white-space character after the header
      const auto byte = [this](std::size_t i) {
        return unsigned{static_cast<unsigned char>(bytes_[i])};
      };
      for (std::size_t i = 0; i < count; ++i) {
        // Two-byte samples have the high byte first: 1 then 2 is 258. The size check above keeps
        // these indexes inside bytes_. Samples over maxval are capped at 1.
        const unsigned value =
            size == 2 ? (byte(at_ + 2 * i) << 8u) | byte(at_ + 2 * i + 1) : byte(at_ + i);
        pixels[i] = std::min(1.0, value / static_cast<double>(maxval));
      }
    } else {
      // The length check is just a lower bound for text, so a file with too few values can still
      // fail here, in number.
      for (double& pixel : pixels) {
        pixel =
            std::min(1.0, static_cast<double>(number("pixel value")) / static_cast<double>(maxval));
      }
    }
    return std::make_unique<ImageSurface>(static_cast<int>(width), static_cast<int>(height),
                                          std::move(pixels), pixel_mm);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw ScenarioError("surface file " + name_ + ": " + why);
  }

  // Reads the next unsigned number and leaves at_ on the character after it. The outer loop
  // repeats because a comment may be followed by more white space or another comment. Nine digits
  // at most keep the value within a 32-bit long. A minus sign, a letter or the end of the data
  // gives no digits and fails.
  long number(const char* what) {
    for (;;) {
      while (at_ < bytes_.size() && std::isspace(static_cast<unsigned char>(bytes_[at_]))) ++at_;
      if (at_ < bytes_.size() && bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
        continue;
      }
      break;
    }
    long value = 0;
    std::size_t digits = 0;
    while (at_ < bytes_.size() && std::isdigit(static_cast<unsigned char>(bytes_[at_])) &&
           digits < 9) {
      value = value * 10 + (bytes_[at_] - '0');
      ++at_;
      ++digits;
    }
    if (digits == 0) fail(std::string("expected the ") + what);
    // A tenth digit would be read as the next number.
    if (at_ < bytes_.size() && std::isdigit(static_cast<unsigned char>(bytes_[at_]))) {
      fail(std::string("the ") + what + " has more than 9 digits");
    }
    return value;
  }

  std::string bytes_;
  std::string name_;
  std::size_t at_ = 0;
};

}  // namespace

std::unique_ptr<Surface> make_surface(const Description& description, std::uint64_t seed) {
  DescriptionReader p(description);
  std::unique_ptr<Surface> surface;
  if (description.kind == "texture") {
    const double scale = p.get("scale", 0.4, 1e-3, 1e6);
    const double contrast = p.get("contrast", 0.8, 0, 1);
    // A seed in the description wins over the one passed in.
    const std::uint64_t own_seed = p.get_seed("seed", seed);
    surface = std::make_unique<TextureSurface>(scale, contrast, own_seed);
  } else if (description.kind == "pgm") {
    // By default an image pixel is as wide as one count.
    const double pixel_mm = p.get("pixel_mm", 1 / kCountsPerMillimetre, 1e-4, 1e6);
    surface = PgmReader(read_input_file(description.file, "surface file", kMaxPgmBytes),
                        description.file.string())
                  .read(pixel_mm);
  } else {
    throw ScenarioError("surface '" + description.text + "': unknown kind '" + description.kind +
                        "' (known: texture, pgm:FILE)");
  }
  // Comes after the get calls, which tell the reader the names it may accept. For a pgm the image
  // has been read by then, so a bad file is reported before an unknown parameter.
  p.finish();
  return surface;
}

}  // namespace board::scenario
