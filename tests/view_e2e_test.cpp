// veltor-view end to end: the program reading a pseudo-terminal, the
// VELTOR-focus firmware's frames through it, and the ways a run ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdlib>
#include <sstream>

#include "support/focus_stream.h"
#include "support/view_harness.h"
#include "veltor_view/frame_parser.h"
#include "support/picture_reader.h"

using namespace view_harness;
using picture_reader::Png;
using picture_reader::Svg;

namespace {

// Returns the x,y text of each data row exactly as printed, so a test can compare it with the line
// the board sent without parsing numbers. The header is dropped unread, and an empty file gives an
// empty list.
std::vector<std::string> csv_rows(const fs::path& csv) {
  std::vector<std::string> rows;
  std::istringstream in(read_text(csv));
  std::string line;
  std::getline(in, line);  // header
  // host_time,x,y,x_mm,y_mm: the figures as printed.
  while (std::getline(in, line)) {
    // x begins after the first comma, and the third comma ends y: "T,3,4,0.72,0.96,0" gives "3,4",
    // with the comma between the two kept.
    const auto x = line.find(',') + 1;
    const auto y_end = line.find(',', line.find(',', x) + 1);
    rows.push_back(line.substr(x, y_end - x));
  }
  return rows;
}

// Counts line feeds, so a row still being written is not counted until its line end is in the
// file. The tests poll this while the viewer runs. A file that is still empty gives 0 instead of
// wrapping below zero when the header is taken off.
std::size_t count_rows(const fs::path& csv) {
  const std::string text = read_text(csv);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return lines == 0 ? 0 : lines - 1;
}

// A recorded stream: good lines with bad ones mixed in.
struct Recording {
  // What goes down the line, garbage and line ends included.
  std::string bytes;
  // The rows a CSV must hold afterwards, in order and without line ends.
  std::vector<std::string> good;
};

// 200 good lines, from "-100,0" to "497,-199", so both signs occur and no two lines are alike: a
// lost, repeated or swapped line shows in the comparison. The tests' expected counts and last
// position come from these formulas and must change with them.
Recording distance_recording() {
  Recording r;
  for (int i = 0; i < 200; ++i) {
    const std::string line = std::to_string(i * 3 - 100) + "," + std::to_string(-i);
    // Both line endings are mixed in, CR LF on every seventh line; neither may leave a trace in
    // the logged figures.
    r.bytes += line + (i % 7 == 0 ? "\r\n" : "\n");
    r.good.push_back(line);
    if (i % 50 == 25) r.bytes += std::string("\x01\xfe garbage 99999999999,1\n");
  }
  return r;
}

// Runs the whole path from terminal to CSV, pictures and summary, with the end of the run coming
// from the board's side. A closed line is a normal end here: status 0 and one message on standard
// error.
TEST(ViewEndToEnd, PtyLinesReachCsvInOrderUntilTheBoardClosesTheLine) {
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Child view({view_program(), (dir / "board").string(), "--csv", (dir / "t.csv").string(), "--png",
              (dir / "t.png").string(), "--svg", (dir / "t.svg").string()},
             dir / "out", dir / "err");
  // The CSV appearing is the sign that the viewer is up; sending before that could lose lines that
  // this test expects to find.
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "t.csv"); }));
  pty.close_slave();
  const Recording rec = distance_recording();
  // A line feed first: the viewer sees the first line from its first byte.
  pty.write_all("\n" + rec.bytes);
  // The line is closed only once all 200 rows are in the file, so the hangup cannot overtake lines
  // still on their way.
  ASSERT_TRUE(eventually([&] { return count_rows(dir / "t.csv") == rec.good.size(); }))
      << count_rows(dir / "t.csv");
  pty.close_master();  // the board closes its line
  EXPECT_EQ(view.wait(), 0);
  EXPECT_EQ(csv_rows(dir / "t.csv"), rec.good);
  EXPECT_EQ(read_text(dir / "err"), "veltor-view: board closed the line\n");
  // 497 is 199 * 3 - 100, the last x of the recording; the line feed sent ahead of it counts
  // neither as a line nor as a bad one.
  EXPECT_NE(read_text(dir / "out").find("200 lines, 4 bad lines, 0 gaps, last 497,-199"),
            std::string::npos)
      << read_text(dir / "out");
  EXPECT_EQ(Png(dir / "t.png").width(), 800);
  EXPECT_TRUE(Svg(dir / "t.svg").ok());
}

