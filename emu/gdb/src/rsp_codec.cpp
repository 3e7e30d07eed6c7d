/*
 * Frames and unframes GDB remote protocol packets and converts between hex text and numbers.
 * PacketDecoder::feed runs a state machine that keeps its place between calls, so a packet may
 * arrive in pieces; finish then checks the sum and hands the body to unescape. encode_packet goes
 * the other way for one payload. The hex functions at the end do not touch the decoder: register
 * values travel lowest byte first, plain numbers highest digit first.
 */
#include "gdb/rsp_codec.h"

namespace gdb {

namespace {

constexpr char kStart = '$';
constexpr char kEnd = '#';
constexpr char kEscape = '}';
constexpr char kRepeat = '*';
constexpr char kInterrupt = 0x03;
constexpr std::uint8_t kEscapeXor = 0x20;
// A repeat count is sent as a printable character: count + 29.
constexpr int kRepeatBias = 29;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

void PacketDecoder::feed(std::string_view bytes, std::vector<Incoming>& out) {
  for (const char c : bytes) {
    switch (state_) {
      case State::Idle:
        if (c == kStart) {
          state_ = State::Body;
          raw_.clear();
          overlong_ = false;
          sum_ = 0;
        } else if (c == kInterrupt) {
          out.push_back({Incoming::Kind::Interrupt, {}});
        } else if (c == '+') {
          out.push_back({Incoming::Kind::Ack, {}});
        } else if (c == '-') {
          out.push_back({Incoming::Kind::Nak, {}});
        }
        break;
      case State::Body:
        if (c == kEnd) {
          state_ = State::Check1;
          break;
        }
        if (c == kStart && !overlong_) {
          // A new start inside a packet: the old one was cut off; begin again.
          raw_.clear();
          sum_ = 0;
          break;
        }
        // The sum covers the bytes as sent, before unescaping, and wraps at 256. It goes on past
        // limit_, so an overlong packet with a good checksum can be told from a damaged one.
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
        if (raw_.size() < limit_) {
          raw_.push_back(c);
        } else {
          overlong_ = true;
        }
        break;
      case State::Check1:
        given_ = hex_digit(c);
        state_ = State::Check2;
        break;
      case State::Check2: {
        const int low = hex_digit(c);
        // A bad digit in either place gives -1, which no 8-bit sum equals, so finish reports
        // BadChecksum.
        given_ = given_ < 0 || low < 0 ? -1 : given_ * 16 + low;
        finish(out);
        state_ = State::Idle;
        break;
      }
    }
  }
}

void PacketDecoder::finish(std::vector<Incoming>& out) {
  if (given_ != sum_) {
    out.push_back({Incoming::Kind::BadChecksum, {}});
  } else if (overlong_) {
    out.push_back({Incoming::Kind::Overlong, {}});
  } else {
    out.push_back({Incoming::Kind::Packet, unescape(raw_)});
  }
  raw_.clear();
}

std::string unescape(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // A '}' as the last byte has nothing to escape and is kept as it is.
    if (c == kEscape && i + 1 < raw.size()) {
      text.push_back(static_cast<char>(static_cast<std::uint8_t>(raw[++i]) ^ kEscapeXor));
    } else if (c == kRepeat && i + 1 < raw.size() && !text.empty()) {
      // The character after '*' holds the number of extra copies: in "0* " the space is 32, and 32
      // - 29 = 3, so three zeros join the first and the text is "0000".
      const int count = static_cast<std::uint8_t>(raw[++i]) - kRepeatBias;
      if (count > 0) text.append(static_cast<std::size_t>(count), text.back());
    } else {
      text.push_back(c);
    }
  }
  return text;
}

std::string encode_packet(std::string_view payload) {
  std::string packet;
  packet.reserve(payload.size() + 4);
  packet.push_back(kStart);
  std::uint8_t sum = 0;
  // Sums each byte after escaping, to match what the receiver adds up: "OK" gives 0x4f + 0x4b =
  // 0x9a and the packet $OK#9a.
  auto put = [&](char c) {
    packet.push_back(c);
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  };
  for (const char c : payload) {
    if (c == kStart || c == kEnd || c == kEscape || c == kRepeat) {
      put(kEscape);
      put(static_cast<char>(static_cast<std::uint8_t>(c) ^ kEscapeXor));
    } else {
      put(c);
    }
  }
  packet.push_back(kEnd);
  packet.push_back(kDigits[sum >> 4]);
  packet.push_back(kDigits[sum & 0xF]);
  return packet;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

std::string to_hex(std::string_view text) {
  return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// On a bad digit out keeps the bytes decoded so far; an odd length leaves it untouched.
bool from_hex(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

bool parse_hex(std::string_view text, std::uint32_t& value) {
  // Eight digits fill 32 bits; with more, the top ones would be shifted out unnoticed. On failure
  // value is left alone.
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t v = 0;
  for (const char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  value = v;
  return true;
}

// Sends the lowest byte first: 0x08000100 becomes "00010008". parse_register_hex undoes this.
std::string register_hex(std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return to_hex(std::span<const std::uint8_t>(bytes));
}

bool parse_register_hex(std::string_view text, std::uint32_t& value) {
  std::vector<std::uint8_t> bytes;
  if (text.size() != 8 || !from_hex(text, bytes)) return false;
  value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace gdb
