// Splits the board's serial stream into distance lines "<x>,<y>\n" and bad
// lines. Outside input: any byte sequence is accepted, memory stays bounded,
// and every line that is not a distance line is counted and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace veltor::view {

struct DistanceLine {
  int x = 0;
  int y = 0;
  friend bool operator==(const DistanceLine&, const DistanceLine&) = default;
};

enum class LineFault {
  kPartialStart,  // a terminal's first line, perhaps begun before it opened: skipped
  kEmpty,
  kNotNumeric,  // not "<int>,<int>": text, binary noise, stray CR
  kOutOfRange,  // a number beyond int
  kOverlong,    // longer than any line the board prints
  kCutShort,    // the stream ended inside this line
};

const char* to_string(LineFault fault);

struct BadLine {
  LineFault fault;
  std::string excerpt;  // the line's first bytes, non-printable ones escaped
};

using LineEvent = std::variant<DistanceLine, BadLine>;

// Whether the first byte of the stream starts a line. A recording does; a
// terminal (a serial port or a virtual board's pseudo-terminal) opened while
// the board runs may not, so its first line is skipped, unless the stream
// starts with a line feed. A skipped line is counted apart from bad lines.
enum class StreamStart { kLineStart, kMidLine };

// Parses "<x>,<y>" (CR LF accepted): optional '-', decimal digits, both
// within int. Returns false for anything else; `fault` says why.
bool parse_distance(std::string_view line, DistanceLine& out, LineFault& fault);

class LineParser {
 public:
  // The longest line the board prints is 22 bytes; a little slack for CR.
  static constexpr std::size_t kMaxLine = 32;

  explicit LineParser(StreamStart start = StreamStart::kLineStart)
      : partial_(start == StreamStart::kMidLine) {}

  // Appends the events completed by `bytes` to `events`.
  void feed(std::span<const std::uint8_t> bytes, std::vector<LineEvent>& events);
  // End of stream: an unfinished line is a bad line.
  void finish(std::vector<LineEvent>& events);

  std::uint64_t good_lines() const { return good_; }
  std::uint64_t bad_lines() const { return bad_; }
  // The first line, skipped as kPartialStart: 0 or 1.
  std::uint64_t skipped_lines() const { return skipped_; }

 private:
  void end_line(std::vector<LineEvent>& events);
  void emit_bad(LineFault fault, std::vector<LineEvent>& events);

  std::string line_;
  std::size_t length_ = 0;  // bytes of the current line, also those not kept
  bool partial_;
  std::uint64_t good_ = 0;
  std::uint64_t bad_ = 0;
  std::uint64_t skipped_ = 0;
};

// Printable excerpt of outside bytes: at most `limit` bytes, others as \xNN.
std::string escape_excerpt(std::string_view bytes, std::size_t limit = 24);

}  // namespace veltor::view