// Ends the run from the user's side: after SIGINT the viewer must still write its picture and
// summary and exit with status 0, with nothing on standard error.
TEST(ViewEndToEnd, InterruptStopsCleanlyAndWritesOutputs) {
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Child view({view_program(), (dir / "board").string(), "--csv", (dir / "t.csv").string(), "--png",
              (dir / "t.png").string()},
             dir / "out", dir / "err");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "t.csv"); }));
  pty.write_all("\n1,2\n3,4\n");
  // Both rows must be in before the signal, or the summary could count fewer lines.
  ASSERT_TRUE(eventually([&] { return count_rows(dir / "t.csv") == 2; }));
  view.signal(SIGINT);
  EXPECT_EQ(view.wait(), 0);
  EXPECT_EQ(csv_rows(dir / "t.csv"), (std::vector<std::string>{"1,2", "3,4"}));
  EXPECT_TRUE(fs::exists(dir / "t.png"));
  EXPECT_EQ(read_text(dir / "err"), "");
  // Standard output is not a terminal: no live display, only the summary.
  EXPECT_EQ(
      read_text(dir / "out"),
      "veltor-view: 2 lines, 0 bad lines, 0 gaps, last 3,4 (0.72 mm, 0.96 mm), 0.7 mm travelled in "
      "0.00 s\n");
}

