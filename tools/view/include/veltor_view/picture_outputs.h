// The pictures a distance session can leave behind, one row each: the
// option that asks for it, its help, where the request keeps the path and
// how it is drawn. The command line, the output checks and the writing all
// read this table; a new picture is one row here.
#pragma once

#include <span>
#include <string>

#include "veltor_view/track.h"
#include "veltor_view/units.h"

namespace veltor::view {

struct PictureRequests {
  std::string png;
  std::string svg;
  std::string time_plot;  // .png or .svg
};

struct PictureOutput {
  const char* option;  // "--png"
  const char* help;
  std::string PictureRequests::*path;
  bool format_by_name;  // FILE.png or FILE.svg, the name chooses
  void (*write)(const std::string& path, const Track& track, const Units& units);
};

std::span<const PictureOutput> picture_outputs();

}  // namespace veltor::view
