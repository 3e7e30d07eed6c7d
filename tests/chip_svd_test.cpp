// The generated SVD file: valid against the CMSIS-SVD schema's structure
// (element order, required elements, value forms, written out below for the
// elements the file uses), and what it says matches the chip's description:
// every block's base, every register's offset and reset value, every field.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chip/chip.h"
#include "chip/svd.h"

namespace {

// The CMSIS-SVD 1.3 schema's rules for the elements the file uses, in its
// order; optional elements the file never writes are left out.
constexpr const char* kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified">
  <xs:simpleType name="stringType"><xs:restriction base="xs:string"><xs:minLength value="1"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="identifierType"><xs:restriction base="xs:string"><xs:pattern value="[_A-Za-z0-9]*"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="dimableIdentifierType"><xs:restriction base="xs:string"><xs:pattern value="[_A-Za-z][_A-Za-z0-9]*(\[%s\])?|[_A-Za-z0-9]*%s[_A-Za-z0-9]*"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="number"><xs:restriction base="xs:string"><xs:pattern value="[+]?(0x|0X|#)?[0-9a-fA-F]+[kmgtKMGT]?"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="accessType"><xs:restriction base="xs:token">
    <xs:enumeration value="read-only"/><xs:enumeration value="write-only"/><xs:enumeration value="read-write"/>
    <xs:enumeration value="writeOnce"/><xs:enumeration value="read-writeOnce"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="modifiedWriteValuesType"><xs:restriction base="xs:token">
    <xs:enumeration value="oneToClear"/><xs:enumeration value="oneToSet"/><xs:enumeration value="oneToToggle"/>
    <xs:enumeration value="zeroToClear"/><xs:enumeration value="zeroToSet"/><xs:enumeration value="zeroToToggle"/>
    <xs:enumeration value="clear"/><xs:enumeration value="set"/><xs:enumeration value="modify"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="readActionType"><xs:restriction base="xs:token">
    <xs:enumeration value="clear"/><xs:enumeration value="set"/><xs:enumeration value="modify"/>
    <xs:enumeration value="modifyExternal"/></xs:restriction></xs:simpleType>
  <xs:group name="registerProperties"><xs:sequence>
    <xs:element name="size" type="number" minOccurs="0"/>
    <xs:element name="access" type="accessType" minOccurs="0"/>
    <xs:element name="resetValue" type="number" minOccurs="0"/>
    <xs:element name="resetMask" type="number" minOccurs="0"/>
  </xs:sequence></xs:group>
  <xs:complexType name="fieldType"><xs:sequence>
    <xs:element name="name" type="identifierType"/>
    <xs:element name="description" type="stringType" minOccurs="0"/>
    <xs:element name="bitOffset" type="number"/>
    <xs:element name="bitWidth" type="number" minOccurs="0"/>
    <xs:element name="access" type="accessType" minOccurs="0"/>
    <xs:element name="modifiedWriteValues" type="modifiedWriteValuesType" minOccurs="0"/>
    <xs:element name="readAction" type="readActionType" minOccurs="0"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="registerType"><xs:sequence>
    <xs:sequence minOccurs="0">
      <xs:element name="dim" type="number"/>
      <xs:element name="dimIncrement" type="number"/>
    </xs:sequence>
    <xs:element name="name" type="dimableIdentifierType"/>
    <xs:element name="description" type="stringType" minOccurs="0"/>
    <xs:element name="addressOffset" type="number"/>
    <xs:group ref="registerProperties"/>
    <xs:element name="fields" minOccurs="0"><xs:complexType><xs:sequence>
      <xs:element name="field" type="fieldType" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType>
  <xs:complexType name="peripheralType"><xs:sequence>
    <xs:element name="name" type="identifierType"/>
    <xs:element name="description" type="stringType" minOccurs="0"/>
    <xs:element name="groupName" type="xs:Name" minOccurs="0"/>
    <xs:element name="baseAddress" type="number"/>
    <xs:element name="addressBlock" minOccurs="0" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="offset" type="number"/>
      <xs:element name="size" type="number"/>
      <xs:element name="usage"><xs:simpleType><xs:restriction base="xs:token">
        <xs:enumeration value="registers"/><xs:enumeration value="buffer"/><xs:enumeration value="reserved"/>
      </xs:restriction></xs:simpleType></xs:element>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="registers" minOccurs="0"><xs:complexType><xs:sequence>
      <xs:element name="register" type="registerType" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence>
  <xs:attribute name="derivedFrom" type="identifierType"/></xs:complexType>
  <xs:element name="device"><xs:complexType><xs:sequence>
    <xs:element name="vendor" type="stringType" minOccurs="0"/>
    <xs:element name="name" type="identifierType"/>
    <xs:element name="version" type="stringType"/>
    <xs:element name="description" type="stringType"/>
    <xs:element name="cpu"><xs:complexType><xs:sequence>
      <xs:element name="name" type="xs:token"/>
      <xs:element name="revision"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="r[0-9]*p[0-9]*"/></xs:restriction></xs:simpleType></xs:element>
      <xs:element name="endian" type="xs:token"/>
      <xs:element name="mpuPresent" type="xs:boolean" minOccurs="0"/>
      <xs:element name="fpuPresent" type="xs:boolean" minOccurs="0"/>
      <xs:element name="nvicPrioBits" type="number"/>
      <xs:element name="vendorSystickConfig" type="xs:boolean"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="addressUnitBits" type="number"/>
    <xs:element name="width" type="number"/>
    <xs:group ref="registerProperties"/>
    <xs:element name="peripherals"><xs:complexType><xs:sequence>
      <xs:element name="peripheral" type="peripheralType" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence>
  <xs:attribute name="schemaVersion" type="xs:decimal" use="required"/>
  <xs:anyAttribute namespace="http://www.w3.org/2001/XMLSchema-instance" processContents="skip"/>
  </xs:complexType></xs:element>
</xs:schema>
)";

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// xmlNodeGetContent hands back a copy the caller owns, so it is copied into a std::string and
// released here. A null result becomes an empty string, and xmlFree accepts null as free does.
std::string text_of(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// Looks one level down and keeps document order, which the comparisons by index below rely on. The
// type test passes over the whitespace text nodes that indentation leaves between elements. A null
// node gives an empty list, so a lookup through a missing parent finds nothing instead of
// crashing.
std::vector<xmlNode*> children(xmlNode* node, std::string_view name) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = node != nullptr ? node->children : nullptr; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(c->name)) {
      out.push_back(c);
    }
  }
  return out;
}

