// What a distance session leaves behind when it stops: the pictures asked
// for (the track as PNG and SVG, the time plot) and the summary line.
#pragma once

#include <ostream>
#include <string>

#include "veltor_view/picture_outputs.h"
#include "veltor_view/terminal_display.h"
#include "veltor_view/track.h"
#include "veltor_view/units.h"

namespace veltor::view {

// Writes each picture asked for; failures are said on `errors`, one line
// each. An empty track writes no picture and says so once. Returns 1 when
// a picture asked for was not written, else 0.
int write_pictures(const PictureRequests& requests, const Track& track, const Units& units,
                   std::ostream& errors);

// "veltor-view: N lines, B bad lines, G gaps, last x,y (x mm, y mm), T mm travelled in D s",
// no duration for a track without times, then the jumps at gaps that the
// distance leaves out and the wraps of the board's totals.
std::string distance_summary(const DistanceStatus& status, const Track& track, const Units& units);

}  // namespace veltor::view
