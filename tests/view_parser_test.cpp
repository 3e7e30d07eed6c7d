// veltor-view's parsers on good and bad serial input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "veltor_view/frame_parser.h"
#include "veltor_view/line_parser.h"

using namespace veltor::view;

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  // The span only points into the string. Passing a temporary is fine as long as the parser is
  // done with the bytes when feed returns, because the temporary lives until the end of that
  // statement.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Good lines as "x,y" strings and bad lines as their faults, in order.
struct Parsed {
  std::vector<std::string> good;
  std::vector<LineFault> bad;
};

Parsed parse_lines(const std::string& input, StreamStart start, std::size_t piece) {
  LineParser parser(start);
  std::vector<LineEvent> events;
  // Cutting the input into pieces shows that the parser carries a half-received line from one feed
  // to the next. The last piece may be shorter, since substr stops at the end of the input.
  for (std::size_t at = 0; at < input.size(); at += piece) {
    parser.feed(bytes_of(input.substr(at, piece)), events);
  }
  // Only the end of the stream shows that a line without a line feed is unfinished, so the
  // counters are compared after this call. Here "3," becomes kCutShort.
  parser.finish(events);
  Parsed parsed;
  for (const auto& e : events) {
    if (const auto* d = std::get_if<DistanceLine>(&e)) {
      parsed.good.push_back(std::to_string(d->x) + "," + std::to_string(d->y));
    } else {
      parsed.bad.push_back(std::get<BadLine>(e).fault);
    }
  }
  EXPECT_EQ(parser.good_lines(), parsed.good.size());
  // A skipped first line is an event of its own count, not a bad line.
  const auto skipped = static_cast<std::size_t>(
      std::count(parsed.bad.begin(), parsed.bad.end(), LineFault::kPartialStart));
  EXPECT_EQ(parser.skipped_lines(), skipped);
  // Both kinds arrive as BadLine events, so the skipped lines are taken off before the comparison
  // with the parser's own count.
  EXPECT_EQ(parser.bad_lines(), parsed.bad.size() - skipped);
  return parsed;
}

using F = LineFault;

struct LineCase {
  const char* name;
  std::string input;
  StreamStart start;
  std::vector<std::string> good;
  std::vector<LineFault> bad;
};

// The explicit length keeps the leading NUL, at which the plain string constructor would stop and
// yield an empty string.
const std::string kNoise = std::string("\x00\xff\x80\x1b[2J\x7f", 9) + "\x01\x02";

// Some results depend on which rule comes first. One CR before the line feed is dropped, so "\r\n"
// is empty, but "1,2\r\r\n" keeps a CR and is not numeric. Forty spaces are overlong, not "not
// numeric", and 5000 digits give a single fault for the whole line. In the NUL case, \000 uses up
// its three octal digits, so the 2 after it is an ordinary character.
std::vector<LineCase> line_cases() {
  const auto L = StreamStart::kLineStart;
  // With M, everything up to the first line feed is dropped, because "23,-45" could be the tail of
  // "123,-45". If the stream begins with that line feed, nothing was lost and no event is raised.
  const auto M = StreamStart::kMidLine;
  return {
      {"plain lines", "0,0\n4,-4\n-127,33\n", L, {"0,0", "4,-4", "-127,33"}, {}},
      {"extremes",
       "-568188381,-568188381\n2147483647,-2147483648\n",
       L,
       {"-568188381,-568188381", "2147483647,-2147483648"},
       {}},
      {"CR LF", "1,2\r\n3,4\r\n", L, {"1,2", "3,4"}, {}},
      {"mid-line start", "23,-45\n5,6\n", M, {"5,6"}, {F::kPartialStart}},
      {"mid-line start at a line end", "\n5,6\n", M, {"5,6"}, {}},
      {"line start keeps the first line", "23,-45\n", L, {"23,-45"}, {}},
      {"empty lines", "\n\r\n1,1\n", L, {"1,1"}, {F::kEmpty, F::kEmpty}},
      {"text", "Read pixel fail\nhello,world\n1,2\n", L, {"1,2"}, {F::kNotNumeric, F::kNotNumeric}},
      {"malformed numbers",
       "1,\n,1\n-,1\n+1,2\n1,2,3\n 1,2\n1 ,2\n1,2 \n--1,2\n1.5,2\n",
       L,
       {},
       std::vector<LineFault>(10, F::kNotNumeric)},
      {"beyond int",
       "2147483648,0\n0,-2147483649\n99999999999999999999,1\n7,7\n",
       L,
       {"7,7"},
       {F::kOutOfRange, F::kOutOfRange, F::kOutOfRange}},
      {"overlong",
       std::string(5000, '1') + ",1\n" + std::string(40, ' ') + "\n2,2\n",
       L,
       {"2,2"},
       {F::kOverlong, F::kOverlong}},
      {"stray CR inside", "1\r,2\n1,2\r\r\n", L, {}, {F::kNotNumeric, F::kNotNumeric}},
      {"binary noise", kNoise + "\n" + kNoise + "3,3\n", L, {}, {F::kNotNumeric, F::kNotNumeric}},
      {"NUL inside a line", std::string("1,\0002\n", 5), L, {}, {F::kNotNumeric}},
      {"cut short at the end", "1,2\n3,", L, {"1,2"}, {F::kCutShort}},
      {"nothing but a partial line", "45", M, {}, {F::kPartialStart}},
      {"empty stream", "", L, {}, {}},
  };
}