// The first match, or null if there is none. Since children() takes null, calls can be nested, as
// in child(child(node, "registers"), "register"), without testing each step.
xmlNode* child(xmlNode* node, std::string_view name) {
  const auto all = children(node, name);
  return all.empty() ? nullptr : all.front();
}

// A missing element and an empty one both come back as "". Text comparisons then fail with a
// readable message, while number() throws on it.
std::string child_text(xmlNode* node, std::string_view name) {
  xmlNode* c = child(node, name);
  return c != nullptr ? text_of(c) : std::string();
}

// Base 0 lets the prefix choose: "0x400" gives 1024, "1024" gives 1024, and a leading zero means
// octal. An empty string makes stoull throw std::invalid_argument, so a number missing from the
// file fails the test instead of passing as 0.
std::uint64_t number(const std::string& text) {
  return std::stoull(text, nullptr, 0);
}

// xmlGetProp also returns a copy to be freed. An absent attribute reads as "", which the callers
// take to mean that a block is not derived from another.
std::string attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// GoogleTest builds a new fixture for each test, so every test generates and parses the text again
// and none sees another's changes to the map, which operator[] can extend.
class ChipSvd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use root_
    // without checking that the text parsed.
    ASSERT_NE(doc_, nullptr);
    root_ = xmlDocGetRootElement(doc_.get());
    for (xmlNode* p : children(child(root_, "peripherals"), "peripheral")) {
      // If two blocks had the same name the later would replace the earlier here, so this map
      // cannot show duplicates. PassesSvdConvConsistencyChecks walks the elements themselves for
      // that.
      peripherals_[child_text(p, "name")] = p;
    }
  }

  // Must stay declared before doc_: members are initialised in declaration order, and doc_'s
  // initialiser reads this text.
  const std::string text_ = chip::svd_text();
  // xmlReadMemory returns null if the text is not well-formed, which SetUp checks. XML_PARSE_NONET
  // keeps the parser from fetching anything over the network. The document is released with the
  // fixture by xmlFreeDoc.
  Doc doc_{xmlReadMemory(text_.data(), static_cast<int>(text_.size()), "VELTOR.svd", nullptr,
                         XML_PARSE_NONET),
           xmlFreeDoc};
  // This pointer and those in the map below point into doc_'s tree and are not freed on their own.
  xmlNode* root_ = nullptr;
  std::map<std::string, xmlNode*> peripherals_;
};

