// veltor-view end to end: the program reading a pseudo-terminal, the
// VELTOR-focus firmware's frames through it, the live display in a real
// terminal (tmux), and the ways a run ends.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <sstream>

#include "board/fresh_process_run.h"
#include "board/spi_device.h"
#include "focus_entry.h"
#include "support/view_harness.h"
#include "veltor_view/frame_parser.h"
#include "support/picture_reader.h"

using namespace view_harness;
using picture_reader::Png;
using picture_reader::Svg;

namespace {

fs::path view_program() {
  return build_dir() / "veltor-view";
}

std::vector<std::string> csv_rows(const fs::path& csv) {
  std::vector<std::string> rows;
  std::istringstream in(read_text(csv));
  std::string line;
  std::getline(in, line);  // header
  // host_time,x,y,x_mm,y_mm: the figures as printed.
  while (std::getline(in, line)) {
    const auto x = line.find(',') + 1;
    const auto y_end = line.find(',', line.find(',', x) + 1);
    rows.push_back(line.substr(x, y_end - x));
  }
  return rows;
}

std::size_t count_rows(const fs::path& csv) {
  const std::string text = read_text(csv);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return lines == 0 ? 0 : lines - 1;
}

// A recorded stream: good lines with bad ones mixed in.
struct Recording {
  std::string bytes;
  std::vector<std::string> good;
};

Recording distance_recording() {
  Recording r;
  for (int i = 0; i < 200; ++i) {
    const std::string line = std::to_string(i * 3 - 100) + "," + std::to_string(-i);
    r.bytes += line + (i % 7 == 0 ? "\r\n" : "\n");
    r.good.push_back(line);
    if (i % 50 == 25) r.bytes += std::string("\x01\xfe garbage 99999999999,1\n");
  }
  return r;
}

TEST(ViewEndToEnd, PtyLinesReachCsvInOrderUntilTheBoardClosesTheLine) {
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Child view({view_program(), (dir / "board").string(), "--csv", (dir / "t.csv").string(), "--png",
              (dir / "t.png").string(), "--svg", (dir / "t.svg").string()},
             dir / "out", dir / "err");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "t.csv"); }));
  pty.close_slave();
  const Recording rec = distance_recording();
  // A line feed first: the viewer sees the first line from its first byte.
  pty.write_all("\n" + rec.bytes);
  ASSERT_TRUE(eventually([&] { return count_rows(dir / "t.csv") == rec.good.size(); }))
      << count_rows(dir / "t.csv");
  pty.close_master();  // the board closes its line
  EXPECT_EQ(view.wait(), 0);
  EXPECT_EQ(csv_rows(dir / "t.csv"), rec.good);
  EXPECT_EQ(read_text(dir / "err"), "veltor-view: board closed the line\n");
  EXPECT_NE(read_text(dir / "out").find("200 lines, 4 bad lines, 0 gaps, last 497,-199"),
            std::string::npos)
      << read_text(dir / "out");
  EXPECT_EQ(Png(dir / "t.png").width(), 800);
  EXPECT_TRUE(Svg(dir / "t.svg").ok());
}

TEST(ViewEndToEnd, InterruptStopsCleanlyAndWritesOutputs) {
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Child view({view_program(), (dir / "board").string(), "--csv", (dir / "t.csv").string(), "--png",
              (dir / "t.png").string()},
             dir / "out", dir / "err");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "t.csv"); }));
  pty.write_all("\n1,2\n3,4\n");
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
  const Case cases[] = {
      {{"--plot-time", (dir / "t.pdf").string()}, "must end in .png or .svg"},
      {{"--cpi", "0"}, "--cpi"},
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

TEST(ViewEndToEnd, RecordedFileAndStandardInput) {
  ScratchDir dir;
  const Recording rec = distance_recording();
  { std::ofstream(dir / "rec.txt", std::ios::binary) << rec.bytes; }
  Child from_file({view_program(), (dir / "rec.txt").string(), "--csv", (dir / "a.csv").string()},
                  dir / "out", dir / "err");
  EXPECT_EQ(from_file.wait(), 0);
  EXPECT_EQ(csv_rows(dir / "a.csv"), rec.good);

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
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(source), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "t.png"));
  }
}

// The sensor as VELTOR-focus sees it: single-register reads answered from a
// table, and a pixel burst answered with a known image per frame. Each chip
// select span alternates command and data bytes, except after the burst
// command, where every byte is a pixel.
class FocusSensorStub : public board::SpiDevice {
 public:
  static constexpr std::uint8_t kProductId = 0x17;
  static constexpr std::uint8_t kSromId = 0xA3;
  static constexpr std::uint8_t kPixelSum = 128;  // average 36.40889

  // Raw pixel bytes; bits 6 and 7 set now and then, which the dump drops.
  static std::uint8_t pixel(int frame, int index) {
    return static_cast<std::uint8_t>((index * 37 + frame * 11 + index / 30) % 256);
  }

