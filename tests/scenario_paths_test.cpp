// Paths, their counts, surfaces, the pixels under the sensor and scenario
// files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "board/scenario/path.h"
#include "board/scenario/path_motion.h"
#include "board/scenario/scenario.h"
#include "board/scenario/surface.h"
#include "board/scenario/surface_pixels.h"
#include "support/sim_binary.h"

using namespace board;
using namespace board::scenario;

namespace {

// Checks the scenario library's paths, motion counts, surfaces, sensor pixels and scenario files
// against values worked out by hand. Descriptions given as text are parsed and built into a path
// or surface, which is then asked for positions, counts, brightness or pixels. Tests that need
// input files write them into one shared scratch directory, so file names must not clash in a way
// that matters between tests. Rejected input is checked by catching ScenarioError and looking for
// a fragment of its message.
std::unique_ptr<Path> path_of(const std::string& text, std::uint64_t seed = 1) {
  return make_path(parse_description(text, "path"), seed);
}

// One scratch directory for this file's tests, removed at exit.
const std::filesystem::path& scratch() {
  // A function-local static is built on the first call and destroyed at normal program exit, so
  // the directory outlives each test that uses it. The destructor passes an error_code because a
  // failed removal would otherwise throw out of a destructor and end the program.
  static const struct Dir {
    std::filesystem::path path = sim_test::scratch_dir();
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } dir;
  return dir.path;
}

// Replaces any file of the same name, which lets a loop reuse one name for row after row. Binary
// mode keeps newlines and zero bytes as given, and the temporary stream is flushed and closed at
// the end of its statement, before the caller gets the path.
std::filesystem::path write_file(const std::string& name, const std::string& text) {
  const std::filesystem::path file = scratch() / name;
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

}  // namespace

TEST(ScenarioPath, KnownPointsOfEachPath) {
  // The circle starts on its rightmost point, so its centre lies at (-10, 0) for radius 10. A
  // quarter period gives (-10, 10) and half a period (-20, 0). The figure of eight reaches half
  // its size, 20 mm, after a quarter period; at an eighth, x is 20 * sin 45° and y is at 10.
  struct Row {
    const char* description;
    double t;
    double x, y;
  } rows[] = {
      {"still", 3.0, 0, 0},
      {"line:speed=10,angle=90", 2.0, 0, 20},
      {"line:speed=10,length=15", 2.0, 10, 0},  // out 15, back 5
      {"circle:radius=10,period=4", 1.0, -10, 10},
      {"circle:radius=10,period=4", 2.0, -20, 0},
      {"figure8:size=40,period=4", 1.0, 20, 0},
      {"figure8:size=40,period=4", 0.5, 20 * std::sqrt(0.5), 10},
  };
  for (const Row& r : rows) {
    const Position p = path_of(r.description)->at(r.t);
    EXPECT_NEAR(p.x_mm, r.x, 1e-9) << r.description << " at " << r.t;
    EXPECT_NEAR(p.y_mm, r.y, 1e-9) << r.description << " at " << r.t;
  }
  // With default parameters too, each path starts at exactly (0, 0), so the comparison has no
  // tolerance.
  for (const char* description : {"still", "line", "circle", "figure8", "walk"}) {
    const Position p = path_of(description)->at(0);
    EXPECT_EQ(p.x_mm, 0) << description;
    EXPECT_EQ(p.y_mm, 0) << description;
  }
}

TEST(ScenarioPath, WalkFollowsItsSeedAndKeepsSpeed) {
  const auto a = path_of("walk:speed=30", 7);
  const auto b = path_of("walk:speed=30", 7);
  const auto c = path_of("walk:speed=30", 8);
  // Asking far ahead first puts the walk well past the earlier times asked below, so those answers
  // can't come from simply moving forward.
  const Position late = a->at(100.0);
  // Asked backwards and again: the same walk.
  EXPECT_EQ(a->at(1.0).x_mm, b->at(1.0).x_mm);
  EXPECT_EQ(a->at(100.0).x_mm, late.x_mm);
  EXPECT_NE(c->at(100.0).x_mm, late.x_mm);
  // A step back from far along, then forward again, as a fresh walk has it.
  const auto fresh = path_of("walk:speed=30", 7);
  EXPECT_EQ(a->at(99.0).y_mm, fresh->at(99.0).y_mm);
  EXPECT_EQ(a->at(100.0).y_mm, late.y_mm);
  // Within one step the walk goes straight at its speed.
  const Position p0 = a->at(2.0);
  // 0.01 s at 30 mm/s is 0.3 mm. The distance holds only if no change of direction falls between
  // the two times.
  const Position p1 = a->at(2.01);
  EXPECT_NEAR(std::hypot(p1.x_mm - p0.x_mm, p1.y_mm - p0.y_mm), 0.3, 1e-9);
}

// Seeds never pass through a double: 2^53 and 2^53 + 1 are two walks,
// given in the description or handed down from --seed.
TEST(ScenarioPath, SeedsAreExact) {
  // Doubles at this size are 2 apart, so 2^53 + 1 would round to 2^53 and both descriptions would
  // give the same walk.
  const std::uint64_t big = 1ull << 53;
  const auto given = path_of("walk:seed=9007199254740992")->at(3);
  const auto next = path_of("walk:seed=9007199254740993")->at(3);
  EXPECT_NE(given.x_mm, next.x_mm);
  // A description without a seed takes the one handed to make_path, and the result must equal the
  // walk that names the same seed itself.
  EXPECT_EQ(path_of("walk", big)->at(3).x_mm, given.x_mm);
  EXPECT_EQ(path_of("walk", big + 1)->at(3).x_mm, next.x_mm);
}

TEST(ScenarioPath, CsvInterpolatesAndHoldsItsEnds) {
  // The heading and the # line are skipped, and the first row (5, 5) becomes the origin. At 1.5 s
  // the track is halfway from (5, 5) to (15, 25), at (10, 15), which reads as (5, 10). After the
  // last row the position stays at (15, 25), so y reads 20.
  const auto file = write_file("track.csv", "time,x,y\n1,5,5\n2,15,25\n# pause\n4,15,25\n");
  const auto path = make_path(parse_description("csv:" + file.string(), "path"), 1);
  EXPECT_EQ(path->at(0).x_mm, 0);  // before the first row: its position, as (0, 0)
  EXPECT_NEAR(path->at(1.5).x_mm, 5, 1e-12);
  EXPECT_NEAR(path->at(1.5).y_mm, 10, 1e-12);
  EXPECT_NEAR(path->at(9).y_mm, 20, 1e-12);
  EXPECT_NEAR(path->at(1.25).x_mm, 2.5, 1e-12);  // and back in time
}

TEST(ScenarioPath, BadDescriptionsSayWhatIsWrong) {
  const auto bad_csv = write_file("bad.csv", "0,0,0\n1,2\n");
  // Two rows with the same time are refused as well: times must strictly increase, which also
  // keeps interpolation from dividing by a zero interval.
  const auto backwards_csv = write_file("back.csv", "0,0,0\n0,1,1\n");
  const auto far_csv = write_file("far.csv", "0,0,0\n1,1e300,0\n");
  // A readable file is needed here so that the parameter after it is the only thing wrong with the
  // description.
  const auto good_csv = write_file("good.csv", "0,0,0\n1,1,1\n");
  std::filesystem::create_directories(scratch() / "dir.csv");
  // Each message is a fragment that must appear somewhere in the error text. Messages about a
  // file's content carry its name and a line number counted from 1. The last seed is 2^64, one
  // more than 64 bits can hold.
  struct Row {
    std::string description;
    std::string message;
  } rows[] = {
      {"spiral", "unknown kind 'spiral'"},
      {"circle:radius=-1", "'radius' must be"},
      {"circle:radus=5", "unknown parameter 'radus'"},
      {"circle:radius=abc", "needs a number"},
      {"circle:radius", "expected key=value"},
      {"line:speed=1,speed=2", "given twice"},
      {"still:speed=1", "it takes none"},
      {"csv", "needs a file"},
      {"csv:/no/such/file.csv", "No such file or directory"},
      {"csv:" + good_csv.string() + ",speed=1", "unknown parameter 'speed'"},
      {"csv:" + good_csv.string() + ",speed=fast", "needs a number"},
      {"csv:" + bad_csv.string(), "bad.csv:2: expected three numbers"},
      {"csv:" + backwards_csv.string(), "back.csv:2: times must increase"},
      {"csv:" + far_csv.string(), "far.csv:2: x and y must be within 1e6 mm"},
      {"csv:" + (scratch() / "dir.csv").string(), "dir.csv: is a directory"},
      {"walk:seed=-1", "'-1' is not a seed"},
      {"walk:seed=2.5", "'2.5' is not a seed"},
      {"walk:seed=18446744073709551616", "is not a seed"},
  };
  for (const Row& r : rows) {
    // ADD_FAILURE does not stop the test, so one accepted description does not hide the rows after
    // it. An exception of another type isn't caught here and fails the test.
    try {
      path_of(r.description);
      ADD_FAILURE() << r.description << " was accepted";
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos)
          << r.description << ": " << e.what();
    }
  }
}

