// Splits a VELTOR-focus stream into frames and text lines.
//
// The stream: text lines ending in '\n' (CR LF accepted). A header line
// "FRAME <n>" (n a decimal number within int) announces a frame: an optional
// "Read pixel fail" (15 bytes, no line end), then 900 frame-dump bytes, row
// after row of the sensor's 30 x 30 image. Every dump byte is a multiple of 4;
// a byte that is not (a header's 'F', a line feed) ends a frame cut short and
// is read again as text. Text before a header on the same line (a stream that
// began inside a frame) is counted as one bad line, except on the first line
// of a terminal (see StreamStart), which is skipped and counted apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "veltor_view/line_parser.h"

namespace veltor::view {

inline constexpr int kFrameSide = 30;
inline constexpr std::size_t kFramePixels = kFrameSide * kFrameSide;
inline constexpr std::string_view kFrameHeaderWord = "FRAME ";
inline constexpr std::string_view kPixelFailText = "Read pixel fail";

struct Frame {
  int number = 0;                                   // from the header
  bool pixel_fail = false;                          // "Read pixel fail" came before it
  std::array<std::uint8_t, kFramePixels> pixels{};  // dump bytes, row-major

  std::uint8_t at(int row, int column) const {
    return pixels[static_cast<std::size_t>(row * kFrameSide + column)];
  }
};

// A frame that ended before its 900th byte.
struct CutFrame {
  int number = 0;
  std::size_t received = 0;
};

// A line of printable text that is not a header (VELTOR-focus's identity
// line, say).
struct TextLine {
  std::string text;
};

using FrameEvent = std::variant<Frame, CutFrame, TextLine, BadLine>;

class FrameParser {
 public:
  static constexpr std::size_t kMaxLine = 160;

  explicit FrameParser(StreamStart start = StreamStart::kLineStart)
      : first_line_(start == StreamStart::kMidLine) {}

  void feed(std::span<const std::uint8_t> bytes, std::vector<FrameEvent>& events);
  // End of stream: a frame or line in progress is cut short.
  void finish(std::vector<FrameEvent>& events);

  std::uint64_t frames() const { return frames_; }
  std::uint64_t cut_frames() const { return cut_frames_; }
  std::uint64_t text_lines() const { return text_lines_; }
  std::uint64_t bad_lines() const { return bad_lines_; }
  // A terminal's first line (or what of it came before a header): 0 or 1.
  std::uint64_t skipped_lines() const { return skipped_lines_; }

 private:
  enum class State { kText, kFailText, kPixels };

  void text_byte(std::uint8_t byte, std::vector<FrameEvent>& events);
  void end_line(std::vector<FrameEvent>& events);
  void cut_frame(std::vector<FrameEvent>& events);
  void emit_bad(LineFault fault, std::string_view excerpt, std::vector<FrameEvent>& events);

  State state_ = State::kText;
  std::string line_;        // the last kMaxLine bytes of the current line
  std::size_t length_ = 0;  // bytes of the current line, also those dropped
  Frame frame_;
  std::size_t received_ = 0;  // pixels, or bytes of the fail text
  std::uint64_t frames_ = 0;
  std::uint64_t cut_frames_ = 0;
  std::uint64_t text_lines_ = 0;
  std::uint64_t bad_lines_ = 0;
  std::uint64_t skipped_lines_ = 0;
  bool first_line_;  // the next line ended is a terminal's first
};

}  // namespace veltor::view
