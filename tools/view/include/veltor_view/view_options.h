// What veltor-view's command line asks of a session.
#pragma once

#include <string>

#include "veltor_view/picture_outputs.h"
#include "veltor_view/session_outputs.h"
#include "veltor_view/units.h"

namespace veltor::view {

struct ViewOptions {
  std::string source;
  int baud = 115200;
  std::string csv;
  PictureRequests pictures;
  double cpi = kDefaultCountsPerInch;
  bool frames = false;
  std::string png_dir;
  int scale = 8;
  bool quiet = false;
  SessionOutputs outputs;  // checked before the session starts
};

}  // namespace veltor::view