  void attach(board::Board& b) {
    b.spi1().attach(this);
    b.port('A').on_change(4, [this](bool level, board::Ticks) {
      if (!level) {
        expect_command_ = true;
        burst_ = false;
      }
    });
  }

  std::uint8_t exchange(const board::SpiFrame& frame) override {
    if (burst_) {
      const std::uint8_t p = pixel(frames_, pixels_);
      if (++pixels_ == 900) {
        pixels_ = 0;
        ++frames_;
      }
      return p;
    }
    if (expect_command_) {
      command_ = frame.mosi;
      expect_command_ = false;
      if (command_ == 0x40) burst_ = true;
      return 0;
    }
    expect_command_ = true;
    switch (command_) {
      case 0x00:
        return kProductId;
      case 0x1F:
        return kSromId;
      case 0x06:
        return kPixelSum;
      case 0x11:
        return 0x1F;
      case 0x10:
        return 0x40;
      default:
        return 0;
    }
  }

 private:
  bool expect_command_ = true;
  bool burst_ = false;
  std::uint8_t command_ = 0;
  int frames_ = 0;
  int pixels_ = 0;
};

// What VELTOR-focus sends in 0.62 s against FocusSensorStub; empty when the
// run failed.
std::string focus_stream() {
  board::BoardConfig config;
  config.duration = board::from_seconds(0.62);
  FocusSensorStub sensor;
  const board::RunOutcome run = board::run_in_fresh_process(
      config, [&](board::Board& b) { sensor.attach(b); }, [] { veltor_focus_main(); });
  if (!run.powered_off) return {};
  const std::vector<std::uint8_t> serial = run.trace.serial_bytes();
  return {serial.begin(), serial.end()};
}

TEST(ViewEndToEnd, FocusFramesThroughPtyBecomePngsPixelForPixel) {
  const std::string stream = focus_stream();
  ASSERT_FALSE(stream.empty());

  const std::string identity =
      "VELTOR-focus Product_ID=0x17 SROM_ID=0xA3 average_pixel=36.40 frame_period=8000\n";
  ASSERT_EQ(stream.substr(0, identity.size()), identity);
  ASSERT_EQ(stream.substr(identity.size(), 8), "FRAME 0\n");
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
  const auto png_of = [&](std::size_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", k);
    return dir / "png" / name;
  };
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
        const int index = (y / 4) * 30 + x / 4;
        const auto dumped =
            static_cast<std::uint8_t>(FocusSensorStub::pixel(static_cast<int>(k), index) << 2);
        ASSERT_EQ(image.at(x, y).r, dumped) << x << "," << y;
      }
    }
  }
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
  std::string path() const {
    std::string found;
    eventually([&] {
      const std::string err = read_text(err_);
      const std::string key = "serial line on ";
      const auto at = err.find(key);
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
  static std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), program().string());
    return args;
  }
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
  ASSERT_LT(logged.size(), sent.size());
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
  const std::size_t missed = dumped.size() - pngs;
  for (std::size_t k = 0; k < pngs; ++k) {
    SCOPED_TRACE(k);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", k);
    const Png image(dir / "png" / name);
    ASSERT_EQ(image.width(), 240);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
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
      ASSERT_EQ(frame.at(2 * c, 2 * r).r, 4 * image((r + 15) % 30, (c + 15) % 30)) << r << "," << c;
    }
  }
}

// tmux: a real terminal whose screen we can read back, its server on a
// socket in the scratch directory.
class Tmux {
 public:
  explicit Tmux(const ScratchDir& dir) : dir_(dir.path()), socket_(dir / "tmux.sock") {}
  ~Tmux() { run("kill-server 2>> '" + (dir_ / "tmux.err").string() + "'"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool available() { return std::system("command -v tmux > /dev/null 2>&1") == 0; }
  int run(const std::string& args) const {
    return std::system(("tmux -S '" + socket_.string() + "' " + args).c_str());
  }
  std::string output_of(const std::string& args) const {
    run(args + " > '" + (dir_ / "tmux.out").string() + "'");
    return read_text(dir_ / "tmux.out");
  }
  // The pane's rows, trailing blanks dropped as tmux does.
  std::vector<std::string> rows() const {
    std::vector<std::string> rows;
    std::istringstream in(output_of("capture-pane -p"));
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }

 private:
  fs::path dir_;
  fs::path socket_;
};

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += row + "\n";
  return text;
}

// The screen fits `columns` x `rows`: no row wrapped onto the next (the
// plot's box is whole, its sides at the edges), every figure on it.
void expect_screen_fits(const std::vector<std::string>& shown, int columns, int rows) {
  const std::string text = joined(shown);
  EXPECT_LE(shown.size(), static_cast<std::size_t>(rows)) << text;
  const std::string border = "+" + std::string(static_cast<std::size_t>(columns) - 2, '-') + "+";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), border), 2) << text;
  for (const auto& row : shown) {
    EXPECT_LE(row.size(), static_cast<std::size_t>(columns)) << text;
    if (!row.empty() && row[0] == '|') {
      EXPECT_EQ(row.size(), static_cast<std::size_t>(columns)) << text;
    }
  }
  for (const char* part : {"x 4.80 mm (20)", "y 2.40 mm (10)", "travelled 7.2 mm", "mm/s",
                           "lines 4", "bad 1", "gaps", "o start", "last bad: not a distance"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '@'), 2) << text;  // the mark and its legend
}