// Tells two failures apart by status: 1 when the command was good but no line came to draw, 2 when
// the command itself is refused.
TEST(ViewEndToEnd, PicturesNeedLinesAndKnownFormats) {
  ScratchDir dir;
  { std::ofstream(dir / "empty.txt") << "not a line\n"; }
  Child empty({view_program(), (dir / "empty.txt").string(), "--png", (dir / "t.png").string(),
               "--plot-time", (dir / "time.svg").string()},
              dir / "out", dir / "err");
  EXPECT_EQ(empty.wait(), 1);
  EXPECT_EQ(read_text(dir / "err"), "veltor-view: no distance lines arrived; no picture written\n");
  EXPECT_FALSE(fs::exists(dir / "t.png"));
  EXPECT_FALSE(fs::exists(dir / "time.svg"));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The source is the file without a good line, so status 2 instead of 1 shows that the arguments
  // were refused before the lack of lines mattered.
  const Case cases[] = {
      {{"--plot-time", (dir / "t.pdf").string()}, "must end in .png or .svg"},
      {{"--cpi", "0"}, "--cpi"},
      {{"--baud", "0"}, "--baud: must be a positive bit rate"},
      {{"--baud", "fast"}, "--baud"},
      {{"--frames", "--plot-time", (dir / "t.png").string()}, "excludes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv{view_program().string(), (dir / "empty.txt").string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child bad(argv, dir / "out", dir / "err");
    EXPECT_EQ(bad.wait(), 2);
    EXPECT_NE(read_text(dir / "err").find(c.message), std::string::npos) << read_text(dir / "err");
  }
}

// Unlike on a terminal, no line feed goes ahead of the recording: read from a file or from
// standard input, the first line is whole and must be logged too.
TEST(ViewEndToEnd, RecordedFileAndStandardInput) {
  ScratchDir dir;
  const Recording rec = distance_recording();
  { std::ofstream(dir / "rec.txt", std::ios::binary) << rec.bytes; }
  Child from_file({view_program(), (dir / "rec.txt").string(), "--csv", (dir / "a.csv").string()},
                  dir / "out", dir / "err");
  EXPECT_EQ(from_file.wait(), 0);
  EXPECT_EQ(csv_rows(dir / "a.csv"), rec.good);

  // Run through the shell for its redirection; the single quotes keep paths with spaces in one
  // piece.
  const std::string command = "'" + view_program().string() + "' - --csv '" +
                              (dir / "b.csv").string() + "' < '" + (dir / "rec.txt").string() +
                              "' > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(csv_rows(dir / "b.csv"), rec.good);
}

TEST(ViewEndToEnd, SourceThatCannotBeOpenedGivesOneMessageAndStatus2) {
  ScratchDir dir;
  for (const std::string& source :
       {(dir / "no-such-port").string(), std::string("/dev/ttyVELTOR_ABSENT")}) {
    SCOPED_TRACE(source);
    Child view({view_program(), source, "--png", (dir / "t.png").string()}, dir / "out",
               dir / "err");
    EXPECT_EQ(view.wait(), 2);
    const std::string err = read_text(dir / "err");
    // One line feed means one message, and it must name the source that failed.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(source), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "t.png"));
  }
}

// Checks every pixel of every complete frame against the sensor stub's own values, so a shifted,
// swapped or wrongly scaled picture fails at the exact pixel.
TEST(ViewEndToEnd, FocusFramesThroughPtyBecomePngsPixelForPixel) {
  const std::string stream = focus_stream();
  ASSERT_FALSE(stream.empty());

  const std::string identity =
      "VELTOR-focus Product_ID=0x17 SROM_ID=0xA3 average_pixel=36.40 frame_period=8000\n";
  ASSERT_EQ(stream.substr(0, identity.size()), identity);
  ASSERT_EQ(stream.substr(identity.size(), 8), "FRAME 0\n");
  // A frame is taken as an 8-byte header, which fits a one-digit number as in "FRAME 0", and 900
  // pixels. The division drops a frame cut off at the end: 2000 bytes after the identity line give
  // 2 frames, with 184 bytes left over.
  const std::size_t complete = (stream.size() - identity.size()) / (8 + 900);
  ASSERT_GE(complete, 2u) << stream.size();

  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Child view({view_program(), "--frames", "--quiet", (dir / "board").string(), "--png-dir",
              (dir / "png").string(), "--scale", "4"},
             dir / "out", dir / "err");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "png"); }));
  pty.close_slave();
  pty.write_all(stream);
  // Pictures are numbered from 0 with five digits: 2 gives frame-00002.png.
  const auto png_of = [&](std::size_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", k);
    return dir / "png" / name;
  };
  // The last complete frame's picture must exist before the line is closed, so that no frame is
  // lost to the hangup.
  ASSERT_TRUE(eventually([&] { return fs::exists(png_of(complete - 1)); }))
      << complete << " frames in " << stream.size() << " bytes";
  pty.close_master();
  EXPECT_EQ(view.wait(), 0);
  EXPECT_NE(read_text(dir / "out").find(std::to_string(complete) + " frames"), std::string::npos)
      << read_text(dir / "out");

  for (std::size_t k = 0; k < complete; ++k) {
    SCOPED_TRACE(k);
    const Png image(png_of(k));
    ASSERT_EQ(image.width(), 120);
    ASSERT_EQ(image.height(), 120);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // At scale 4 each sensor pixel is a 4 x 4 block: x 5, y 9 lies in row 2, column 1, which
        // is index 61.
        const int index = (y / 4) * 30 + x / 4;
        // Sensor values of 0 to 63 become greys in steps of four, so 63 is 252 and not 255.
        const auto dumped =
            static_cast<std::uint8_t>(FocusSensorStub::pixel(static_cast<int>(k), index) << 2);
        ASSERT_EQ(image.at(x, y).r, dumped) << x << "," << y;
      }
    }
  }
  // The cut-off frame at the end of the stream, if there is one, must not become a picture.
  EXPECT_FALSE(fs::exists(png_of(complete)));
}

// veltor-sim --pty: the virtual board on a pseudo-terminal. It prints
// "veltor-sim: serial line on <path>" on standard error and drops what
// nobody reads, so veltor-view opens the path as soon as it appears.
class SimOnPty {
 public:
  SimOnPty(const ScratchDir& dir, std::vector<std::string> args)
      : err_(dir / "sim.err"), sim_(with_program(std::move(args)), dir / "sim.out", err_) {}

