/*
 * Turns the chip's description into CMSIS-SVD text. svd_text writes the device and CPU heads, then
 * passes the peripherals in address order to write_peripheral, which works down through registers
 * to fields. They append to one Xml writer, which holds the text so far and the nesting depth, so
 * each open needs its matching close. The order of the element calls matters, because the schema
 * fixes the sequence of children.
 */
#include <cstdio>
#include <map>

#include "chip/chip.h"
#include "chip/svd.h"

#include "board/text/xml_escape.h"

namespace chip {

namespace {

// The digit count is a minimum: hex(4, 2) gives 0x04 and hex(0xE00, 2) gives 0xE00. With up to 8
// digits the text needs 11 bytes, its terminator included.
std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// Writes indented elements, one per line.
class Xml {
 public:
  // Attributes go in as they are, unescaped, and must bring their own leading space.
  void open(std::string_view tag, std::string_view attributes = {}) {
    indent();
    text_ += "<" + std::string(tag) + std::string(attributes) + ">\n";
    ++depth_;
  }
  void close(std::string_view tag) {
    // Going back a level before indenting lines the closing tag up with its opening one. Without a
    // matching open the unsigned depth would wrap round.
    --depth_;
    indent();
    text_ += "</" + std::string(tag) + ">\n";
  }
  void element(std::string_view tag, std::string_view value) {
    if (value.empty()) return;  // every text element of the schema needs a character
    indent();
    text_ += "<" + std::string(tag) + ">" + board::text::xml_escaped(value) + "</" +
             std::string(tag) + ">\n";
  }
  // Bit positions and widths are uint8_t; converting them to unsigned here writes them as decimal
  // numbers.
  void element(std::string_view tag, unsigned value) { element(tag, std::to_string(value)); }
  // Moves the text out, so this is the writer's last call.
  std::string take() { return std::move(text_); }

 private:
  void indent() { text_.append(2 * depth_, ' '); }
  std::string text_;
  unsigned depth_ = 0;
};

// SVD access tells only whether reads and writes are possible. The clearing kinds lose their
// detail here, and write_field adds it back as modifiedWriteValues or readAction.
const char* access_name(Access access) {
  switch (access) {
    case Access::ReadOnly:
    case Access::ClearOnRead:
      return "read-only";
    case Access::WriteOnly:
      return "write-only";
    default:
      return "read-write";
  }
}

void write_field(Xml& xml, const NamedField& named) {
  const Field& f = *named.field;
  xml.open("field");
  xml.element("name", named.name);
  xml.element("description", f.description);
  xml.element("bitOffset", named.bit);
  xml.element("bitWidth", f.width);
  xml.element("access", access_name(f.access));
  if (f.access == Access::ClearByOne) xml.element("modifiedWriteValues", "oneToClear");
  if (f.access == Access::ClearByZero) xml.element("modifiedWriteValues", "zeroToClear");
  if (f.access == Access::ClearOnRead) xml.element("readAction", "clear");
  xml.close("field");
}

void write_register(Xml& xml, const NamedRegister& named) {
  const Register& r = *named.reg;
  xml.open("register");
  xml.element("name", named.name);
  xml.element("description", r.description);
  xml.element("addressOffset", hex(named.offset, 2));
  xml.element("size", 32u);
  xml.element("access", access_name(r.access));
  xml.element("resetValue", hex(r.reset, 8));
  xml.element("resetMask", "0xFFFFFFFF");
  const std::vector<NamedField> fields = fields_of(r);
  // A fields element must hold at least one field, so a register such as AFSR gets none.
  if (!fields.empty()) {
    xml.open("fields");
    for (const NamedField& f : fields) write_field(xml, f);
    xml.close("fields");
  }
  xml.close("register");
}

// A block whose registers the description does not list, as an array of
// its words: the format wants at least one register in every peripheral
// (SVDConv drops one without), and the words are what reads and writes at
// the block reach. No bit of them has a known reset value.
void write_block_words(Xml& xml, const Peripheral& p) {
  xml.open("register");
  // A 1 KB block gives 256 words. The reader puts the indices 0 to 255 in place of %s in the name
  // below.
  xml.element("dim", p.size / 4);
  xml.element("dimIncrement", 4u);
  xml.element("name", "WORD[%s]");
  xml.element("description", "A word of the block (its registers are not described here)");
  xml.element("addressOffset", hex(0, 2));
  xml.element("size", 32u);
  xml.element("access", "read-write");
  xml.element("resetValue", hex(0, 8));
  xml.element("resetMask", hex(0, 8));
  xml.close("register");
}

void write_peripheral(Xml& xml, const Peripheral& p, const Peripheral* derived_from) {
  xml.open("peripheral", derived_from != nullptr
                             ? " derivedFrom=\"" + std::string(derived_from->name) + "\""
                             : std::string());
  xml.element("name", p.name);
  xml.element("description", p.description);
  xml.element("groupName", p.group);
  xml.element("baseAddress", hex(p.base, 8));
  // A derived peripheral inherits address block and registers from its source, so the block sizes
  // of a shared layout must agree.
  if (derived_from == nullptr) {
    xml.open("addressBlock");
    xml.element("offset", "0x0");
    xml.element("size", hex(p.size, 1));
    xml.element("usage", "registers");
    xml.close("addressBlock");
    xml.open("registers");
    if (p.registers.empty()) {
      write_block_words(xml, p);
    } else {
      for (const NamedRegister& r : registers_of(p)) write_register(xml, r);
    }
    xml.close("registers");
  }
  xml.close("peripheral");
}

}  // namespace

std::string svd_text() {
  const Device& d = device();
  Xml xml;
  xml.open("device",
           " schemaVersion=\"1.3\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xs:noNamespaceSchemaLocation=\"CMSIS-SVD.xsd\"");
  xml.element("vendor", d.vendor);
  xml.element("name", d.name);
  xml.element("version", d.version);
  xml.element("description", d.description);
  xml.open("cpu");
  xml.element("name", d.cpu);
  xml.element("revision", d.revision);
  xml.element("endian", "little");
  xml.element("mpuPresent", d.mpu_present ? "true" : "false");
  xml.element("fpuPresent", d.fpu_present ? "true" : "false");
  xml.element("nvicPrioBits", d.nvic_priority_bits);
  xml.element("vendorSystickConfig", "false");
  xml.close("cpu");
  xml.element("addressUnitBits", 8u);
  xml.element("width", 32u);
  xml.element("size", 32u);
  xml.element("access", "read-write");
  xml.element("resetValue", "0x00000000");
  xml.element("resetMask", "0xFFFFFFFF");
  xml.open("peripherals");
  // The first peripheral of each register layout carries it; the rest derive.
  std::map<const Register*, const Peripheral*> first_of_layout;
  for (const Peripheral& p : peripherals()) {
    const Peripheral* derived_from = nullptr;
    // Undescribed blocks have no table to tell them apart by; without this test they could share
    // one key and derive from the first of them.
    if (!p.registers.empty()) {
      // Layouts count as the same when their spans start at the same table row, not when their
      // contents are equal. GPIOA comes first by address, so the later ports derive from it and
      // the source stands earlier in the file.
      const auto [it, added] = first_of_layout.try_emplace(p.registers.data(), &p);
      if (!added) derived_from = it->second;
    }
    write_peripheral(xml, p, derived_from);
  }
  xml.close("peripherals");
  xml.close("device");
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + xml.take();
}

}  // namespace chip