TEST(ViewEndToEnd, LiveDisplayFitsItsTerminalAndFollowsAResize) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Tmux tmux(dir);
  const std::string command = "'" + view_program().string() + "' '" + (dir / "board").string() +
                              "' --png '" + (dir / "t.png").string() + "'";
  ASSERT_EQ(tmux.run("-f /dev/null new-session -d -x 80 -y 24 \"" + command + "\""), 0);
  tmux.run("set-option -g remain-on-exit on");
  ASSERT_TRUE(eventually([&] { return joined(tmux.rows()).find("lines 0") != std::string::npos; }))
      << joined(tmux.rows());
  pty.write_all("\n0,0\n10,0\n10,10\nhello\n20,10\n");
  ASSERT_TRUE(eventually([&] { return joined(tmux.rows()).find("bad 1") != std::string::npos; }))
      << joined(tmux.rows());
  expect_screen_fits(tmux.rows(), 80, 24);

  for (const auto& [columns, rows] : {std::pair{40, 12}, std::pair{100, 30}}) {
    SCOPED_TRACE(columns);
    tmux.run("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    const std::string border = "+" + std::string(static_cast<std::size_t>(columns) - 2, '-') + "+";
    ASSERT_TRUE(eventually([&] {
      const auto shown = tmux.rows();
      return std::count(shown.begin(), shown.end(), border) == 2;
    })) << joined(tmux.rows());
    expect_screen_fits(tmux.rows(), columns, rows);
  }

  tmux.run("send-keys C-c");
  ASSERT_TRUE(eventually([&] {
    return tmux.output_of("display-message -p '#{pane_dead}'").find('1') == 0;
  })) << joined(tmux.rows());
  // The terminal is given back, then the summary comes from a clean stop.
  const std::string after = joined(tmux.rows());
  EXPECT_NE(after.find("veltor-view: 4 lines, 1 bad lines, 0 gaps"), std::string::npos) << after;
  EXPECT_NE(after.find("last 20,10 (4.80 mm, 2.40 mm), 7.2 mm travelled"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("+---"), std::string::npos) << after;
  EXPECT_TRUE(fs::exists(dir / "t.png"));
}

// Characters on a captured row (UTF-8 code points).
std::size_t width_of(const std::string& row) {
  return static_cast<std::size_t>(std::count_if(row.begin(), row.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The frame screen fits `columns` x `rows`: every row within the width, the
// picture's rows whole and alike, the figures and the sharpness bar shown.
// Returns the picture's width.
std::size_t expect_frame_screen_fits(const std::vector<std::string>& shown, int columns, int rows) {
  const std::string text = joined(shown);
  EXPECT_LE(shown.size(), static_cast<std::size_t>(rows)) << text;
  std::size_t picture = 0;
  for (const auto& row : shown) {
    EXPECT_LE(width_of(row), static_cast<std::size_t>(columns)) << text;
    if (row.rfind("|", 0) != 0) continue;
    if (picture == 0) picture = width_of(row);
    EXPECT_EQ(width_of(row), picture) << text;
    EXPECT_EQ(row.back(), '|') << text;
  }
  EXPECT_GE(picture, 10u) << text;
  for (const char* part :
       {"frames ", "mean ", "max ", "sharpness ", "% of best", "shades of 0-63"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  return picture;
}

TEST(ViewEndToEnd, FrameDisplayFitsItsTerminalAndFollowsAResize) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string stream = focus_stream();
  ASSERT_FALSE(stream.empty());
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Tmux tmux(dir);
  const std::string command =
      "'" + view_program().string() + "' --frames '" + (dir / "board").string() + "'";
  ASSERT_EQ(tmux.run("-f /dev/null new-session -d -x 80 -y 24 \"" + command + "\""), 0);
  ASSERT_TRUE(eventually([&] {
    return joined(tmux.rows()).find("waiting for a frame") != std::string::npos;
  })) << joined(tmux.rows());
  pty.write_all(stream);
  ASSERT_TRUE(eventually([&] {
    return joined(tmux.rows()).find("% of best") != std::string::npos;
  })) << joined(tmux.rows());
  const std::size_t wide = expect_frame_screen_fits(tmux.rows(), 80, 24);

  tmux.run("resize-window -x 40 -y 12");
  ASSERT_TRUE(eventually([&] {
    const auto shown = tmux.rows();
    return shown.size() <= 12 && std::all_of(shown.begin(), shown.end(), [](const std::string& r) {
             return width_of(r) <= 40;
           });
  })) << joined(tmux.rows());
  EXPECT_LT(expect_frame_screen_fits(tmux.rows(), 40, 12), wide);
}

}  // namespace
