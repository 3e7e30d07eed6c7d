/*
 * Renders the distance and frame screens as lines of text cut to the terminal's size, without
 * writing them anywhere. Each screen packs its figures into head lines, builds a legend as the
 * tail, and gives the rows between them to a track plot or a frame picture. When room runs out the
 * picture goes first, then the legend from its end, then the head. Widths are counted in UTF-8
 * characters, not bytes, because the shade blocks take three bytes each.
 */
#include "veltor_view/terminal_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace veltor::view {

namespace {

// Longer results are cut to 255 bytes; snprintf still ends them properly.
std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The first `columns` characters of `text`.
std::string fit(std::string_view text, std::size_t columns) {
  std::size_t shown = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop can stop only at the
    // start of one. Fitting "░13" to 1 column keeps all three bytes of the block.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      if (shown == columns) break;
      ++shown;
    }
    ++at;
  }
  return std::string(text.substr(0, at));
}

// Fields side by side, two spaces apart, a new line when the next one does
// not fit.
std::vector<std::string> pack(const std::vector<std::string>& fields, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& field : fields) {
    // The 2 is the gap: in 10 columns two fields of 4 characters share a line, and one more
    // character would start a new one. A field wider than the screen gets a line to itself and is
    // cut by fit.
    if (!line.empty() && display_width(line) + 2 + display_width(field) > columns) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += "  ";
    line += fit(field, columns);
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

std::string count_text(std::uint64_t n) {
  return std::to_string(n);
}

// A bordered character plot of the track, `width` x `height` inside.
std::vector<std::string> track_box(const Track& track, int width, int height) {
  std::vector<std::string> grid(static_cast<std::size_t>(height),
                                std::string(static_cast<std::size_t>(width), ' '));
  // Cells are about twice as tall as wide: half the scale across.
  const PlotMapping map(track.extent(), width / 2.0, height, 0.5);
  auto mark = [&](int x, int y, char c) {
    // The mapping works in half-width units, hence the doubling. Flooring matters left of and
    // above the plot: -0.3 becomes -1 and is dropped, where a plain cast would put it in cell 0.
    const auto column = static_cast<long>(std::floor(map.column(x) * 2));
    const auto row = static_cast<long>(std::floor(map.row(y)));
    if (column >= 0 && column < width && row >= 0 && row < height) {
      grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = c;
    }
  };
  // Later marks overwrite earlier ones in the same cell, so the order ranks them: origin, path,
  // start, and the current position on top.
  mark(0, 0, '+');
  for (const auto& p : track.points()) mark(p.x, p.y, '.');
  if (!track.empty()) {
    mark(track.points().front().x, track.points().front().y, 'o');
    mark(track.points().back().x, track.points().back().y, '@');
  }
  // Appended, not "+" + string: GCC 12 at -O3 warns falsely on that (-Wrestrict).
  std::string border(1, '+');
  border.append(static_cast<std::size_t>(width), '-').push_back('+');
  std::vector<std::string> box{border};
  for (const auto& row : grid) box.push_back("|" + row + "|");
  box.push_back(border);
  return box;
}

// Lines made of `head`, a middle part of `middle_rows` rows and `tail`,
// cut to `rows`: the middle goes first, then the tail.
std::vector<std::string> stack(std::vector<std::string> head, std::vector<std::string> middle,
                               const std::vector<std::string>& tail, std::size_t rows) {
  // The middle is kept whole or dropped whole, as a plot missing some of its rows would mislead.
  if (head.size() + middle.size() + tail.size() > rows) middle.clear();
  append(head, middle);
  for (const auto& line : tail) {
    if (head.size() < rows) head.push_back(line);
  }
  head.resize(std::min(head.size(), rows));
  return head;
}

// A bar `width` characters wide, filled to `fraction`.
std::string bar(double fraction, int width) {
  // The width leaves out the brackets, so the text is two characters longer. The clamp keeps a
  // fraction outside 0 to 1 from over- or underfilling the bar.
  const int filled = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * width));
  std::string text = "[";
  for (int i = 0; i < width; ++i) text += i < filled ? "#" : "-";
  return text + "]";
}

