/*
 * Produces what a distance run leaves at its end: the requested picture files and a one-line
 * summary. Both read the finished track, and write_pictures turns its failures into messages and
 * an exit status of 1 instead of throwing standard exceptions.
 */
#include "veltor_view/distance_outputs.h"

#include <cstdio>
#include <exception>

namespace veltor::view {

int write_pictures(const PictureRequests& requests, const Track& track, const Units& units,
                   std::ostream& errors) {
  // Asked first, so that an empty track is an error only for a run that wanted pictures.
  bool any = false;
  for (const PictureOutput& picture : picture_outputs())
    any = any || !(requests.*picture.path).empty();
  if (!any) return 0;
  if (track.empty()) {
    errors << "veltor-view: no distance lines arrived; no picture written\n";
    return 1;
  }
  int status = 0;
  // Each picture is tried on its own: if the first of two fails, its message is printed, the
  // second is still written and the status stays 1.
  const auto attempt = [&](const std::string& path, auto write) {
    if (path.empty()) return;
    try {
      write(path);
    } catch (const std::exception& e) {
      errors << "veltor-view: " << e.what() << '\n';
      status = 1;
    }
  };
  for (const PictureOutput& picture : picture_outputs()) {
    attempt(requests.*picture.path,
            [&](const std::string& path) { picture.write(path, track, units); });
  }
  return status;
}

std::string distance_summary(const DistanceStatus& status, const Track& track, const Units& units) {
  std::string text = "veltor-view: " + std::to_string(status.lines) + " lines, " +
                     std::to_string(status.bad_lines) + " bad lines";
  // Tests whether a count exists, not whether it is above zero: a known count of 0 still prints "0
  // gaps".
  if (status.gaps) text += ", " + std::to_string(*status.gaps) + " gaps";
  if (status.first_line_skipped) text += ", first line skipped";
  if (const auto last = track.last()) {
    char figures[160];
    std::snprintf(figures, sizeof figures, ", last %d,%d (%.2f mm, %.2f mm), %.1f mm travelled",
                  last->x, last->y, units.mm(last->x), units.mm(last->y),
                  units.mm(track.travelled()));
    text += figures;
    if (track.timed()) {
      std::snprintf(figures, sizeof figures, " in %.2f s", track.duration_s());
      text += figures;
    }
    // Movement across gaps is kept out of the travelled figure, so it is named separately when
    // there was some.
    if (track.jumped() > 0) {
      std::snprintf(figures, sizeof figures, " (not counting %.1f mm jumped at gaps)",
                    units.mm(track.jumped()));
      text += figures;
    }
    if (track.wraps() != 0) text += ", " + std::to_string(track.wraps()) + " wraps of the totals";
  }
  return text;
}

}  // namespace veltor::view
