// The sensor's 30 x 30 image: the surface under the path's position, one
// pixel per 63.5 um (a count at 400 counts per inch; the optics stay the
// same when the resolution changes), brightness scaled to 6 bits. Row r and
// column c see the point (x + (c - 14.5) pitch, y + (14.5 - r) pitch): row 0
// is the +y edge and column 0 the -x edge, so the frame is a picture of the
// surface in the orientation of a PGM surface's image and of the track.
#pragma once

#include "board/scenario/path.h"
#include "board/scenario/path_motion.h"
#include "board/scenario/surface.h"
#include "board/sensor/pixel_source.h"

namespace board::scenario {

class SurfacePixels : public PixelSource {
 public:
  SurfacePixels(const Path& path, const Surface& surface,
                double pitch_mm = 1 / kCountsPerMillimetre)
      : path_(path), surface_(surface), pitch_mm_(pitch_mm) {}

  std::uint8_t pixel(int row, int column, Ticks at) override;

 private:
  const Path& path_;
  const Surface& surface_;
  double pitch_mm_;
  Ticks cached_at_ = kNever;
  Position cached_;
};

}  // namespace board::scenario