// The frame in rows x 2*rows characters, each cell the mean of the pixels
// it covers.
std::vector<std::string> frame_picture(const Frame& frame, int rows) {
  std::vector<std::string> picture;
  // Twice as many columns as rows, since character cells are about twice as tall as wide.
  const int columns = 2 * rows;
  for (int r = 0; r < rows; ++r) {
    std::string line = "|";
    const int row_from = r * kFrameSide / rows;
    // Each cell covers at least one pixel, so count below is never zero. With as many rows as the
    // frame has, two neighbouring columns show the same pixel.
    const int row_to = std::max(row_from + 1, (r + 1) * kFrameSide / rows);
    for (int c = 0; c < columns; ++c) {
      const int column_from = c * kFrameSide / columns;
      const int column_to = std::max(column_from + 1, (c + 1) * kFrameSide / columns);
      int sum = 0;
      int count = 0;
      for (int y = row_from; y < row_to; ++y) {
        for (int x = column_from; x < column_to; ++x) {
          // Divided by 4 as in frame_figures, so that shades and figures share one scale.
          sum += frame.at(y, x) / 4;
          ++count;
        }
      }
      line += shade_of(sum / count);
    }
    picture.push_back(line + "|");
  }
  return picture;
}

}  // namespace

// Counts the bytes that start a UTF-8 character, taking each character as one column wide.
std::size_t display_width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string_view shade_of(int pixel) {
  static constexpr std::array<std::string_view, 5> kShades = {" ", "░", "▒", "▓", "█"};
  // Bands of 13: 0 to 12 is blank, 13 to 25 the lightest shade, and 52 to 63 the full block. The
  // clamp keeps the index within the five shades.
  return kShades[static_cast<std::size_t>(std::clamp(pixel, 0, 63) / 13)];
}

// Sharpness is the mean squared difference between neighbouring pixels: a pair of 10 and 14 adds
// 16, and a uniform frame scores 0.
FrameFigures frame_figures(const Frame& frame) {
  FrameFigures figures;
  // Starts at the top of the scale so that the first pixel can only lower it or match it.
  figures.min = 63;
  double sum = 0;
  double squares = 0;
  int pairs = 0;
  auto value = [&](int row, int column) { return frame.at(row, column) / 4; };
  for (int row = 0; row < kFrameSide; ++row) {
    for (int column = 0; column < kFrameSide; ++column) {
      const int v = value(row, column);
      sum += v;
      figures.min = std::min(figures.min, v);
      figures.max = std::max(figures.max, v);
      // Looking only right and down counts each neighbouring pair once; the last column and row
      // have no such neighbour.
      if (column + 1 < kFrameSide) {
        const int d = v - value(row, column + 1);
        squares += d * d;
        ++pairs;
      }
      if (row + 1 < kFrameSide) {
        const int d = v - value(row + 1, column);
        squares += d * d;
        ++pairs;
      }
    }
  }
  figures.mean = sum / static_cast<double>(kFramePixels);
  figures.sharpness = squares / pairs;
  return figures;
}

std::vector<std::string> render_distance_screen(const DistanceStatus& status, const Track& track,
                                                const Units& units, ScreenSize size) {
  // At least one column and row: a negative size would turn into a huge unsigned one.
  const auto columns = static_cast<std::size_t>(std::max(1, size.columns));
  const auto rows = static_cast<std::size_t>(std::max(1, size.rows));
  std::vector<std::string> head{fit("veltor-view  " + status.source, columns)};
  const auto last = track.last();
  std::vector<std::string> fields;
  if (last) {
    fields.push_back(format("x %.2f mm (%d)", units.mm(last->x), last->x));
    fields.push_back(format("y %.2f mm (%d)", units.mm(last->y), last->y));
  } else {
    fields.insert(fields.end(), {"x - mm", "y - mm"});
  }
  fields.push_back(format("travelled %.1f mm", units.mm(track.travelled())));
  // A file's lines have no arrival times (see Track::timed): no speed, no rate.
  fields.push_back(track.timed() ? format("speed %.1f mm/s", status.speed_mm_s) : "speed -");
  fields.push_back("lines " + count_text(status.lines));
  fields.push_back(track.timed() ? format("rate %.1f/s", status.rate) : "rate -");
  fields.push_back("bad " + count_text(status.bad_lines));
  fields.push_back("gaps " + (status.gaps ? count_text(*status.gaps) : std::string("-")));
  append(head, pack(fields, columns));

  std::vector<std::string> tail = pack({"o start", "@ now", ". path", "+ origin",
                                        format("1 figure = %.4g mm", units.mm_per_figure())},
                                       columns);
  tail.push_back(
      fit("last bad: " + (status.last_bad.empty() ? std::string("-") : status.last_bad), columns));

  // The plot takes the rows left, at least three inside its border.
  const long plot_rows = static_cast<long>(rows) - static_cast<long>(head.size() + tail.size()) - 2;
  std::vector<std::string> plot;
  if (plot_rows >= 3 && columns >= 6) {
    plot = track_box(track, static_cast<int>(columns) - 2, static_cast<int>(plot_rows));
  }
  return stack(std::move(head), std::move(plot), tail, rows);
}

