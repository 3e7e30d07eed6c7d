/*
 * Splits a byte stream that mixes text lines with raw pixel dumps into frame events. Text is
 * gathered until a line feed; a line ending in the header word and a number switches to pixels,
 * and a full frame or a byte that cannot be a pixel switches back. received_ serves two states,
 * counting pixels in one and matched message characters in the other, so each change of state must
 * set it. finish has to follow the last feed, or an unfinished frame or line goes unreported.
 */
#include "veltor_view/frame_parser.h"

#include <charconv>
#include <utility>

namespace veltor::view {

namespace {

bool is_dump_byte(std::uint8_t byte) {
  // Pixel bytes have their two low bits clear. A line feed (0x0A) does not, so it ends a dump that
  // stopped early.
  return (byte & 0x03) == 0;
}

bool printable(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return false;
  }
  return true;
}

// "<digits>" within int, nothing else.
bool parse_number(std::string_view text, int& value) {
  if (text.empty()) return false;
  // from_chars alone would accept a minus sign; it is left to refuse numbers too large for int.
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

void FrameParser::feed(std::span<const std::uint8_t> bytes, std::vector<FrameEvent>& events) {
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::kText:
        text_byte(byte, events);
        break;
      case State::kFailText:
        if (byte == static_cast<std::uint8_t>(kPixelFailText[received_])) {
          if (++received_ == kPixelFailText.size()) {
            frame_.pixel_fail = true;
            received_ = 0;
            state_ = State::kPixels;
          }
        } else {
          // Neither the message nor a frame: what came is text again.
          const std::string so_far(kPixelFailText.substr(0, received_));
          cut_frame(events);
          for (const char c : so_far) text_byte(static_cast<std::uint8_t>(c), events);
          text_byte(byte, events);
        }
        break;
      case State::kPixels:
        // The message is looked for only ahead of the first pixel and once per frame: pixel_fail
        // is set after a match, so the same byte value then counts as a pixel.
        if (received_ == 0 && !frame_.pixel_fail && byte == kPixelFailText[0]) {
          received_ = 1;
          state_ = State::kFailText;
          break;
        }
        if (!is_dump_byte(byte)) {
          cut_frame(events);
          text_byte(byte, events);
          break;
        }
        frame_.pixels[received_++] = byte;
        if (received_ == kFramePixels) {
          ++frames_;
          events.emplace_back(frame_);
          state_ = State::kText;
          received_ = 0;
        }
        break;
    }
  }
}

void FrameParser::text_byte(std::uint8_t byte, std::vector<FrameEvent>& events) {
  if (byte == '\n') {
    end_line(events);
    return;
  }
  ++length_;
  line_.push_back(static_cast<char>(byte));
  // Only the last kMaxLine bytes are kept, since a header stands at the end of a line. length_
  // goes on counting, which is how end_line knows that the start was lost.
  if (line_.size() > kMaxLine) line_.erase(0, line_.size() - kMaxLine);
}

void FrameParser::end_line(std::vector<FrameEvent>& events) {
  std::string_view line = line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool overlong = length_ > kMaxLine;
  // The first line may have begun before the stream did, so its faults are counted as skipped, not
  // as bad. The mark goes with the first line feed, whatever the line held.
  const bool first = std::exchange(first_line_, false);

  // A header at the end of the line, maybe after the tail of a frame the
  // stream began inside.
  const std::size_t word = line.rfind(kFrameHeaderWord);
  int number = 0;
  if (word != std::string_view::npos &&
      parse_number(line.substr(word + kFrameHeaderWord.size()), number)) {
    // With "ab" before the header word, word is 2: "ab" is reported as a partial start, and the
    // frame is still taken.
    if (word != 0 || overlong) {
      if (first) {
        ++skipped_lines_;
      } else {
        emit_bad(LineFault::kPartialStart, line.substr(0, word), events);
      }
    }
    frame_ = Frame{};
    frame_.number = number;
    received_ = 0;
    state_ = State::kPixels;
  } else if (first) {
    // A line feed first means the stream began right at a line start.
    if (length_ != 0) ++skipped_lines_;
  } else if (overlong) {
    emit_bad(LineFault::kOverlong, line, events);
  } else if (word != std::string_view::npos) {
    emit_bad(LineFault::kNotNumeric, line, events);  // a header without a good number
  } else if (line.empty()) {
    emit_bad(LineFault::kEmpty, line, events);
  } else if (!printable(line)) {
    emit_bad(LineFault::kNotNumeric, line, events);
  } else {
    ++text_lines_;
    events.emplace_back(TextLine{std::string(line)});
  }
  line_.clear();
  length_ = 0;
}

void FrameParser::cut_frame(std::vector<FrameEvent>& events) {
  ++cut_frames_;
  // While the message is being matched, received_ counts its characters, so no pixels are
  // reported.
  const std::size_t got = state_ == State::kPixels ? received_ : 0;
  events.emplace_back(CutFrame{frame_.number, got});
  state_ = State::kText;
  received_ = 0;
}

void FrameParser::emit_bad(LineFault fault, std::string_view excerpt,
                           std::vector<FrameEvent>& events) {
  ++bad_lines_;
  events.emplace_back(BadLine{fault, escape_excerpt(excerpt)});
}

// An open frame is reported as cut. Leftover text is skipped if it is still the first line, and
// otherwise is bad as cut short.
void FrameParser::finish(std::vector<FrameEvent>& events) {
  if (state_ != State::kText) {
    cut_frame(events);
  } else if (length_ != 0 && std::exchange(first_line_, false)) {
    ++skipped_lines_;
  } else if (length_ != 0) {
    emit_bad(LineFault::kCutShort, line_, events);
  }
  line_.clear();
  length_ = 0;
}

}  // namespace veltor::view
