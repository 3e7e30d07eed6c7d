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
#include "veltor_view/distance_session.h"
#include "veltor_view/frame_session.h"
#include "veltor_view/session_run.h"
#include "veltor_view/view_options.h"
#include "veltor_view/number_option.h"
#include "veltor_view/picture_outputs.h"
#include "veltor_view/plot_output.h"
#include "veltor_view/session_outputs.h"
#include "veltor_view/units.h"

namespace {

using namespace veltor::view;

extern "C" void request_stop(int) {
  stop_requested() = true;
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

// A command-line check of a number option (see check_number).
std::function<std::string(const std::string&)> number_check(NumberRule rule) {
  return [rule](const std::string& text) { return check_number(text, rule); };
}

int run(int argc, char** argv) {
  ViewOptions options;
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
  std::vector<CLI::Option*> pictures;
  for (const PictureOutput& picture : picture_outputs()) {
    CLI::Option* option =
        app.add_option(picture.option, options.pictures.*picture.path, picture.help);
    if (picture.format_by_name) {
      option->check(
          [](const std::string& file) {
            return plot_format_of(file) ? std::string() : "must end in .png or .svg";
          },
          "FILE.png|FILE.svg");
    }
    pictures.push_back(option);
  }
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
  frames->excludes(csv);
  for (CLI::Option* picture : pictures) frames->excludes(picture);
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
    options.outputs =
        check_outputs({options.source, options.csv, options.pictures, options.png_dir});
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