TEST(ScenarioMotion, CountsKeepTheRemainderOverAnyIntervals) {
  const auto path = path_of("circle:radius=13.3,period=1.7");
  // The motion reads positions from the path it is given, so the path is declared first and
  // outlives it.
  PathMotion motion(*path);
  // Irregular intervals over 20 s: the sum is the position's count exactly.
  MotionCounts sum;
  Ticks t = 0;
  for (int i = 0; t < from_seconds(20); ++i) {
    // Intervals grow from 100 µs in steps of 37 µs up to 11,163 µs, then start over, so many hold
    // less than one count and others hold several.
    const Ticks next = t + from_microseconds(100 + 37 * (i % 300));
    const MotionCounts step = motion.motion_between(t, next);
    sum.dx += step.dx;
    sum.dy += step.dy;
    t = next;
  }
  const Position end = path->at(to_seconds(t));
  // The expected total is rounded down, not toward zero: this circle runs through negative x,
  // where -0.5 counts must come out as -1. Rounding each interval by itself would let the error
  // build up over the run.
  EXPECT_EQ(sum.dx, static_cast<std::int64_t>(std::floor(end.x_mm * kCountsPerMillimetre)));
  EXPECT_EQ(sum.dy, static_cast<std::int64_t>(std::floor(end.y_mm * kCountsPerMillimetre)));
  EXPECT_EQ(motion.delivered().dx, sum.dx);
}

