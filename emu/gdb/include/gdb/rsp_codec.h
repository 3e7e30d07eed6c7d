// The GDB Remote Serial Protocol's framing: `$payload#cc` packets with a
// two-digit checksum, `}`-escapes and run-length encoding, `+`/`-`
// acknowledgements and the 0x03 interrupt byte. Bytes in, events out; no
// I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gdb {

struct Incoming {
  enum class Kind {
    Packet,       // a good packet: `payload` unescaped and expanded; ack it with '+'
    BadChecksum,  // answer '-': the client sends it again
    Overlong,     // longer than the limit: ack it and answer with an error
    Interrupt,    // 0x03 outside a packet
    Ack,
    Nak,
  };
  Kind kind;
  std::string payload;
};

class PacketDecoder {
 public:
  // `limit`: the most bytes between '$' and '#' that a packet may carry.
  explicit PacketDecoder(std::size_t limit) : limit_(limit) {}

  // Appends what `bytes` complete to `out`. Bytes between packets other
  // than acks and the interrupt are ignored.
  void feed(std::string_view bytes, std::vector<Incoming>& out);

 private:
  enum class State { Idle, Body, Check1, Check2 };
  void finish(std::vector<Incoming>& out);

  std::size_t limit_;
  State state_ = State::Idle;
  std::string raw_;
  bool overlong_ = false;
  std::uint8_t sum_ = 0;
  int given_ = 0;  // the checksum's first digit, then both
};

// `$payload#cc` with '$', '#', '}' and '*' escaped.
std::string encode_packet(std::string_view payload);

// Expands `}`-escapes and run-length repeats of a received packet body.
std::string unescape(std::string_view raw);

std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::string_view text);
// False if `text` is not an even number of hex digits.
bool from_hex(std::string_view text, std::vector<std::uint8_t>& out);
// A hex number that fills all of `text`; false otherwise.
bool parse_hex(std::string_view text, std::uint32_t& value);
// A 32-bit register as 8 hex digits, least significant byte first.
std::string register_hex(std::uint32_t value);
bool parse_register_hex(std::string_view text, std::uint32_t& value);

}  // namespace gdb
