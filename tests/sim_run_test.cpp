// veltor-sim end to end: each path's printed track against the true path,
// reproducibility, faults, bad input, and the files a run leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/sim_binary.h"
#include "support/sim_scratch.h"

using sim_test::read_file;
using sim_test::run_sim;

namespace {

// The firmware's scaling of a count total.
int figure(long long total) {
  // The total passes through float first, so totals beyond 2^24 round as they do in single
  // precision; the rest is done in double and the last cast cuts toward zero. A count is worth
  // about 0.2646 of the printed unit: 4 counts give 1.058 and print 1, 3 give 0.79 and print 0,
  // and -4 print -1.
  return static_cast<int>(static_cast<double>(static_cast<float>(total)) * 25.4 * 200 / 19200);
}

// Cells are kept by position, so callers depend on the column order. An empty cell between two
// commas makes std::stod throw, so this suits only tracks with every cell filled.
std::vector<std::vector<double>> csv_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}

// The last complete line (power-off may cut the one on the wire).
std::string last_line(const std::string& out) {
  // For "1,2\n3,4\n5" the last newline is at 7 and the one before it at 3, so the result is the
  // three characters from 4, "3,4"; the unfinished 5 is ignored.
  const std::size_t end = out.rfind('\n');
  if (end == std::string::npos) return "";
  // With the only newline at index 0, end - 1 would wrap to npos and rfind would find the same
  // newline again, so that case is taken apart here.
  const std::size_t start = end == 0 ? std::string::npos : out.rfind('\n', end - 1);
  const std::size_t first = start == std::string::npos ? 0 : start + 1;
  return out.substr(first, end - first);
}

class SimRun : public sim_test::SimScratch {};

}  // namespace

namespace {

// Runs a path and checks the printed track against the truth: the last line
// is the figure of the count total the path gave the sensor, and every line
// is within one count per axis of the path's own counts.
void expect_true_track(const std::vector<std::string>& extra, const std::string& path,
                       const std::string& report_file, const std::string& track_file) {
  SCOPED_TRACE(path);
  std::vector<std::string> args{"--duration", "1.5",       "--path",  path,
                                "--report",   report_file, "--track", track_file};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = run_sim(args);
  // An ASSERT leaves this helper only, so after a failed run the caller's loop still goes on to
  // its next path.
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = nlohmann::json::parse(read_file(report_file));
  const auto rows = csv_rows(read_file(track_file));
  ASSERT_GT(rows.size(), 50u);
  EXPECT_EQ(report["lines"], rows.size());
  const auto& truth = report["true"]["last_line_figure"];
  EXPECT_EQ(last_line(run.out),
            std::to_string(truth["x"].get<int>()) + "," + std::to_string(truth["y"].get<int>()));
  EXPECT_EQ(report["sensor_model"]["pending_counts"]["x"], 0);
  for (const auto& row : rows) {
    // Columns 1 and 2 hold the printed x and y, columns 5 and 6 the path's counts. figure() never
    // decreases, so the bounds hold for negative counts too: 4 counts allow figure(3) = 0 to
    // figure(5) = 1, and -4 allow -1 to 0.
    for (std::size_t axis = 0; axis < 2; ++axis) {
      const int printed = static_cast<int>(row[1 + axis]);
      const auto counts = static_cast<long long>(row[5 + axis]);
      EXPECT_LE(figure(counts - 1), printed) << "at " << row[0] << " s, axis " << axis;
      EXPECT_GE(figure(counts + 1), printed) << "at " << row[0] << " s, axis " << axis;
    }
  }
}

}  // namespace

TEST_F(SimRun, EachPathPrintsTheTrueTrack) {
  // The unnamed stream is destroyed at the semicolon, which closes the file before any run reads
  // it. Its last row is at 1.5 s, the length of the run.
  std::ofstream(file("track.csv")) << "time,x,y\n0,0,0\n0.5,5,0\n1.0,5,-8\n1.5,-3,-3\n";
  const std::string paths[] = {
      "line:speed=25,angle=30",   "line:speed=40,length=12", "circle",
      "figure8:size=30,period=2", "walk:speed=30",           "csv:" + file("track.csv")};
  for (const std::string& path : paths) expect_true_track({}, path, file("r.json"), file("t.csv"));
}