TEST(ScenarioMotion, ResolutionAndUnseenGaps) {
  EXPECT_NEAR(kCountsPerMillimetre, 15.748, 1e-3);
  const auto path = path_of("line:speed=10");  // 157.48 counts per second
  PathMotion motion(*path);
  // Whole counts at 1, 2, 3 and 4 s are 157, 314, 472 and 629. Each interval hands out the
  // difference between its two ends, here 314 - 157.
  EXPECT_EQ(motion.motion_between(from_seconds(1), from_seconds(2)).dx, 157);
  // The sensor looked away from 2 s to 3 s: that motion is not handed out.
  EXPECT_EQ(motion.motion_between(from_seconds(3), from_seconds(4)).dx, 629 - 472);
  // delivered() adds up only what was handed out, 157 + 157, while counts_since_start() also
  // covers the gap: 629 - 157 = 472, measured from the start of the first interval asked for.
  EXPECT_EQ(motion.delivered().dx, 314);
  EXPECT_EQ(motion.counts_since_start(from_seconds(4)).dx, 629 - 157);
  EXPECT_EQ(motion.start_time(), from_seconds(1));
}

TEST(ScenarioSurface, PixelsAreSixBitAndMoveWithThePath) {
  // 0.635 mm/s times 15.748 counts per mm is 10 counts a second, and one pixel is as wide as one
  // count, so 0.1 s shifts the view by exactly one pixel.
  const auto path = path_of("line:speed=0.635");  // ten pixels a second along x
  const auto surface = make_surface(parse_description("texture:seed=3", "surface"), 1);
  SurfacePixels pixels(*path, *surface);
  int low = 63, high = 0;
  for (int r = 0; r < 30; ++r) {
    // Stops one short of the last column, because c + 1 must still be inside the 30 columns.
    for (int c = 0; c < 29; ++c) {
      const int now = pixels.pixel(r, c + 1, 0);
      low = std::min(low, now);
      high = std::max(high, now);
      // 0.1 s later the sensor is one pixel further along x.
      EXPECT_EQ(pixels.pixel(r, c, from_seconds(0.1)), now) << r << "," << c;
    }
  }
  EXPECT_LE(high, 63);
  EXPECT_GT(high - low, 20) << "the texture has contrast";
}

