// veltor-view's outputs, checked when it starts, before the source is
// opened: every file output is resolved as veltor-sim's are
// (board::OutputPlan: links followed, a directory refused, a missing
// directory refused, two outputs on one file refused, an output on the
// input refused, /dev/stdout refused beside the summary unless a terminal),
// and a frame directory must be one that holds no frames of an earlier
// session.
#pragma once

#include <optional>
#include <string>

#include "board/output_path.h"
#include "veltor_view/picture_outputs.h"

namespace veltor::view {

struct OutputRequests {
  std::string source;  // read; "-" is standard input
  std::string csv;
  PictureRequests pictures;
  std::string png_dir;
};

struct SessionOutputs {
  std::optional<board::OutputTarget> csv;
};

// Throws board::OutputError naming the option and the path.
SessionOutputs check_outputs(const OutputRequests& requests);

// A frame directory: an existing directory without frame-*.png files, or a
// name whose nearest existing ancestor is a directory. Throws
// board::OutputError.
void check_frame_directory(const std::string& dir);

}  // namespace veltor::view
