#include "pulseview_session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace sim {

namespace {

struct Channel {
  const char* vcd_name;  // as the VCD names it (PulseView's internal name)
  const char* shown;     // as PulseView shows it; decoders refer to this
  const char* colour;
};

constexpr Channel kChannels[] = {
    {"CS", "CS (PA4)", "#c4a000"},     {"SCK", "SCK (PA5)", "#ce5c00"},
    {"MOSI", "MOSI (PA7)", "#4e9a06"}, {"MISO", "MISO (PA6)", "#3465a4"},
    {"TX", "TX (PA9)", "#75507b"},     {"PC6", "PC6", "#888a85"},
    {"PC7", "PC7", "#888a85"},         {"PA8", "PA8", "#888a85"},
    {"PD2", "PD2", "#888a85"}};

const char* shown(std::string_view vcd_name) {
  for (const Channel& c : kChannels) {
    if (vcd_name == c.vcd_name) return c.shown;
  }
  return "";
}

// A decoder option as PulseView stores a GVariant: its type and bytes.
struct Option {
  const char* name;
  const char* type;  // "x" int64, "s" string, "d" double
  std::vector<std::uint8_t> bytes;
};

Option int_option(const char* name, std::int64_t value) {
  std::vector<std::uint8_t> bytes(8);
  for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return {name, "x", bytes};
}

Option double_option(const char* name, double value) {
  std::uint64_t raw = 0;
  std::memcpy(&raw, &value, sizeof raw);
  return {name, "d", int_option(name, static_cast<std::int64_t>(raw)).bytes};
}

Option string_option(const char* name, std::string_view value) {
  std::vector<std::uint8_t> bytes(value.begin(), value.end());
  bytes.push_back(0);  // a serialized string keeps its terminator
  return {name, "s", bytes};
}

// QSettings' @ByteArray(...) with every byte escaped, so no byte is taken
// for INI syntax.
std::string byte_array(const std::vector<std::uint8_t>& bytes) {
  std::string out = "@ByteArray(";
  for (const std::uint8_t b : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%x", b);
    out += escaped;
  }
  return out + ")";
}

// An INI string in quotes, so that commas and semicolons in it are its own.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A colour as QSettings stores a QColor (PulseView 0.4): @Variant( the type id 67, not
// null, RGB, then alpha, red, green, blue and padding as 16-bit
// values, big-endian ).
std::string colour_variant(const char* hex) {
  const unsigned long rgb = std::strtoul(hex + 1, nullptr, 16);
  std::vector<std::uint8_t> bytes = {0, 0, 0, 67, 0, 1, 0xff, 0xff};
  for (const unsigned shift : {16u, 8u, 0u}) {
    const auto c = static_cast<std::uint8_t>(rgb >> shift);
    bytes.push_back(c);
    bytes.push_back(c);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  std::string out = byte_array(bytes);
  return "@Variant" + out.substr(std::strlen("@ByteArray"));
}

// The same colour as later PulseView versions keep it: an opaque RGBA number.
std::string rgba(const char* hex) {
  return std::to_string(0xff000000ul | std::strtoul(hex + 1, nullptr, 16));
}

// A decoder's channel: its id in the decoder's order (required channels
// first, then the optional ones) and the trace's channel it reads.
struct Input {
  const char* decoder_channel;
  const char* vcd_name;
};

void decode_signal(std::string& out, unsigned index, const char* name, const char* colour,
                   const char* decoder, const std::vector<Option>& options,
                   const std::vector<Input>& inputs) {
  const std::string d = "decoder0\\";
  out += "\n[decode_signal" + std::to_string(index) + "]\n";
  out += "channels=" + std::to_string(inputs.size()) + "\n";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string c = "channel" + std::to_string(i) + "\\";
    if (*inputs[i].vcd_name != '\0')
      out += c + "assigned_signal_name=" + shown(inputs[i].vcd_name) + "\n";
    out += c + "initial_pin_state=2\n";  // the first sample's level
    out += c + "name=" + inputs[i].decoder_channel + "\n";
  }
  out += "color=" + rgba(colour) + "\n";
  out += "colour=" + colour_variant(colour) + "\n";
  out += "conversion_type=0\n";
  out += d + "id=" + decoder + "\n";
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string o = d + "option" + std::to_string(i) + "\\";
    out += o + "name=" + options[i].name + "\n";
    out += o + "type=" + options[i].type + "\n";
    out += o + "value=" + byte_array(options[i].bytes) + "\n";
  }
  out += d + "options=" + std::to_string(options.size()) + "\n";
  out += d + "shown=true\n";
  out += "decoders=1\n";
  out += "enabled=true\n";
  out += std::string("name=") + name + "\n";
}

}  // namespace

std::string pulseview_session(const std::filesystem::path& vcd) {
  std::string out =
      "[General]\n"
      "decode_signals=2\n"
      "device_type=inputfile\n"
      "generated_signals=0\n"
      "meta_objs=0\n";
  for (const Channel& c : kChannels) {
    out += std::string("\n[") + c.vcd_name + "]\n";
    out += "color=" + rgba(c.colour) + "\n";
    out += "colour=" + colour_variant(c.colour) + "\n";
    out += "conversion_type=0\n";
    out += "enabled=true\n";
    out += std::string("name=") + c.shown + "\n";
  }
  // The SPI decoder's channels: clk, then miso, mosi, cs.
  decode_signal(
      out, 0, "SPI1", "#ad7fa8", "spi",
      {string_option("cs_polarity", "active-low"), int_option("cpol", 1), int_option("cpha", 1),
       string_option("bitorder", "msb-first"), int_option("wordsize", 8)},
      {{"clk", "SCK"}, {"miso", "MISO"}, {"mosi", "MOSI"}, {"cs", "CS"}});
  // The UART decoder's channels: rx, then tx.
  decode_signal(
      out, 1, "USART1", "#729fcf", "uart",
      {int_option("baudrate", 115200), int_option("data_bits", 8), string_option("parity", "none"),
       double_option("stop_bits", 1.0), string_option("format", "ascii")},
      {{"rx", ""}, {"tx", "TX"}});
  out += "\n[device]\n";
  out += "filename=" + quoted(std::filesystem::absolute(vcd).string()) + "\n";
  out += "format=vcd\n";
  out += "options=0\n";
  return out;
}

}  // namespace sim