TEST_F(ChipSvd, ValidAgainstTheSchemasStructure) {
  xmlSchemaParserCtxtPtr parser =
      xmlSchemaNewMemParserCtxt(kSchema, static_cast<int>(std::char_traits<char>::length(kSchema)));
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  // Null here means that kSchema itself does not parse as a schema, which says nothing about the
  // generated file.
  ASSERT_NE(schema, nullptr);
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  // libxml2 returns 0 for a valid document, a positive error code for an invalid one and -1 for an
  // internal error, so comparing with 0 catches both kinds of failure.
  EXPECT_EQ(xmlSchemaValidateDoc(validator, doc_.get()), 0);
  // The validation context refers to the schema, so it is released before the schema.
  xmlSchemaFreeValidCtxt(validator);
  xmlSchemaFree(schema);
  xmlSchemaFreeParserCtxt(parser);
}

// Compared as text with literals, not through chip::, so the spelling counts too: "0x4" for
// nvicPrioBits or "0" for fpuPresent would satisfy the schema but fail here.
TEST_F(ChipSvd, DeviceAndCpu) {
  EXPECT_EQ(child_text(root_, "name"), "VELTOR");
  xmlNode* cpu = child(root_, "cpu");
  EXPECT_EQ(child_text(cpu, "name"), "CM3");
  EXPECT_EQ(child_text(cpu, "revision"), "r1p1");
  EXPECT_EQ(child_text(cpu, "mpuPresent"), "false");
  EXPECT_EQ(child_text(cpu, "fpuPresent"), "false");
  EXPECT_EQ(child_text(cpu, "nvicPrioBits"), "4");
  EXPECT_EQ(child_text(cpu, "vendorSystickConfig"), "false");
}

TEST_F(ChipSvd, EveryBlockRegisterAndFieldAsDescribed) {
  // Equal counts, together with every described name being found below, leave no room for a block
  // in the file that the description lacks.
  EXPECT_EQ(peripherals_.size(), chip::peripherals().size());
  for (const chip::Peripheral& p : chip::peripherals()) {
    SCOPED_TRACE(std::string(p.name));
    ASSERT_EQ(peripherals_.count(std::string(p.name)), 1u);
    // The assertion above matters here: operator[] would insert a null node for an unknown name.
    xmlNode* node = peripherals_[std::string(p.name)];
    EXPECT_EQ(number(child_text(node, "baseAddress")), p.base);
    // A derived block takes its registers from one of the same layout.
    const std::string derived = attribute(node, "derivedFrom");
    if (!derived.empty()) {
      ASSERT_NE(chip::find_peripheral(derived), nullptr);
      // Compares the addresses of the register arrays, not their contents: both blocks must share
      // one array in the description. Comparing the registers one by one is left to the block
      // derived from.
      EXPECT_EQ(chip::find_peripheral(derived)->registers.data(), p.registers.data());
      continue;
    }
    EXPECT_EQ(number(child_text(child(node, "addressBlock"), "size")), p.size);
    const auto registers = children(child(node, "registers"), "register");
    const auto described = chip::registers_of(p);
    if (described.empty()) {
      // An array of the block's words, with no known reset value.
      ASSERT_EQ(registers.size(), 1u);
      EXPECT_EQ(child_text(registers[0], "name"), "WORD[%s]");
      // The array must fill the block exactly: 256 words of 4 bytes cover a block of 0x400 bytes.
      EXPECT_EQ(number(child_text(registers[0], "dim")) * 4, p.size);
      EXPECT_EQ(number(child_text(registers[0], "dimIncrement")), 4u);
      EXPECT_EQ(number(child_text(registers[0], "addressOffset")), 0u);
      // A reset mask of 0 tells a reader of the file that no bit of the reset value is defined.
      EXPECT_EQ(number(child_text(registers[0], "resetMask")), 0u);
      continue;
    }
    // Fatal, because the loop indexes both lists with one counter and would run past the shorter.
    // It also means that the file must list registers in the description's order.
    ASSERT_EQ(registers.size(), described.size());
    for (std::size_t n = 0; n < described.size(); ++n) {
      SCOPED_TRACE(described[n].name);
      EXPECT_EQ(child_text(registers[n], "name"), described[n].name);
      EXPECT_EQ(number(child_text(registers[n], "addressOffset")), described[n].offset);
      EXPECT_EQ(number(child_text(registers[n], "resetValue")), described[n].reg->reset);
      // A register without a fields element gives an empty list here, which matches a register
      // described without fields.
      const auto fields = children(child(registers[n], "fields"), "field");
      const auto described_fields = chip::fields_of(*described[n].reg);
      ASSERT_EQ(fields.size(), described_fields.size());
      for (std::size_t f = 0; f < fields.size(); ++f) {
        EXPECT_EQ(child_text(fields[f], "name"), described_fields[f].name);
        EXPECT_EQ(number(child_text(fields[f], "bitOffset")), described_fields[f].bit);
        EXPECT_EQ(number(child_text(fields[f], "bitWidth")), described_fields[f].field->width);
      }
    }
  }
}