TEST(ViewLineParser, TableOfInputs) {
  for (const auto& c : line_cases()) {
    // Single bytes split each CR LF and each number. 4096 takes all but the 5000-digit input in
    // one call, and that one still has to give only one fault.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Parsed p = parse_lines(c.input, c.start, piece);
      EXPECT_EQ(p.good, c.good);
      EXPECT_EQ(p.bad, c.bad);
    }
  }
}

TEST(ViewLineParser, BadLineExcerptIsPrintableAndShort) {
  // No start is given, and the first line is reported as bad instead of skipped, so the default
  // behaves like kLineStart.
  LineParser parser;
  std::vector<LineEvent> events;
  parser.feed(bytes_of(std::string("\x01\xfeok") + std::string(100, 'z') + "\n"), events);
  ASSERT_EQ(events.size(), 1u);
  const auto& bad = std::get<BadLine>(events[0]);
  EXPECT_EQ(bad.fault, LineFault::kOverlong);
  // Each unprintable byte grows to four characters, so the first four bytes fill ten. The size
  // limit below therefore applies to the escaped text, not to the bytes received.
  EXPECT_EQ(bad.excerpt.substr(0, 10), "\\x01\\xFEok");
  EXPECT_LT(bad.excerpt.size(), 48u);
}

// Frames: dump bytes are multiples of 4.
std::string dump(int seed, std::size_t count = kFramePixels) {
  std::string d;
  for (std::size_t i = 0; i < count; ++i) {
    // The seed shifts the pattern and neighbouring bytes differ, so a lost byte or a mixed-up
    // frame shows. No multiple of 4 equals a line feed (10), a CR (13) or the letters F (70) and R
    // (82), so pixel data never looks like the start of a header or of the fail text.
    d.push_back(static_cast<char>(((i * 7 + static_cast<std::size_t>(seed) * 13) % 64) * 4));
  }
  return d;
}

struct FrameSummary {
  // Zero has no negative, so a failed frame 0 would look like a good one; the tables number their
  // frames from 1.
  std::vector<int> frames;       // numbers; negative for one with "Read pixel fail"
  std::vector<std::size_t> cut;  // bytes each cut frame received
  std::vector<std::string> text;
  std::vector<LineFault> bad;
  bool pixels_ok = true;
  std::uint64_t skipped = 0;
};

FrameSummary parse_frames(const std::string& input, std::size_t piece,
                          StreamStart start = StreamStart::kLineStart) {
  FrameParser parser(start);
  std::vector<FrameEvent> events;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    parser.feed(bytes_of(input.substr(at, piece)), events);
  }
  parser.finish(events);
  FrameSummary s;
  for (const auto& e : events) {
    if (const auto* f = std::get_if<Frame>(&e)) {
      s.frames.push_back(f->pixel_fail ? -f->number : f->number);
      // A frame's number is also the seed of its dump, so the expected pixels can be made again
      // from the event alone.
      const std::string expected = dump(f->number);
      s.pixels_ok = s.pixels_ok && std::equal(f->pixels.begin(), f->pixels.end(), expected.begin(),
                                              [](std::uint8_t a, char b) {
                                                // Where char is signed, a dump byte of 252 reads as
                                                // -4; without the cast it would never equal the
                                                // unsigned pixel.
                                                return a == static_cast<std::uint8_t>(b);
                                              });
    } else if (const auto* c = std::get_if<CutFrame>(&e)) {
      s.cut.push_back(c->received);
    } else if (const auto* t = std::get_if<TextLine>(&e)) {
      s.text.push_back(t->text);
    } else {
      s.bad.push_back(std::get<BadLine>(e).fault);
    }
  }
  EXPECT_EQ(parser.frames(), s.frames.size());
  EXPECT_EQ(parser.cut_frames(), s.cut.size());
  EXPECT_EQ(parser.bad_lines(), s.bad.size());
  // Skipped lines are kept apart from bad ones, so a test can tell a normal late start from real
  // damage.
  s.skipped = parser.skipped_lines();
  return s;
}

struct FrameCase {
  const char* name;
  std::string input;
  std::vector<int> frames;
  std::vector<std::size_t> cut;
  std::vector<std::string> text;
  std::vector<LineFault> bad;
};

