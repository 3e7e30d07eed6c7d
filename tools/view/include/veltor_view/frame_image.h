// A frame as a grey PNG: each sensor pixel a scale x scale block, its grey
// level the frame-dump byte (the 0 ... 63 pixel value times 4). Row 0 of
// the dump is the top row of the picture, as it is the top (+y) edge of
// what the sensor sees, so the frame reads like the surface image and the
// track plot, +y up.
#pragma once

#include <filesystem>

#include "veltor_view/frame_parser.h"

namespace veltor::view {

// Throws std::runtime_error naming the file when it cannot be written.
void write_frame_png(const std::filesystem::path& path, const Frame& frame, int scale);

}  // namespace veltor::view
