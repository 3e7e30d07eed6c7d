// veltor-view: reads a VELTOR board's serial line (a port, a recording or a
// virtual board's pseudo-terminal), shows it live in the terminal and writes
// the track or the frames to files.
//
// Exit status: 0 at the end of a recording, when the board closes its
// pseudo-terminal ("board closed the line") or after Ctrl-C; 1 when the port
// is lost or an output cannot be written (also when no line arrived for a
// picture asked for, and when the summary cannot be written on standard
// output); 2 when the source cannot be opened (port busy, the
// viewer's own terminal) or the command line is wrong.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "board/standard_streams.h"
#include "version/version.h"
#include "veltor_view/byte_source.h"
#include "veltor_view/csv_logger.h"
#include "veltor_view/distance_outputs.h"
#include "veltor_view/frame_image.h"
#include "veltor_view/frame_parser.h"
#include "veltor_view/gap_detector.h"
#include "veltor_view/live_screen.h"
#include "veltor_view/number_option.h"
#include "veltor_view/plot_output.h"
#include "veltor_view/session_outputs.h"
#include "veltor_view/terminal_display.h"
#include "veltor_view/track.h"
#include "veltor_view/units.h"

namespace {

using namespace veltor::view;
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_stop{false};

extern "C" void request_stop(int) {
  g_stop = true;
}

// SIGINT, SIGTERM and SIGHUP (the viewer's terminal closed) set the stop
// flag, so the session ends with its outputs; the reads wake up (no
// SA_RESTART). A standard output whose reader left fails its write (EPIPE)
// instead of ending the viewer before it has said so.
void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// The summary, the session's last word on standard output: 1, said on
// standard error, when it cannot get there (closed, its reader gone, a
// terminal hung up). An earlier failed screen write does not count.
int print_summary(const std::string& summary) {
  std::clearerr(stdout);
  const std::string line = summary + '\n';
  // A line-buffered terminal fails inside fwrite and says so only in ferror.
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  if (written && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::cerr << "veltor-view: standard output: " << std::strerror(errno) << '\n';
  return 1;
}

struct Options {
  std::string source;
  int baud = 115200;
  std::string csv;
  std::string png;
  std::string svg;
  std::string time_plot;
  double cpi = kDefaultCountsPerInch;
  bool frames = false;
  std::string png_dir;
  int scale = 8;
  bool quiet = false;
  SessionOutputs outputs;  // checked before the session starts
};

struct RunEnd {
  bool lost = false;
  std::string message;  // why the port was lost, or how the line ended
};

// Reads until the end of the stream, a lost port or a stop request, handing
// each chunk to `consume` and calling `tick` between reads.
template <typename Consume, typename Tick>
RunEnd pump(ByteSource& source, Consume consume, Tick tick) {
  std::vector<std::uint8_t> buffer(4096);
  while (!g_stop) {
    const ReadResult r = source.read(buffer, std::chrono::milliseconds(100));
    if (r.status == ReadResult::Status::kData) {
      consume(std::span<const std::uint8_t>(buffer.data(), r.count));
    } else if (r.status == ReadResult::Status::kEnd) {
      return {false, r.message};
    } else if (r.status == ReadResult::Status::kLost) {
      return {true, r.message};
    }
    tick();
  }
  return {};
}

// The events of the next bytes, or of the end of the input when `finish`.
template <class Parser, class Events>
void parse_into(Parser& parser, std::span<const std::uint8_t> bytes, bool finish, Events& events) {
  events.clear();
  if (finish) {
    parser.finish(events);
  } else {
    parser.feed(bytes, events);
  }
}

// 1 when the port was lost, else 0; either said once on stderr.
int end_status(const RunEnd& end) {
  if (!end.lost) {
    if (!end.message.empty()) std::cerr << "veltor-view: " << end.message << '\n';
    return 0;
  }
  std::cerr << "veltor-view: " << end.message << "; outputs hold what came before\n";
  return 1;
}

class DistanceSession {
 public:
  DistanceSession(const Options& options, ByteSource& source)
      : options_(options),
        source_(source),
        units_(options.cpi),
        parser_(source.start()),
        screen_(!options.quiet) {
    if (options.outputs.csv) csv_.emplace(*options.outputs.csv, units_);
    status_.source = source.name();
    track_.set_timed(source.timed());
  }

  int run() {
    const RunEnd end = pump(
        source_, [&](std::span<const std::uint8_t> bytes) { handle(bytes, false); },
        [&] { maybe_draw(); });
    handle({}, true);
    screen_.stop();
    const int kept = finish_csv();
    const int lost = std::max({end_status(end), csv_error_.empty() ? 0 : 1, kept});
    if (!csv_error_.empty()) {
      std::cerr << "veltor-view: " << csv_error_ << "; the CSV holds the lines before\n";
    }
    const int pictures =
        write_pictures({options_.png, options_.svg, options_.time_plot}, track_, units_, std::cerr);
    const int summary = print_summary(distance_summary(status_, track_, units_));
    return std::max({lost, pictures, summary});
  }

 private:
  void handle(std::span<const std::uint8_t> bytes, bool finish) {
    parse_into(parser_, bytes, finish, events_);
    const auto now = Clock::now();
    const auto wall = std::chrono::system_clock::now();
    for (const auto& event : events_) {
      if (const auto* line = std::get_if<DistanceLine>(&event)) {
        const LineStep step = gaps_.step(*line);
        track_.add(*line, now, step);
        if (csv_) log(wall, *line, step.gap);
      } else if (const auto& bad = std::get<BadLine>(event);
                 bad.fault != LineFault::kPartialStart) {
        status_.last_bad = std::string(to_string(bad.fault)) + ": " + bad.excerpt;
      }
    }
    status_.lines = parser_.good_lines();
    status_.bad_lines = parser_.bad_lines();
    status_.gaps = track_.gaps();
    status_.first_line_skipped = parser_.skipped_lines() != 0;
  }

  // A CSV that cannot take a row ends the session as a stop request does:
  // the pictures and the summary follow, and the status is 1.
  void log(WallTime at, const DistanceLine& line, bool gap) {
    try {
      csv_->log(at, line, gap);
    } catch (const std::exception& e) {
      csv_error_ = e.what();
      csv_.reset();
      g_stop = true;
    }
  }

  // 1 when no line came to replace an earlier CSV, which is left as it was.
  int finish_csv() {
    if (!csv_) return 0;
    try {
      if (csv_->finish()) return 0;
      std::cerr << "veltor-view: no distance lines arrived; " << options_.csv
                << " left as it was\n";
      return 1;
    } catch (const std::exception& e) {
      csv_error_ = e.what();
      return 1;
    }
  }

  void maybe_draw() {
    const auto now = Clock::now();
    if (screen_.due(now)) draw(now);
  }
  void draw(Clock::time_point now) {
    status_.rate = track_.rate(now);
    status_.speed_mm_s = units_.mm(track_.speed(now));
    screen_.draw(render_distance_screen(status_, track_, units_, screen_.size()), now);
  }

  const Options& options_;
  ByteSource& source_;
  Units units_;
  LineParser parser_;
  GapDetector gaps_;
  Track track_;
  std::optional<CsvLogger> csv_;
  std::string csv_error_;
  LiveScreen screen_;
  DistanceStatus status_;
  std::vector<LineEvent> events_;
};

class FrameSession {
 public:
  FrameSession(const Options& options, ByteSource& source)
      : options_(options), source_(source), parser_(source.start()), screen_(!options.quiet) {
    status_.source = source.name();
    if (!options.png_dir.empty()) std::filesystem::create_directories(options.png_dir);
  }

  int run() {
    const RunEnd end = pump(
        source_, [&](std::span<const std::uint8_t> bytes) { handle(bytes, false); },
        [&] {
          const auto now = Clock::now();
          if (screen_.due(now)) draw(now);
        });
    handle({}, true);
    screen_.stop();
    const int status = std::max(end_status(end), write_failed_ ? 1 : 0);
    std::string summary = "veltor-view: " + std::to_string(status_.frames) + " frames, " +
                          std::to_string(status_.cut_frames) + " cut short, " +
                          std::to_string(status_.bad_lines) + " bad lines";
    if (parser_.skipped_lines() != 0) summary += ", first line skipped";
    if (last_) {
      char best[48];
      std::snprintf(best, sizeof best, ", sharpest %.1f", status_.best_sharpness);
      summary += best;
    }
    return std::max(status, print_summary(summary));
  }

 private:
  void handle(std::span<const std::uint8_t> bytes, bool finish) {
    parse_into(parser_, bytes, finish, events_);
    for (const auto& event : events_) {
      if (const auto* frame = std::get_if<Frame>(&event)) {
        if (frame->pixel_fail) ++status_.pixel_fails;
        save(*frame, saved_++);
        recent_.push_back(Clock::now());
        status_.best_sharpness = std::max(status_.best_sharpness, frame_figures(*frame).sharpness);
        last_ = *frame;
      } else if (const auto* text = std::get_if<TextLine>(&event)) {
        status_.identity = text->text;
      }
    }
    status_.frames = parser_.frames();
    status_.cut_frames = parser_.cut_frames();
    status_.bad_lines = parser_.bad_lines();
  }

  void save(const Frame& frame, std::uint64_t index) {
    if (options_.png_dir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(index));
    try {
      write_frame_png(std::filesystem::path(options_.png_dir) / name, frame, options_.scale);
    } catch (const std::exception& e) {
      if (!write_failed_) std::cerr << "veltor-view: " << e.what() << '\n';
      write_failed_ = true;
    }
  }

  void draw(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() > std::chrono::seconds(2)) {
      recent_.erase(recent_.begin());
    }
    status_.rate = static_cast<double>(recent_.size()) / 2.0;
    screen_.draw(render_frame_screen(status_, last_, screen_.size()), now);
  }

  const Options& options_;
  ByteSource& source_;
  FrameParser parser_;
  LiveScreen screen_;
  FrameStatus status_;
  std::optional<Frame> last_;
  std::vector<Clock::time_point> recent_;
  std::vector<FrameEvent> events_;
  std::uint64_t saved_ = 0;  // frames received, numbering the PNG files
  bool write_failed_ = false;
};

// A command-line check of a number option (see check_number).
std::function<std::string(const std::string&)> number_check(NumberRule rule) {
  return [rule](const std::string& text) { return check_number(text, rule); };
}

int run(int argc, char** argv) {
  Options options;
  CLI::App app{"veltor-view: shows a VELTOR board's distance track or sensor frames"};
  app.footer(
      "The board prints lines x,y of figures; one figure is 96/cpi mm of travel (0.24 mm at the\n"
      "sensor's 400 counts per inch). The display, the CSV, the plots and the summary give mm.\n"
      "Exit status: 0 end of a recording, board closed the line, or ^C; 1 port lost, or an\n"
      "output not written (no picture is written when no line arrived); 2 bad command line,\n"
      "or a source that cannot be opened, is busy or is this terminal.");
  app.add_option("source", options.source,
                 "serial port, a recorded stream file, or - for standard input")
      ->required();
  app.add_option("--baud", options.baud, "serial line rate (8N1, no flow control)")
      ->capture_default_str()
      ->check(number_check({"a positive bit rate", 1, INT_MAX, true}), "BITS/S");
  auto* csv = app.add_option("--csv", options.csv,
                             "log each distance line with host time, figures and millimetres");
  auto* png = app.add_option("--png", options.png, "write the track as PNG when it stops");
  auto* svg = app.add_option("--svg", options.svg, "write the track as SVG when it stops");
  auto* time_plot =
      app.add_option("--plot-time", options.time_plot,
                     "write x, y and speed against time when it stops (.png or .svg)")
          ->check(
              [](const std::string& file) {
                return plot_format_of(file) ? std::string() : "must end in .png or .svg";
              },
              "FILE.png|FILE.svg");
  app.add_option("--cpi", options.cpi,
                 "the sensor's counts per inch; one figure on the line is 96/cpi mm "
                 "(0.24 mm at 400)")
      ->capture_default_str()
      ->check(number_check({"the sensor's resolution", 1, 1e6, false}), "CPI");
  auto* frames = app.add_flag("--frames", options.frames, "read VELTOR-focus frame dumps");
  app.add_option("--png-dir", options.png_dir, "write each frame as PNG into this directory")
      ->needs(frames);
  app.add_option("--scale", options.scale, "frame PNG pixels per sensor pixel")
      ->capture_default_str()
      ->check(number_check({"a pixel count", 1, 64, true}), "PIXELS");
  app.add_flag("--quiet", options.quiet, "no live display");
  frames->excludes(csv)->excludes(png)->excludes(svg)->excludes(time_plot);
  app.set_version_flag("--version", veltor::version_text("veltor-view"));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  try {
    options.outputs = check_outputs({options.source, options.csv, options.png, options.svg,
                                     options.time_plot, options.png_dir});
  } catch (const board::OutputError& e) {
    std::cerr << "veltor-view: " << e.what() << '\n';
    return 2;
  }
  install_stop_handlers();
  std::unique_ptr<ByteSource> source;
  try {
    source = open_source(options.source, options.baud);
  } catch (const OpenError& e) {
    std::cerr << "veltor-view: " << e.what() << '\n';
    return 2;
  }
  try {
    const int status = options.frames ? FrameSession(options, *source).run()
                                      : DistanceSession(options, *source).run();
    release_plot_caches();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "veltor-view: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  board::hold_closed_standard_streams();
  // The last catch: nothing unexpected ends in terminate.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "veltor-view: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "veltor-view: unexpected error\n";
  }
  return 1;
}
