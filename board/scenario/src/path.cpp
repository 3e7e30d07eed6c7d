/*
 * Builds the sensor's movement, a position in millimetres for each time in seconds, from a
 * Description. make_path chooses a class by kind, reads its parameters within bounds, refuses
 * leftovers and wraps the result so that a repeated time costs nothing. Still, line, circle and
 * figure-eight paths are plain formulas. The random walk and the CSV path keep a position in their
 * data between calls, changed inside the const at(); it saves work without changing answers, but
 * two threads must not query one path at once.
 */
#include "board/scenario/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "board/text/decimal_number.h"
#include "board/scenario/input_file.h"
#include "random.h"
#include "remembered_path.h"

namespace board::scenario {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kBig = 1e6;

double radians(double degrees) {
  return degrees * kPi / 180.0;
}

class StillPath : public Path {
 public:
  Position at(double) const override { return {}; }
};

class LinePath : public Path {
 public:
  // The cosine and sine are taken once, as a unit vector; the angle runs counter-clockwise from
  // +x. A length of 0 means an endless line.
  LinePath(double speed, double angle_deg, double length)
      : speed_(speed),
        dx_(std::cos(radians(angle_deg))),
        dy_(std::sin(radians(angle_deg))),
        length_(length) {}
  Position at(double t) const override {
    // A time before the start counts as 0, so the path waits at its first point.
    double d = speed_ * std::max(t, 0.0);
    if (length_ > 0) {
      // Back and forth: a triangle wave between 0 and length.
      const double phase = std::fmod(d, 2 * length_);
      // With speed 20 and length 10, t = 0.75 gives d = 15; the phase 15 is past 10, so the point
      // is on its way back at 20 - 15 = 5.
      d = phase <= length_ ? phase : 2 * length_ - phase;
    }
    return {d * dx_, d * dy_};
  }

 private:
  double speed_, dx_, dy_, length_;
};

class CirclePath : public Path {
 public:
  CirclePath(double radius, double period) : radius_(radius), omega_(2 * kPi / period) {}
  Position at(double t) const override {
    const double a = omega_ * std::max(t, 0.0);
    // Subtracting 1 puts the centre at (-radius, 0), so the path starts at (0, 0) and runs
    // counter-clockwise. With radius 20 and period 4, t = 1 gives (-20, 20).
    return {radius_ * (std::cos(a) - 1), radius_ * std::sin(a)};
  }

 private:
  double radius_, omega_;
};

// Lemniscate of Gerono: x = a sin(wt), y = a/2 sin(2wt), size = 2a wide.
class FigureEightPath : public Path {
 public:
  FigureEightPath(double size, double period) : half_(size / 2), omega_(2 * kPi / period) {}
  Position at(double t) const override {
    const double a = omega_ * std::max(t, 0.0);
    // A size of 40 gives x within 20 and y within 10 of the crossing point, which is (0, 0) and is
    // passed twice per period.
    return {half_ * std::sin(a), half_ / 2 * std::sin(2 * a)};
  }

 private:
  double half_, omega_;
};

// Constant speed, heading changed by a normal step at every step interval.
// Steps are generated forward on demand. The states of the last few steps
// are kept, so a query a little back in time is answered at once; anything
// older starts over from the seed. Memory does not grow with the run.
class WalkPath : public Path {
 public:
  // Independent turns add up by their squares, so scaling by the square root of the step makes the
  // spread of heading after one second equal turn_deg for any step length. With 90 degrees and
  // 0.05 s, each turn has a deviation of about 20.1 degrees, and 20 of them give 20.1 * sqrt(20) =
  // 90.
  WalkPath(double speed, double turn_deg, double step, std::uint64_t seed)
      : speed_(speed),
        turn_(radians(turn_deg) * std::sqrt(step)),
        step_(step),
        seed_(seed),
        state_(start_state(seed)) {
    // Puts step 0 in the ring, so an early query back to the start finds it.
    remember();
  }

  Position at(double t) const override {
    t = std::max(t, 0.0);
    const auto wanted = static_cast<std::uint64_t>(std::floor(t / step_));
    if (wanted < state_.index) {
      // The slot may hold a later step with the same remainder, so its index is compared. At step
      // 100 the ring holds 37 to 100: step 90 is found in slot 26, but slot 30 holds step 94, so a
      // query for step 30 starts from the seed. Replaying makes the same random draws and so gives
      // the same positions.
      const State& kept = history_[wanted % kHistory];
      state_ = kept.index == wanted && wanted + kHistory > state_.index ? kept : start_state(seed_);
    }
    while (state_.index < wanted) {
      // The finished step is added along its own heading, before the turn. Turning first would
      // move the path sideways at step boundaries, because the return below runs the open part of
      // a step along the current heading.
      state_.start.x_mm += speed_ * step_ * std::cos(state_.heading);
      state_.start.y_mm += speed_ * step_ * std::sin(state_.heading);
      state_.heading += turn_ * state_.random.normal();
      ++state_.index;
      remember();
    }
    // Only the time since the current step began is left: for t = 0.12 and steps of 0.05, index is
    // 2 and 0.02 s remain.
    const double d = speed_ * (t - static_cast<double>(state_.index) * step_);
    return {state_.start.x_mm + d * std::cos(state_.heading),
            state_.start.y_mm + d * std::sin(state_.heading)};
  }