TEST(ScenarioSurface, PgmImagesTextAndBinary) {
  const auto text = write_file("a.pgm", "P2\n# two by two\n2 2\n255\n0 255\n51 102\n");
  std::string binary = "P5 2 2 255\n";
  // Built from a list of characters because a string literal would end at the zero byte. The
  // values 0, 255, 51 and 102 are those of the text file, so both files must give the same
  // brightness.
  binary += std::string{'\0', '\xff', '\x33', '\x66'};
  const auto bin = write_file("b.pgm", binary);
  for (const auto& file : {text, bin}) {
    const auto surface = make_surface(parse_description("pgm:" + file.string(), "surface"), 1);
    // Without pixel_mm, one image pixel is one count wide. Samples are taken at pixel centres, and
    // 102 of 255 gives 0.4. Position 3.5 falls in column 3 and row 3, which wrap to column 1 and
    // row 1 of the 2 x 2 tile.
    const double pitch = 1 / kCountsPerMillimetre;
    // Row 0 is the top of the tile: just below y = 0.
    EXPECT_DOUBLE_EQ(surface->brightness(0.5 * pitch, -0.5 * pitch), 0.0) << file;
    EXPECT_DOUBLE_EQ(surface->brightness(1.5 * pitch, -0.5 * pitch), 1.0) << file;
    EXPECT_DOUBLE_EQ(surface->brightness(1.5 * pitch, -1.5 * pitch), 0.4) << file;
    EXPECT_DOUBLE_EQ(surface->brightness(3.5 * pitch, -3.5 * pitch), 0.4) << file << " tiles";
  }
  // pixel_mm from the command line, after the file.
  const auto big =
      make_surface(parse_description("pgm:" + text.string() + ",pixel_mm=2", "surface"), 1);
  // With 2 mm pixels, x = 3.9 lies in column 1; y = -0.1 is still row 0 and y = -2.1 is row 1.
  EXPECT_DOUBLE_EQ(big->brightness(3.9, -0.1), 1.0);
  EXPECT_DOUBLE_EQ(big->brightness(3.9, -2.1), 0.4);
  // 4000 x 4000 is 16,000,000 pixels, within the size limit, so that row gets as far as the
  // comparison with the file's real length. 32768 x 32768 is over the limit and is refused first.
  struct Row {
    std::string content;
    std::string message;
  } rows[] = {{"P6 1 1 255\n\0\0\0", "not a PGM"},
              {"P5 2 2 255\n\0", "ends early"},
              {"P2 2 2\n", "maximum value"},
              // The header is checked against the file before memory is taken.
              {"P5 32768 32768 255\n", "more than 16 Mpixel"},
              {"P5 4000 4000 255\n\x01\x02", "the header promises 4000 x 4000 pixels"},
              {"P2 3 3 255\n1 2 3\n", "ends early"}};
  for (const Row& r : rows) {
    const auto file = write_file("bad.pgm", r.content);
    try {
      make_surface(parse_description("pgm:" + file.string(), "surface"), 1);
      ADD_FAILURE() << r.content;
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

TEST(ScenarioFile, ReadsEveryKeyAndResolvesFilesBesideIt) {
  const Scenario s = parse_scenario(
      R"({"duration": 2.5, "seed": 9, "path": {"type": "csv", "file": "p.csv"},
          "surface": "texture:scale=1", "crystal": "absent", "sensor": "busy",
          "drop_image_bytes": [4, 2, 4], "corrupt_image_bytes": "10-12", "counts_per_inch": 1600})",
      "/data/runs", "test.json");
  EXPECT_EQ(s.duration_s, 2.5);
  EXPECT_EQ(s.seed, 9u);
  // A relative file name is joined to the directory given as the second argument. The file need
  // not exist, since parsing only records the path.
  EXPECT_EQ(s.path.file, std::filesystem::path("/data/runs/p.csv"));
  EXPECT_EQ(s.surface.values.at("scale"), 1.0);
  EXPECT_FALSE(s.crystal_present);
  EXPECT_EQ(s.sensor, SensorState::Busy);
  // The list comes back sorted and without its duplicate, and the range "10-12" includes both
  // ends.
  EXPECT_EQ(s.drop_image_bytes, (std::vector<int>{2, 4}));
  EXPECT_EQ(s.corrupt_image_bytes, (std::vector<int>{10, 11, 12}));
  EXPECT_NEAR(s.counts_per_mm(), 1600 / 25.4, 1e-12);
}

TEST(ScenarioFile, BadFilesSayWhatIsWrong) {
  struct Row {
    const char* json;
    const char* message;
  } rows[] = {
      {"{", "not valid JSON"},
      {"[1]", "must be a JSON object"},
      {R"({"speed": 1})", "unknown key \"speed\""},
      {R"({"duration": -1})", "\"duration\" must be a positive"},
      {R"({"sensor": "asleep"})", "\"sensor\" must be"},
      {R"({"path": {"radius": 3}})", "needs a \"type\""},
      {R"({"path": {"type": "circle", "radius": "big"}})", "'radius' needs a number"},
      {R"({"drop_image_bytes": [1986]})", "index 0 to 1985"},
      {R"({"corrupt_image_bytes": "9-3"})", "runs backwards"},
  };
  // Valid image indices end at 1985, so 1986 is the first one refused.
  for (const Row& r : rows) {
    try {
      parse_scenario(r.json, "", "bad.json");
      ADD_FAILURE() << r.json << " was accepted";
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos)
          << r.json << ": " << e.what();
      // The name passed as the third argument must be in each message, so that a user knows which
      // file to correct.
      EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
    }
  }
}