// A frame is complete only with all 900 bytes; a header or the end of the stream before that
// yields a cut frame with the number received, as 300 or 899. The fail text has no line end of its
// own: the pixels follow it directly and the frame is kept but marked. Cut off as "Read pix", it
// becomes a text line and the frame counts 0 bytes. The leftover of a dump runs straight into
// "FRAME 11", so that header has to be found in the middle of a line.
std::vector<FrameCase> frame_cases() {
  const std::string id = "VELTOR-focus Product_ID=0x17 SROM_ID=0xA3";
  return {
      {"identity and two frames",
       id + "\nFRAME 1\n" + dump(1) + "FRAME 2\n" + dump(2),
       {1, 2},
       {},
       {id},
       {}},
      {"CR LF header", "FRAME 3\r\n" + dump(3), {3}, {}, {}, {}},
      {"pixel fail before a frame",
       "FRAME 4\nRead pixel fail" + dump(4) + "FRAME 5\n" + dump(5),
       {-4, 5},
       {},
       {},
       {}},
      {"cut by the next header",
       "FRAME 6\n" + dump(6, 300) + "FRAME 7\n" + dump(7),
       {7},
       {300},
       {},
       {}},
      {"cut by the end of the stream", "FRAME 8\n" + dump(8, 899), {}, {899}, {}, {}},
      {"cut inside the fail text",
       "FRAME 9\nRead pix\nFRAME 10\n" + dump(10),
       {10},
       {0},
       {"Read pix"},
       {}},
      {"stream begins inside a frame",
       dump(11).substr(400) + "FRAME 11\n" + dump(11),
       {11},
       {},
       {},
       {F::kPartialStart}},
      {"bad headers",
       "FRAME \nFRAME x1\nFRAME 99999999999\nFRAME -1\n",
       {},
       {},
       {},
       {F::kNotNumeric, F::kNotNumeric, F::kNotNumeric, F::kNotNumeric}},
      {"binary noise between frames",
       std::string("\x01\x02\xff\n", 4) + "FRAME 12\n" + dump(12) + std::string("\x03\n", 2),
       {12},
       {},
       {},
       {F::kNotNumeric, F::kNotNumeric}},
      {"overlong text",
       std::string(1000, 'a') + "\nFRAME 13\n" + dump(13),
       {13},
       {},
       {},
       {F::kOverlong}},
      {"text cut short", "VELTOR", {}, {}, {}, {F::kCutShort}},
  };
}

TEST(ViewFrameParser, TableOfInputs) {
  for (const auto& c : frame_cases()) {
    // Pieces of 1 and 7 bytes split headers, the fail text and the pixels; 65536 hands over each
    // whole input at once, so several events come from one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const FrameSummary s = parse_frames(c.input, piece);
      EXPECT_EQ(s.frames, c.frames);
      EXPECT_EQ(s.cut, c.cut);
      EXPECT_EQ(s.text, c.text);
      EXPECT_EQ(s.bad, c.bad);
      EXPECT_TRUE(s.pixels_ok);
    }
  }
}

TEST(ViewFrameParser, ATerminalsFirstLineIsSkippedNotBad) {
  const std::string id = "VELTOR-focus Product_ID=0x17";
  struct Case {
    const char* name;
    std::string input;
    std::vector<int> frames;
    std::vector<std::string> text;
    std::uint64_t skipped;
  };
  // Starting mid-line, the remains of a dump or of the identity raise skipped to 1 and give no
  // fault, even if the stream ends there. A first line that is a whole header is still used, so
  // frame 3 is not lost, and a leading line feed skips nothing.
  const Case cases[] = {
      {"begins inside a frame", dump(11).substr(400) + "FRAME 11\n" + dump(11), {11}, {}, 1},
      {"begins inside the identity", id.substr(5) + "\nFRAME 1\n" + dump(1), {1}, {}, 1},
      {"begins with a line feed", "\n" + id + "\nFRAME 2\n" + dump(2), {2}, {id}, 0},
      {"begins at a header", "FRAME 3\n" + dump(3), {3}, {}, 0},
      {"ends in its first line", id.substr(5), {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameSummary s = parse_frames(c.input, 7, StreamStart::kMidLine);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.text, c.text);
    EXPECT_TRUE(s.bad.empty());
    EXPECT_EQ(s.skipped, c.skipped);
  }
}

TEST(ViewFrameParser, FrameIsRowMajor) {
  std::string pixels(kFramePixels, '\0');
  // Index 1 x 30 + 2 = 32 is row 1, column 2. A parser or accessor that swapped the two would show
  // the 100 at (2, 1), which is why that place is checked for 0.
  pixels[1 * kFrameSide + 2] = 'd';  // 100, a dump byte
  FrameParser parser;
  std::vector<FrameEvent> events;
  // finish is not called: the frame has to come out as soon as its last pixel arrives, without
  // waiting for the next header.
  parser.feed(bytes_of("FRAME 0\n" + pixels), events);
  ASSERT_EQ(events.size(), 1u);
  const auto& f = std::get<Frame>(events[0]);
  EXPECT_EQ(f.at(1, 2), 100);
  EXPECT_EQ(f.at(2, 1), 0);
}

}  // namespace