 private:
  static constexpr std::uint64_t kHistory = 64;
  // Holds the generator along with the position, so going on from a kept state repeats the very
  // draws that followed it.
  struct State {
    std::uint64_t index = 0;
    Position start;
    double heading = 0;
    Random random{0};
  };

  static State start_state(std::uint64_t seed) {
    State s;
    s.random = Random(seed);
    // The first draw picks the starting direction from the full circle; the turns use the draws
    // after it, so an extra draw here would change the walk of every seed.
    s.heading = 2 * kPi * s.random.uniform();
    return s;
  }
  void remember() const { history_[state_.index % kHistory] = state_; }

  double speed_, turn_, step_;
  std::uint64_t seed_;
  mutable State state_;
  mutable std::array<State, kHistory> history_{};
};

class CsvPath : public Path {
 public:
  struct Row {
    double t;
    Position p;
  };
  // Needs at least one row and strictly increasing times, because at() divides by the time between
  // neighbours; load_csv checks both.
  explicit CsvPath(std::vector<Row> rows) : rows_(std::move(rows)) {
    // Positions relative to the first row, so the path starts at (0, 0).
    const Position origin = rows_.front().p;
    for (Row& r : rows_) r.p = {r.p.x_mm - origin.x_mm, r.p.y_mm - origin.y_mm};
  }

  Position at(double t) const override {
    // Outside the rows the path rests at its nearest end. Past these two tests t lies strictly
    // between the first and last times, so a row exists on either side of it.
    if (t <= rows_.front().t) return rows_.front().p;
    if (t >= rows_.back().t) return rows_.back().p;
    // Rows after the cursor are usually next; otherwise search.
    if (cursor_ + 1 >= rows_.size() || rows_[cursor_].t > t || rows_[cursor_ + 1].t < t) {
      if (cursor_ + 2 < rows_.size() && rows_[cursor_ + 1].t <= t && rows_[cursor_ + 2].t >= t) {
        ++cursor_;
      } else {
        const auto next = std::upper_bound(rows_.begin(), rows_.end(), t,
                                           [](double v, const Row& r) { return v < r.t; });
        // upper_bound finds the first row later than t, so the row before it starts the segment.
        // For times 0, 1, 2 and t = 1.5 it finds row 2 and the cursor becomes 1.
        cursor_ = static_cast<std::size_t>(next - rows_.begin()) - 1;
      }
    }
    const Row& a = rows_[cursor_];
    const Row& b = rows_[cursor_ + 1];
    const double f = (t - a.t) / (b.t - a.t);
    return {a.p.x_mm + f * (b.p.x_mm - a.p.x_mm), a.p.y_mm + f * (b.p.y_mm - a.p.y_mm)};
  }

 private:
  std::vector<Row> rows_;
  mutable std::size_t cursor_ = 0;
};

// Bounds of a path file, checked as it is read: as many rows as memory
// allows comfortably, positions within the built-in paths' range.
constexpr std::size_t kMaxCsvRows = 4'000'000;
constexpr std::size_t kMaxCsvBytes = std::size_t{256} << 20;
// The row, time and position limits are also written out in load_csv's messages, which must change
// with them.
constexpr double kMaxCsvSeconds = 1e8;

// Three numbers separated by commas, semicolons, tabs or spaces. A cell
// that is not a finite decimal is left in `cell` for the message.
bool parse_fields(std::string_view line, std::string& cell, double out[3]) {
  // A run of separators counts as one, so "0, 1, 2" has three fields, and so has "0,,1,2".
  int count = 0;
  std::size_t at = 0;
  cell.clear();
  const auto separator = [](char c) { return c == ',' || c == ';' || c == '\t' || c == ' '; };
  while (at < line.size()) {
    while (at < line.size() && separator(line[at])) ++at;
    if (at == line.size()) break;
    std::size_t end = at;
    while (end < line.size() && !separator(line[end])) ++end;
    // A fourth field fails with cell empty, so the message names no bad cell and only says what
    // was expected.
    if (count == 3) return false;
    cell.assign(line.substr(at, end - at));
    const std::optional<double> value = board::text::decimal_number(cell);
    if (!value) return false;
    out[count] = *value;
    cell.clear();
    ++count;
    at = end;
  }
  return count == 3;
}

// A first line of column names: no digit, and no cell that C would read
// as a number ("nan", "inf"), which is a bad row rather than a name.
bool is_header(std::string_view line) {
  if (line.find_first_of("0123456789") != std::string_view::npos) return false;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find_first_of(",;\t ", at), line.size());
    const std::string cell(line.substr(at, end - at));
    // strtod is used because it also reads "nan" and "inf". "inf" is consumed whole and rules out
    // a header, while "info" stops before its last letter and passes as a name.
    char* stop = nullptr;
    static_cast<void>(std::strtod(cell.c_str(), &stop));
    if (!cell.empty() && stop == cell.c_str() + cell.size()) return false;
    at = end + 1;
  }
  return true;
}