std::vector<std::string> render_frame_screen(const FrameStatus& status,
                                             const std::optional<Frame>& frame, ScreenSize size) {
  const auto columns = static_cast<std::size_t>(std::max(1, size.columns));
  const auto rows = static_cast<std::size_t>(std::max(1, size.rows));
  std::vector<std::string> head{fit("veltor-view --frames  " + status.source, columns)};
  head.push_back(
      fit("board: " + (status.identity.empty() ? std::string("-") : status.identity), columns));
  append(head, pack({"frames " + count_text(status.frames), "cut " + count_text(status.cut_frames),
                     "fail " + count_text(status.pixel_fails),
                     "bad " + count_text(status.bad_lines), format("rate %.1f/s", status.rate)},
                    columns));
  // Before the first frame there is nothing to measure, so the screen ends after the head, without
  // a legend.
  if (!frame) {
    head.push_back(fit("waiting for a frame", columns));
    head.resize(std::min(head.size(), rows));
    return head;
  }
  const FrameFigures f = frame_figures(*frame);
  append(head, pack({"frame " + std::to_string(frame->number), format("mean %.1f", f.mean),
                     format("min %d", f.min), format("max %d", f.max)},
                    columns));
  // Taking in the current frame keeps the percentage at 100 or below, even if the status has not
  // caught up with it.
  const double best = std::max(status.best_sharpness, f.sharpness);
  const std::string figure = format("sharpness %.1f ", f.sharpness);
  const std::string reference =
      format(" %.0f%% of best %.1f", best > 0 ? 100 * f.sharpness / best : 0.0, best);
  // Both texts are plain ASCII, so their byte sizes are their widths, and the 2 is for the
  // brackets. In 50 columns, "sharpness 12.3 " and " 82% of best 15.0" take 32, which leaves a bar
  // of 16.
  const long bar_width =
      static_cast<long>(columns) - static_cast<long>(figure.size() + reference.size()) - 2;
  head.push_back(fit(
      figure +
          bar(best > 0 ? f.sharpness / best : 0, static_cast<int>(std::clamp(bar_width, 3L, 30L))) +
          reference,
      columns));

  // Each number is the lowest value drawn with its shade and must follow the bands in shade_of.
  const std::vector<std::string> tail =
      pack({"shades of 0-63:", "░13", "▒26", "▓39", "█52"}, columns);
  const long free_rows = static_cast<long>(rows) - static_cast<long>(head.size() + tail.size());
  // A picture of this many rows is twice as wide plus two borders, so 80 columns allow at most 39.
  // It never exceeds the frame's own side, so pixels are not stretched over several rows.
  const long side =
      std::min({static_cast<long>(kFrameSide), free_rows, (static_cast<long>(columns) - 2) / 2});
  std::vector<std::string> picture;
  // Below 4 rows, or with a negative count, the picture stays empty and stack shows just the text.
  if (side >= 4) picture = frame_picture(*frame, static_cast<int>(side));
  return stack(std::move(head), std::move(picture), tail, rows);
}

}  // namespace veltor::view