// What a reader of the file sees for a few registers, by name.
TEST_F(ChipSvd, SpotChecks) {
  // The expected numbers are written out by hand, so a mistake in the chip's tables that the
  // generator copies faithfully still shows up here.
  struct Spot {
    const char* peripheral;
    const char* reg;
    std::uint32_t address;
    std::uint32_t reset;
  };
  // A block listed here must carry its own registers in the file. The search below does not follow
  // derivedFrom, so for a derived block such as GPIOD it would find nothing.
  const Spot spots[] = {
      {"RCC", "CR", 0x40021000, 0x00000083},        {"FLASH", "ACR", 0x40022000, 0x00000030},
      {"SPI1", "SR", 0x40013008, 0x00000002},       {"USART1", "SR", 0x40013800, 0x000000C0},
      {"SysTick", "CALIB", 0xE000E01C, 9000},       {"SCB", "CPUID", 0xE000ED00, 0x411FC231},
      {"DBGMCU", "IDCODE", 0xE0042000, 0x10036414},
  };
  for (const Spot& spot : spots) {
    SCOPED_TRACE(std::string(spot.peripheral) + "." + spot.reg);
    xmlNode* p = peripherals_[spot.peripheral];
    // operator[] yields null for a name that is not in the file, and this turns that into a
    // failure.
    ASSERT_NE(p, nullptr);
    xmlNode* found = nullptr;
    for (xmlNode* r : children(child(p, "registers"), "register")) {
      if (child_text(r, "name") == spot.reg) found = r;
    }
    ASSERT_NE(found, nullptr);
    // The file gives offsets within a block, so the absolute address is a sum: for USART1's SR,
    // base 0x40013800 plus offset 0.
    EXPECT_EQ(number(child_text(p, "baseAddress")) + number(child_text(found, "addressOffset")),
              spot.address);
    EXPECT_EQ(number(child_text(found, "resetValue")), spot.reset);
  }
  EXPECT_EQ(attribute(peripherals_["GPIOD"], "derivedFrom"), "GPIOA");
  // A block whose layout is not described: its words.
  xmlNode* words = child(child(peripherals_["TIM2"], "registers"), "register");
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(child_text(words, "name"), "WORD[%s]");
  EXPECT_EQ(child_text(words, "dim"), "256");
}

// A register as a reader lays it out: an array spelled out, one entry a word.
struct Laid {
  std::string name;
  // Counted from the block's base, not an absolute address.
  std::uint64_t offset;
  std::uint64_t bytes;
};

// Expands an array the way its dim elements say: "WORD[%s]" with dim 256 and step 4 becomes
// "WORD[%s]#0" at offset 0 up to "WORD[%s]#255" at 1020. A register without dim gives a single
// entry. The size is read from the register itself, so one that relied on an inherited size would
// make number() throw.
std::vector<Laid> laid_out(xmlNode* reg) {
  const std::string name = child_text(reg, "name");
  const std::uint64_t bytes = number(child_text(reg, "size")) / 8;
  const std::uint64_t offset = number(child_text(reg, "addressOffset"));
  if (child(reg, "dim") == nullptr) return {{name, offset, bytes}};
  std::vector<Laid> out;
  const std::uint64_t step = number(child_text(reg, "dimIncrement"));
  for (std::uint64_t n = 0; n < number(child_text(reg, "dim")); ++n) {
    out.push_back({name + "#" + std::to_string(n), offset + n * step, bytes});
  }
  return out;
}