  static fs::path program() { return build_dir() / "veltor-sim"; }
  // Polls standard error until the message's line feed is there, so a half-written path is never
  // returned. If the message does not come in time the result is empty, which callers must check
  // before using it.
  std::string path() const {
    std::string found;
    eventually([&] {
      const std::string err = read_text(err_);
      const std::string key = "serial line on ";
      const auto at = err.find(key);
      // Without the key, end is npos as well, so the one test below covers both a missing message
      // and an unfinished one.
      const auto end = at == std::string::npos ? at : err.find('\n', at);
      if (end == std::string::npos) return false;
      found = err.substr(at + key.size(), end - at - key.size());
      return true;
    });
    return found;
  }
  int wait() { return sim_.wait(); }
  std::string errors() const { return read_text(err_); }

 private:
  // Static, because it runs while the constructor is still initialising the members.
  static std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), program().string());
    return args;
  }
  // Must stay declared before sim_: members are initialised in declaration order, and sim_ is
  // started with this path.
  fs::path err_;
  Child sim_;
};

TEST(ViewEndToEnd, SimulatorLinesThroughPtyReachCsvInOrder) {
  if (!fs::exists(SimOnPty::program())) GTEST_SKIP() << "veltor-sim is not built";
  ScratchDir dir;
  SimOnPty sim(dir, {"--pty", "--duration", "1.5", "--track", (dir / "track.csv").string(),
                     "--report", (dir / "report.json").string()});
  const std::string port = sim.path();
  ASSERT_FALSE(port.empty()) << sim.errors();
  Child view({view_program(), port, "--csv", (dir / "v.csv").string(), "--quiet"}, dir / "out",
             dir / "err");
  // The simulator ends first, and its closed terminal is what then ends the viewer.
  EXPECT_EQ(sim.wait(), 0) << sim.errors();
  EXPECT_EQ(view.wait(), 0) << read_text(dir / "err");

  // Every printed line, in order, from the simulator's own track.
  std::vector<std::string> sent;
  std::istringstream track(read_text(dir / "track.csv"));
  std::string row;
  std::getline(track, row);
  while (std::getline(track, row)) {
    const auto a = row.find(',');
    const auto b = row.find(',', a + 1);
    const auto c = row.find(',', b + 1);
    // Takes the second and third fields, the same "x,y" text that csv_rows cuts from the viewer's
    // log.
    sent.push_back(row.substr(a + 1, c - a - 1));
  }
  ASSERT_FALSE(sent.empty());
  const std::vector<std::string> logged = csv_rows(dir / "v.csv");
  const auto report = nlohmann::json::parse(read_text(dir / "report.json"));
  const std::string reported = std::to_string(report["reported"]["figure"]["x"].get<long>()) + "," +
                               std::to_string(report["reported"]["figure"]["y"].get<long>());
  // A viewer that opens the line late misses the first lines, as on a real
  // line, and skips the first line it sees, which may have begun before it
  // opened the terminal; from then on nothing is lost, and the simulator
  // keeps its terminal open until the reader has taken every byte, so
  // nothing is lost at the end either.
  ASSERT_FALSE(logged.empty());
  // Strictly fewer, since at least the first line seen is skipped.
  ASSERT_LT(logged.size(), sent.size());
  // The log must equal the tail of the track: with 100 lines sent and 97 logged, it is compared
  // with the last 97. A gap anywhere in the middle fails.
  EXPECT_EQ(logged,
            std::vector<std::string>(sent.end() - static_cast<long>(logged.size()), sent.end()));
  EXPECT_EQ(logged.back(), reported);
}

