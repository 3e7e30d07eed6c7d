/*
 * Splits a byte stream into lines and turns each into an event: a parsed "x,y" pair or a bad line
 * with its fault and an escaped excerpt. feed collects bytes across calls, end_line judges a line
 * at its line feed, and finish reports an unterminated rest. The parser carries the unfinished
 * line, its true length and whether its start may be missing from one call to the next.
 */
#include "veltor_view/line_parser.h"

#include <charconv>
#include <cstdio>

namespace veltor::view {

const char* to_string(LineFault fault) {
  switch (fault) {
    case LineFault::kPartialStart:
      return "partial first line";
    case LineFault::kEmpty:
      return "empty line";
    case LineFault::kNotNumeric:
      return "not a distance line";
    case LineFault::kOutOfRange:
      return "number beyond int";
    case LineFault::kOverlong:
      return "overlong line";
    case LineFault::kCutShort:
      return "line cut short";
  }
  return "bad line";
}

// The limit counts input bytes, not output characters, so 2 bytes may become 8 characters. The
// backslash is escaped too, which keeps a literal "\x41" distinct from an escaped byte.
std::string escape_excerpt(std::string_view bytes, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

namespace {

// One field: optional '-', then at least one digit, nothing else.
bool parse_field(std::string_view text, int& value, LineFault& fault) {
  std::size_t digits_from = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (text.size() == digits_from) {
    fault = LineFault::kNotNumeric;
    return false;
  }
  // Checked ahead of the conversion so that "99999999999x" counts as not numeric; from_chars alone
  // would call it out of range.
  for (std::size_t i = digits_from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      fault = LineFault::kNotNumeric;
      return false;
    }
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    fault = LineFault::kOutOfRange;
    return false;
  }
  if (error != std::errc() || end != text.data() + text.size()) {
    fault = LineFault::kNotNumeric;
    return false;
  }
  return true;
}

}  // namespace

bool parse_distance(std::string_view line, DistanceLine& out, LineFault& fault) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) {
    fault = LineFault::kEmpty;
    return false;
  }
  // Splits at the first comma, so "1,2,3" fails on its second field, "2,3".
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) {
    fault = LineFault::kNotNumeric;
    return false;
  }
  DistanceLine parsed;
  if (!parse_field(line.substr(0, comma), parsed.x, fault)) return false;
  if (!parse_field(line.substr(comma + 1), parsed.y, fault)) return false;
  out = parsed;
  return true;
}

void LineParser::feed(std::span<const std::uint8_t> bytes, std::vector<LineEvent>& events) {
  for (const std::uint8_t byte : bytes) {
    if (byte == '\n') {
      end_line(events);
      continue;
    }
    // Counts bytes that are no longer stored, which bounds the buffer and still lets end_line
    // recognise an overlong line.
    ++length_;
    if (line_.size() < kMaxLine) line_.push_back(static_cast<char>(byte));
  }
}

// An unterminated line is never parsed: "12,3" might be the start of "12,34".
void LineParser::finish(std::vector<LineEvent>& events) {
  if (length_ != 0) {
    if (partial_) {
      emit_bad(LineFault::kPartialStart, events);
    } else {
      emit_bad(LineFault::kCutShort, events);
    }
  }
  line_.clear();
  length_ = 0;
  partial_ = false;
}

void LineParser::emit_bad(LineFault fault, std::vector<LineEvent>& events) {
  ++(fault == LineFault::kPartialStart ? skipped_ : bad_);
  // Reads the buffered line, so callers clear it only afterwards.
  events.emplace_back(BadLine{fault, escape_excerpt(line_)});
}

void LineParser::end_line(std::vector<LineEvent>& events) {
  DistanceLine line;
  LineFault fault = LineFault::kNotNumeric;
  if (partial_) {
    // A line feed first means the stream began right at a line start.
    if (length_ != 0) emit_bad(LineFault::kPartialStart, events);
  } else if (length_ > kMaxLine) {
    // Tested before parsing, because the stored prefix of an overlong line could pass as a valid
    // pair.
    emit_bad(LineFault::kOverlong, events);
  } else if (parse_distance(line_, line, fault)) {
    ++good_;
    events.emplace_back(line);
  } else {
    emit_bad(fault, events);
  }
  partial_ = false;
  line_.clear();
  length_ = 0;
}

}  // namespace veltor::view