// The consistency checks SVDConv makes beyond the schema, each named by its
// message: a peripheral with no registers is dropped (M328); registers fit
// their block (M344) and do not overlap (M339); fields fit their register
// (M324) and do not overlap (M338); blocks do not overlap (M352) and are
// word-aligned (M350); names are unique on their level (M336); register
// sizes are 8, 16 or 32 bits (M302); reset values fit (M382); nothing is
// called RESERVED (M361, M362); no description only repeats its name (M318).
TEST_F(ChipSvd, PassesSvdConvConsistencyChecks) {
  struct Block {
    std::string name;
    std::uint64_t base;
    std::uint64_t size;
  };
  std::vector<Block> blocks;
  std::map<std::string, xmlNode*> by_name;
  for (xmlNode* p : children(child(root_, "peripherals"), "peripheral")) {
    const std::string name = child_text(p, "name");
    // emplace refuses a name already present and reports false, so a duplicate is noticed and the
    // first block is kept.
    EXPECT_TRUE(by_name.emplace(name, p).second) << "M336 " << name;
  }
  for (const auto& [name, p] : by_name) {
    SCOPED_TRACE(name);
    const std::uint64_t base = number(child_text(p, "baseAddress"));
    EXPECT_EQ(base % 4, 0u) << "M350";
    EXPECT_NE(child_text(p, "description"), name) << "M318";
    const std::string parent = attribute(p, "derivedFrom");
    // A derived block has its own base but borrows the size and registers of its parent. This goes
    // one level up, so the parent must hold them itself. An unknown parent gives null and stops
    // the test at the next line.
    xmlNode* layout = parent.empty() ? p : by_name[parent];
    ASSERT_NE(layout, nullptr);
    const std::uint64_t size = number(child_text(child(layout, "addressBlock"), "size"));
    blocks.push_back({name, base, size});
    const auto registers = children(child(layout, "registers"), "register");
    EXPECT_FALSE(registers.empty()) << "M328";
    std::map<std::string, int> register_names;
    std::vector<Laid> words;
    for (xmlNode* r : registers) {
      const std::string reg = child_text(r, "name");
      SCOPED_TRACE(reg);
      // The count before the increment is 0 the first time a name appears and 1 the second, so
      // only repeats fail.
      EXPECT_EQ(register_names[reg]++, 0) << "M336";
      // find returns 0 only for a match at the very start: RESERVED1 fails, while a name with
      // RESERVED further in passes.
      EXPECT_NE(reg.find("RESERVED"), 0u) << "M361";
      EXPECT_NE(child_text(r, "description"), reg) << "M318";
      const std::uint64_t bits = number(child_text(r, "size"));
      EXPECT_TRUE(bits == 8 || bits == 16 || bits == 32) << "M302";
      // Whatever is left after shifting out the register's width does not fit: 0x100 in an 8-bit
      // register leaves 1. The value is 64 bits wide, so a shift by 32 is well defined.
      EXPECT_EQ(number(child_text(r, "resetValue")) >> bits, 0u) << "M382";
      for (const Laid& w : laid_out(r)) {
        // Ending exactly at the block's end is allowed: the last of 256 words ends at 1020 + 4 =
        // 1024, the size of the block.
        EXPECT_LE(w.offset + w.bytes, size) << "M344 " << w.name;
        words.push_back(w);
      }
      std::uint64_t used = 0;
      std::map<std::string, int> field_names;
      for (xmlNode* f : children(child(r, "fields"), "field")) {
        const std::string field = child_text(f, "name");
        EXPECT_EQ(field_names[field]++, 0) << "M336 " << field;
        EXPECT_NE(field.find("RESERVED"), 0u) << "M361 " << field;
        EXPECT_NE(child_text(f, "description"), field) << "M318 " << field;
        const std::uint64_t bit = number(child_text(f, "bitOffset"));
        const std::uint64_t width = number(child_text(f, "bitWidth"));
        // Fatal, so that the mask below is not computed from a field beyond the register, where
        // the shift could reach 64 and be undefined.
        ASSERT_LE(bit + width, bits) << "M324 " << field;
        // One bit for each position the field covers: width 2 at bit 30 gives 3 << 30, or
        // 0xC0000000. Collected in used, these masks reveal an overlap whatever order the fields
        // come in.
        const std::uint64_t mask = ((std::uint64_t{1} << width) - 1) << bit;
        EXPECT_EQ(used & mask, 0u) << "M338 " << field;
        used |= mask;
      }
    }
    // Once sorted by offset, comparing neighbours is enough: if each entry ends no later than the
    // next begins, no two can overlap. The file's own order then does not matter.
    std::sort(words.begin(), words.end(),
              [](const Laid& a, const Laid& b) { return a.offset < b.offset; });
    for (std::size_t n = 1; n < words.size(); ++n) {
      EXPECT_LE(words[n - 1].offset + words[n - 1].bytes, words[n].offset)
          << "M339 " << words[n - 1].name << " and " << words[n].name;
    }
  }
  // The blocks were collected in order of name, so they need sorting by base before neighbours can
  // be compared. Ends are summed in 64 bits, so a block at the top of the 32-bit address space
  // does not wrap round to 0.
  std::sort(blocks.begin(), blocks.end(),
            [](const Block& a, const Block& b) { return a.base < b.base; });
  for (std::size_t n = 1; n < blocks.size(); ++n) {
    EXPECT_LE(blocks[n - 1].base + blocks[n - 1].size, blocks[n].base)
        << "M352 " << blocks[n - 1].name << " and " << blocks[n].name;
  }
}

}  // namespace