TEST(ViewEndToEnd, SimulatorFocusFramesThroughPtyBecomePngs) {
  if (!fs::exists(SimOnPty::program())) GTEST_SKIP() << "veltor-sim is not built";
  ScratchDir dir;
  // The same run without the terminal gives the bytes the board dumps.
  const std::string reference =
      "'" + SimOnPty::program().string() + "' --program focus --duration 0.75 > '" +
      (dir / "focus.bin").string() + "' 2> '" + (dir / "focus.err").string() + "'";
  if (std::system(reference.c_str()) != 0) GTEST_SKIP() << "veltor-sim --program focus failed";
  const std::string bytes = read_text(dir / "focus.bin");
  veltor::view::FrameParser parser;
  std::vector<veltor::view::FrameEvent> events;
  // The whole dump is fed at once; events other than frames are passed over.
  parser.feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, events);
  std::vector<veltor::view::Frame> dumped;
  for (const auto& e : events) {
    if (const auto* f = std::get_if<veltor::view::Frame>(&e)) dumped.push_back(*f);
  }
  ASSERT_FALSE(dumped.empty()) << bytes.size();

  SimOnPty sim(dir, {"--pty", "--program", "focus", "--duration", "0.75"});
  const std::string port = sim.path();
  ASSERT_FALSE(port.empty()) << sim.errors();
  Child view({view_program(), "--frames", "--quiet", port, "--png-dir", (dir / "png").string()},
             dir / "out", dir / "err");
  EXPECT_EQ(sim.wait(), 0) << sim.errors();
  EXPECT_EQ(view.wait(), 0) << read_text(dir / "err");
  // A viewer that opens the line late misses the first frames: its frames
  // are the last ones of the run.
  const auto pngs = static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir / "png"), fs::directory_iterator{}));
  ASSERT_GT(pngs, 0u);
  ASSERT_LE(pngs, dumped.size());
  // The viewer numbers its pictures from the first frame it saw. With 5 frames dumped and 3
  // pictures, 2 were missed and picture 0 must be dumped frame 2.
  const std::size_t missed = dumped.size() - pngs;
  for (std::size_t k = 0; k < pngs; ++k) {
    SCOPED_TRACE(k);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", k);
    const Png image(dir / "png" / name);
    // No --scale is given, so this also pins the default: 240 / 30 is 8 picture pixels to a sensor
    // pixel.
    ASSERT_EQ(image.width(), 240);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Frame::at takes the row first, Png::at the column. No factor is needed, as the parsed
        // frame already holds the greys the picture shows.
        ASSERT_EQ(image.at(x, y).r, dumped[missed + k].at(y / 8, x / 8)) << x << "," << y;
      }
    }
  }
}

TEST(ViewEndToEnd, FramePngsKeepTheSurfaceImagesOrientation) {
  if (!fs::exists(SimOnPty::program())) GTEST_SKIP() << "veltor-sim is not built";
  ScratchDir dir;
  // A 30 x 30 image, pixel values 0 ... 63 (maxval 63), brighter down and to
  // the right, and a bright block near its top left corner.
  std::string pgm = "P2 30 30 63\n";
  // No mirroring or turning maps this image onto itself: brightness rises by one a row but only by
  // one every two columns, and the block sits off centre. The slope peaks at 29 + 14 = 43, so the
  // block's 63 stands out everywhere.
  const auto image = [](int row, int column) {
    if (row >= 2 && row < 6 && column >= 3 && column < 9) return 63;
    return row + column / 2;
  };
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 30; ++column) pgm += std::to_string(image(row, column)) + " ";
    pgm += "\n";
  }
  { std::ofstream(dir / "known.pgm") << pgm; }
  const std::string run = "'" + SimOnPty::program().string() +
                          "' --program focus --path still --duration 0.75 --surface 'pgm:" +
                          (dir / "known.pgm").string() + "' > '" + (dir / "focus.bin").string() +
                          "' 2> '" + (dir / "sim.err").string() + "'";
  ASSERT_EQ(std::system(run.c_str()), 0) << read_text(dir / "sim.err");
  Child view({view_program(), "--frames", "--quiet", (dir / "focus.bin").string(), "--png-dir",
              (dir / "png").string(), "--scale", "2"},
             dir / "out", dir / "err");
  ASSERT_EQ(view.wait(), 0) << read_text(dir / "err");
  const Png frame(dir / "png" / "frame-00000.png");
  ASSERT_EQ(frame.width(), 60);
  // Standing at (0, 0), the sensor's centre is the corner of four tiles:
  // frame row r, column c shows image row r - 15, column c - 15 (tiled).
  // The same way up and the same way round, nothing mirrored.
  for (int r = 0; r < 30; ++r) {
    for (int c = 0; c < 30; ++c) {
      // Adding 15 modulo 30 equals subtracting 15 without going negative: frame row 17, column 18
      // shows image row 2, column 3, a corner of the block, so 4 * 63 = 252. At scale 2, (2c, 2r)
      // is the top left pixel of each block.
      ASSERT_EQ(frame.at(2 * c, 2 * r).r, 4 * image((r + 15) % 30, (c + 15) % 30)) << r << "," << c;
    }
  }
}

}  // namespace