TEST_F(SimRun, TheArmImagePrintsTheTrueTrackToo) {
#ifdef VELTOR_TARGET_ELF
  const char* elf = std::getenv("VELTOR_TARGET_ELF");
  // The environment variable, when set, wins over the path built in, so another image can be
  // tested without a rebuild. A path with no file behind it skips the test instead of failing it.
  const std::string image = elf != nullptr ? elf : VELTOR_TARGET_ELF;
  if (!std::filesystem::exists(image)) GTEST_SKIP() << image << " is not built";
  expect_true_track({"--image", image}, "figure8:size=30,period=2", file("r.json"), file("t.csv"));
#else
  GTEST_SKIP() << "no image runner in this build";
#endif
}

// The report of an image run: footprint, stack, boot against its wire
// minimum, one poll's software time against its wire time. Link times: an
// SPI byte at PCLK2 / 256 is 8 x 256 ticks, a serial frame at 115200 baud
// (BRR 39.0625 at 72 MHz) is 10 x 625 ticks.
TEST_F(SimRun, TheArmImageReportsFootprintStackBootAndPoll) {
#ifdef VELTOR_TARGET_ELF
  const char* elf = std::getenv("VELTOR_TARGET_ELF");
  const std::string image = elf != nullptr ? elf : VELTOR_TARGET_ELF;
  if (!std::filesystem::exists(image)) GTEST_SKIP() << image << " is not built";
  const auto run = run_sim({"--image", image, "--duration", "0.5", "--report", file("r.json")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = nlohmann::json::parse(read_file(file("r.json")));
  ASSERT_TRUE(report.contains("image")) << report.dump(1);
  const auto& r = report["image"];
  // 72 ticks make a microsecond: an SPI byte takes 2048 / 72 = 28.44 us and a serial frame 6250 /
  // 72 = 86.81 us.
  constexpr double kSpiByteUs = 8 * 256 / 72.0;
  constexpr double kFrameUs = 10 * 625 / 72.0;

  EXPECT_GT(r["flash_bytes"].get<int>(), 1986);  // the sensor's image is in it
  EXPECT_LE(r["flash_bytes"].get<int>(), r["flash_of_bytes"].get<int>());
  EXPECT_GE(r["ram_bytes"].get<int>(), 512);  // data, bss and the stack
  EXPECT_LE(r["ram_bytes"].get<int>(), r["ram_of_bytes"].get<int>());

  const auto& stack = r["stack"];
  EXPECT_EQ(stack["size_bytes"], 512);
  EXPECT_GT(stack["high_water_bytes"].get<int>(), 0);
  // 32 bytes are the eight words a Cortex-M pushes on exception entry, so measured use must stay
  // at 480 or below for one more frame to fit.
  EXPECT_LE(stack["high_water_bytes"].get<int>(), 512 - 32);
  EXPECT_EQ(stack["exception_frame_fits"], true);
  if (stack["static_worst_case_bytes"].is_number()) {
    EXPECT_LE(stack["static_worst_case_bytes"].get<int>(), 512 - 32);
    // A sound bound holds the measurement, unless some call had no bound.
    if (stack["static_cannot_bound"].empty()) {
      EXPECT_GE(stack["static_worst_case_bytes"], stack["high_water_bytes"]);
    }
  } else {
    EXPECT_EQ(stack["static_worst_case_bytes"], "unknown");
  }

  // The power-up's waits: 10 ms, the reset pulse (5 + 5 ms), 10 ms, the
  // image download (3 x 102 + 340 + 51 + 41 + 1986 x 62 + 105 us), the
  // configuration (51 + 3000 + 51 + 3000 + 75 + 2000 us), 10 ms; its SPI
  // bytes: 3 preamble writes, the enable, 1986 image writes, two register
  // writes, the busy read, the frame-period bound (4) and the motion clear.
  const auto& boot = r["boot"];
  // In microseconds: 40000 for the fixed waits and the reset pulse, 123975 for the download and
  // 8177 for the configuration, 172152 in all.
  EXPECT_NEAR(boot["programmed_waits_ms"].get<double>(), 172.152, 1e-6);
  // Each register write or read is two bytes: 2 x (3 + 1 + 1986 + 2 + 1) = 3986, plus 4 for the
  // frame-period bound and 2 for the motion clear.
  EXPECT_EQ(boot["spi_bytes"], 3992);
  EXPECT_NEAR(boot["spi_bytes_ms"].get<double>(), 3992 * kSpiByteUs / 1000, 1e-6);
  EXPECT_NEAR(boot["wire_minimum_ms"].get<double>(),
              boot["programmed_waits_ms"].get<double>() + boot["spi_bytes_ms"].get<double>(), 1e-9);
  const double to_poll = boot["to_first_poll_ms"].get<double>();
  EXPECT_DOUBLE_EQ(to_poll, report["boot_to_first_poll_ms"].get<double>());
  EXPECT_GE(to_poll, boot["wire_minimum_ms"].get<double>());
  // The wire minimum is 172.152 + 113.550 = 285.702 ms, so the software may add up to about 28.5
  // ms to it.
  EXPECT_LT(to_poll, boot["wire_minimum_ms"].get<double>() * 1.1);

  // One poll: the command, 75 us, three bytes, 4 us after the span, a line.
  const auto& poll = r["poll"];
  ASSERT_TRUE(poll.is_object()) << r.dump(1);
  const int line_bytes = poll["line_bytes"].get<int>();
  EXPECT_GE(line_bytes, 4);  // "x,y\n"
  EXPECT_NEAR(poll["burst_bytes_us"].get<double>(), 4 * kSpiByteUs, 1e-6);
  EXPECT_NEAR(poll["programmed_waits_us"].get<double>(), 79, 1e-9);
  EXPECT_NEAR(poll["line_frames_us"].get<double>(), line_bytes * kFrameUs, 1e-6);
  const double wire_us = poll["wire_us"].get<double>();
  EXPECT_NEAR(wire_us, 4 * kSpiByteUs + 79 + line_bytes * kFrameUs, 1e-6);
  EXPECT_GE(poll["elapsed_us"].get<double>(), wire_us);
  const auto cycles = poll["software_cycles"].get<std::uint64_t>();
  EXPECT_GT(cycles, 100u);
  // With the shortest line, 4 bytes, the wires take 113.78 + 79 + 347.22 = 540 us, or 38880 cycles
  // at 72 per microsecond; the software's share has to stay under that.
  EXPECT_LT(static_cast<double>(cycles), wire_us * 72);  // the CPU waits on the wires
  EXPECT_LE(poll["software_cycles_min"].get<std::uint64_t>(), cycles);
  EXPECT_GE(poll["software_cycles_max"].get<std::uint64_t>(), cycles);
  EXPECT_EQ(poll["polls_timed"], report["lines"]);
#else
  GTEST_SKIP() << "no image runner in this build";
#endif
}

TEST_F(SimRun, StandingStillPrintsNothing) {
  const auto run = run_sim({"--duration", "1", "--path", "still", "--report", file("r.json")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const auto report = nlohmann::json::parse(read_file(file("r.json")));
  // Polls went on during the silence, so it comes from the lack of motion and not from a start
  // that failed.
  EXPECT_GT(report["polls"].get<int>(), 60);
  EXPECT_NEAR(report["boot_to_first_poll_ms"].get<double>(), 288, 20);
}

TEST_F(SimRun, SameSeedSameBytes) {
  auto run_with = [&](const char* seed, const char* vcd) {
    return run_sim(
        {"--duration", "0.6", "--path", "walk:speed=40", "--seed", seed, "--vcd", file(vcd)});
  };
  const auto a = run_with("5", "a.vcd");
  const auto b = run_with("5", "b.vcd");
  const auto c = run_with("6", "c.vcd");
  ASSERT_EQ(a.status, 0) << a.err;
  // Without this, two runs that printed nothing would pass the comparison below.
  EXPECT_GT(a.out.size(), 100u);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(read_file(file("a.vcd")), read_file(file("b.vcd")));
  EXPECT_NE(a.out, c.out);
}

TEST_F(SimRun, FaultsShowTheirFailurePaths) {
  // prints and image_ok are separate because they do not go together: absent-high prints lines
  // with no good image loaded, while the other faults that spoil the image print nothing.
  struct Row {
    std::vector<std::string> args;
    bool prints;
    bool image_ok;
  } rows[] = {
      {{"--crystal", "absent"}, false, false},          {{"--sensor", "absent-low"}, false, false},
      {{"--sensor", "absent-high"}, true, false},       {{"--drop-image-bytes", "5"}, false, false},
      {{"--corrupt-image-bytes", "0-3"}, false, false}, {{"--sensor", "busy"}, true, true},
  };
  for (const Row& r : rows) {
    std::vector<std::string> args{"--duration", "0.6", "--report", file("r.json")};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto run = run_sim(args);
    SCOPED_TRACE(r.args.back());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(!run.out.empty(), r.prints);
    const auto report = nlohmann::json::parse(read_file(file("r.json")));
    EXPECT_EQ(report["sensor_model"]["image_ok"], r.image_ok);
  }
}

TEST_F(SimRun, BadInputGetsOneMessageAndStatusTwo) {
  std::ofstream(file("bad.json")) << R"({"path": "circle:radius=x"})";
  std::ofstream(file("bad.pgm")) << "P7\n";
  // Each row pairs the arguments with a part of the message that points to the culprit. nan has
  // its own row because it compares false with every number, so a test for negative values alone
  // would let it by.
  struct Row {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"--duration", "-3"}, "--duration"},
      {{"--duration", "nan"}, "--duration"},
      {{"--path", "spiral"}, "unknown kind 'spiral'"},
      {{"--path", "csv:/no/such.csv"}, "No such file or directory"},
      {{"--surface", "pgm:" + file("bad.pgm")}, "not a PGM"},
      {{"--scenario", file("bad.json")}, "needs a number"},
      {{"--scenario", file("none.json")}, "No such file or directory"},
      {{"--sensor", "asleep"}, "--sensor"},
      {{"--drop-image-bytes", "2000"}, "index 0 to 1985"},
      {{"--vcd", "/no/such/dir/t.vcd"}, "does not exist"},
      {{"--image", "/no/such.elf"}, "No such file or directory"},
  };
  for (const Row& r : rows) {
    const auto run = run_sim(r.args);
    SCOPED_TRACE(r.args.front());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    // rfind with position 0 can match only at the start, so this checks how the message opens.
    EXPECT_EQ(run.err.rfind("veltor-sim: ", 0), 0u) << run.err;
  }
}

TEST_F(SimRun, LeavesOnlyFinishedFiles) {
  const auto ok =
      run_sim({"--duration", "0.4", "--vcd", file("t.vcd"), "--report", file("r.json")});
  ASSERT_EQ(ok.status, 0) << ok.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename());
  // directory_iterator gives entries in no fixed order. The whole list is compared, so a leftover
  // temporary file fails the test too.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"r.json", "t.vcd"}));
  // A run that cannot start writes nothing.
  const auto bad = run_sim({"--image", "/etc/hostname", "--vcd", file("u.vcd")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(std::filesystem::exists(file("u.vcd")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

TEST_F(SimRun, ScenarioFileMatchesOptionsAndOptionsOverrideIt) {
  std::ofstream(file("s.json")) << R"({"path": "walk:speed=35", "seed": 3, "duration": 0.6})";
  const auto from_file = run_sim({"--scenario", file("s.json")});
  const auto from_options =
      run_sim({"--path", "walk:speed=35", "--seed", "3", "--duration", "0.6"});
  const auto shorter = run_sim({"--scenario", file("s.json"), "--duration", "0.45"});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_GT(from_file.out.size(), 50u);
  EXPECT_EQ(from_file.out, from_options.out);
  EXPECT_LT(shorter.out.size(), from_file.out.size());
  // The shorter run must be the start of the longer one. Its last newline and anything after it
  // are cut off first, as power-off may leave a broken line there.
  EXPECT_EQ(from_file.out.rfind(shorter.out.substr(0, shorter.out.rfind('\n')), 0), 0u);
}
