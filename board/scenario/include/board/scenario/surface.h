// The surface under the sensor: a brightness from 0 (dark) to 1 at each
// point, in millimetres.
//
//   texture:scale=0.4,contrast=0.8,seed=N   seeded procedural texture (value
//                                           noise, features about scale mm)
//   pgm:FILE,pixel_mm=0.0635                a PGM image (P2 or P5), tiled, row 0
//                                           at the top (+y); one image pixel
//                                           per sensor pixel unless pixel_mm says
#pragma once

#include <cstdint>
#include <memory>

#include "board/scenario/description.h"

namespace board::scenario {

class Surface {
 public:
  virtual ~Surface() = default;
  virtual double brightness(double x_mm, double y_mm) const = 0;
};

std::unique_ptr<Surface> make_surface(const Description& description, std::uint64_t seed);

}  // namespace board::scenario
