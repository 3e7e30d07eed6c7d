// What gdb is told of the target: the registers in the numbering `g` and
// `p` use, from the one register table, and a memory map written from the
// chip's description that reaches every block the board models, as the
// image runner's address map does.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#if defined(VELTOR_HAS_EMU)

#include "address_map.h"
#include "chip/chip.h"
#include "gdb/target.h"
#include "gdb/target_description.h"

namespace {

struct Range {
  std::string type;
  std::uint32_t start;
  std::uint32_t length;
};

std::vector<Range> served_ranges() {
  const std::string xml(gdb::memory_map_xml());
  const std::regex memory(
      R"re(<memory type="(\w+)" start="0x([0-9a-f]+)" length="0x([0-9a-f]+)")re");
  std::vector<Range> ranges;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), memory); it != std::sregex_iterator();
       ++it) {
    ranges.push_back({(*it)[1].str(), static_cast<std::uint32_t>(std::stoul((*it)[2], nullptr, 16)),
                      static_cast<std::uint32_t>(std::stoul((*it)[3], nullptr, 16))});
  }
  return ranges;
}

TEST(GdbTargetDescription, ListsTheRegisterTableInItsNumberingAndFeatures) {
  const std::string xml(gdb::target_xml());
  const std::size_t profile = xml.find(R"(<feature name="org.gnu.gdb.arm.m-profile">)");
  const std::size_t system = xml.find(R"(<feature name="org.gnu.gdb.arm.m-system">)");
  ASSERT_NE(profile, std::string::npos) << xml;
  ASSERT_NE(system, std::string::npos) << xml;
  std::size_t last = 0;
  for (unsigned n = 0; n < gdb::kRegisterCount; ++n) {
    const gdb::CoreRegister& reg = gdb::kRegisters[n];
    const std::string line = "<reg name=\"" + std::string(reg.name) +
                             "\" bitsize=\"32\" regnum=\"" + std::to_string(n) + "\"";
    const std::size_t at = xml.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_GT(at, last) << reg.name << " out of order";
    EXPECT_EQ(at > system, reg.system) << reg.name << " in the wrong feature";
    last = at;
  }
  EXPECT_NE(xml.find(R"(<reg name="pc" bitsize="32" regnum="15" type="code_ptr"/>)"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(regnum="17" type="data_ptr" group="system"/>)"), std::string::npos);
  EXPECT_EQ(xml.rfind("</target>\n"), xml.size() - 10);
}

// The ranges as the chip has them; the peripherals' window and its bit-band
// alias end with CRC's block (0x40023FFF), where the chip's peripherals do.
TEST(GdbTargetDescription, ServesTheChipsMemoryMap) {
  struct Row {
    const char* type;
    std::uint32_t start;
    std::uint32_t length;
  };
  const Row expected[] = {
      {"rom", 0x00000000, 0x40000},  {"flash", 0x08000000, 0x40000}, {"rom", 0x1FFFF7E0, 0x14},
      {"ram", 0x20000000, 0xC000},   {"ram", 0x22000000, 0x180000},  {"ram", 0x40000000, 0x24000},
      {"ram", 0x42000000, 0x480000}, {"ram", 0xE0000000, 0x3000},    {"ram", 0xE000E000, 0x1000},
      {"ram", 0xE0042000, 0x8},
  };
  const std::vector<Range> ranges = served_ranges();
  ASSERT_EQ(ranges.size(), std::size(expected)) << gdb::memory_map_xml();
  for (std::size_t n = 0; n < ranges.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ranges[n].type, expected[n].type);
    EXPECT_EQ(ranges[n].start, expected[n].start);
    EXPECT_EQ(ranges[n].length, expected[n].length);
  }
  EXPECT_NE(gdb::memory_map_xml().find("<property name=\"blocksize\">0x800</property>"),
            std::string::npos);
}

// Every register of every block the board models is in a range gdb may
// read and in the image runner's windows; the core's own reach the same.
TEST(GdbTargetDescription, EveryModelledBlockIsServedAndMapped) {
  const std::vector<Range> ranges = served_ranges();
  const auto served = [&](std::uint32_t address) {
    for (const Range& r : ranges) {
      if (address - r.start < r.length) return true;
    }
    return false;
  };
  for (const chip::Peripheral& p : chip::peripherals()) {
    if (!p.modelled) continue;
    for (const chip::NamedRegister& r : chip::registers_of(p)) {
      SCOPED_TRACE(std::string(p.name) + "." + r.name);
      EXPECT_TRUE(served(p.base + r.offset));
      EXPECT_TRUE(emu::is_register_window(p.base + r.offset));
    }
  }
  // The peripherals' last byte through its alias; past it, nothing.
  const std::uint32_t end = chip::map::kPeripherals.base + chip::map::kPeripherals.size;
  EXPECT_TRUE(emu::is_register_window(chip::map::bit_band_alias(end - 1, 7)));
  EXPECT_TRUE(served(chip::map::bit_band_alias(end - 1, 7)));
  EXPECT_FALSE(emu::is_register_window(chip::map::bit_band_alias(end, 0)));
  EXPECT_FALSE(served(chip::map::bit_band_alias(end, 0)));
}

}  // namespace

#endif