std::unique_ptr<Path> load_csv(const Description& description) {
  const std::string name = description.file.string();
  const std::string text = read_input_file(description.file, "path file", kMaxCsvBytes);
  std::vector<CsvPath::Row> rows;
  std::string cell;
  const auto fail = [&](int number, const std::string& why) {
    throw ScenarioError("path file " + name + ":" + std::to_string(number) + ": " + why);
  };
  int number = 0;
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a newline ends at the end of the text.
    const std::size_t newline = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, newline - at);
    at = newline + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    double v[3];
    if (!parse_fields(line, cell, v)) {
      // A first line of column names is a header.
      if (rows.empty() && number == 1 && is_header(line)) continue;
      const std::string bad =
          cell.empty() ? "" : "'" + cell + "': " + board::text::why_not_decimal(cell) + "; ";
      fail(number, bad + "expected three numbers, time (s), x (mm), y (mm)");
    }
    if (std::fabs(v[0]) > kMaxCsvSeconds) fail(number, "time must be within 1e8 s");
    if (std::fabs(v[1]) > kBig || std::fabs(v[2]) > kBig) {
      fail(number, "x and y must be within 1e6 mm");
    }
    // Equal times are refused as well, since interpolating between them would divide by zero.
    if (!rows.empty() && v[0] <= rows.back().t) fail(number, "times must increase from row to row");
    if (rows.size() == kMaxCsvRows) fail(number, "more than 4000000 rows");
    rows.push_back({v[0], {v[1], v[2]}});
  }
  if (rows.empty()) throw ScenarioError("path file " + name + ": no rows of time,x,y");
  return std::make_unique<CsvPath>(std::move(rows));
}

}  // namespace

std::unique_ptr<Path> make_path(const Description& description, std::uint64_t seed) {
  DescriptionReader p(description);
  std::unique_ptr<Path> path;
  if (description.kind == "still") {
    path = std::make_unique<StillPath>();
  } else if (description.kind == "line") {
    const double speed = p.get("speed", 20, -kBig, kBig);
    const double angle = p.get("angle", 0, -kBig, kBig);
    const double length = p.get("length", 0, 0, kBig);
    path = std::make_unique<LinePath>(speed, angle, length);
  } else if (description.kind == "circle") {
    const double radius = p.get("radius", 20, 0, kBig);
    // The period is a divisor, so its lower bound must stay above 0.
    const double period = p.get("period", 4, 1e-3, kBig);
    path = std::make_unique<CirclePath>(radius, period);
  } else if (description.kind == "figure8") {
    const double size = p.get("size", 40, 0, kBig);
    const double period = p.get("period", 4, 1e-3, kBig);
    path = std::make_unique<FigureEightPath>(size, period);
  } else if (description.kind == "walk") {
    const double speed = p.get("speed", 20, 0, kBig);
    const double turn = p.get("turn", 90, 0, kBig);
    // The lower bound keeps the divisor above 0 and limits the walk to 10000 steps per second of
    // path time.
    const double step = p.get("step", 0.05, 1e-4, kBig);
    // A seed among the path's own parameters wins over the one passed in.
    const std::uint64_t own_seed = p.get_seed("seed", seed);
    path = std::make_unique<WalkPath>(speed, turn, step, own_seed);
  } else if (description.kind == "csv") {
    path = load_csv(description);
  } else {
    throw ScenarioError("path '" + description.text + "': unknown kind '" + description.kind +
                        "' (known: still, line, circle, figure8, walk, csv:FILE)");
  }
  // Comes after the branches, when the parameters of the chosen kind have been asked for. still
  // and csv ask for none, so any parameter given to them is refused here.
  p.finish();
  return std::make_unique<RememberedPath>(std::move(path));
}

}  // namespace board::scenario
