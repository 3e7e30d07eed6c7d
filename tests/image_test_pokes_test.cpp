// The words tests write into SRAM at a time (ImageRunOptions::pokes): each
// at its symbol once its time has come, in time order whatever the order
// given, and a clear error for a symbol that is not a word in SRAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(VELTOR_HAS_EMU)

#include "address_map.h"
#include "emu/elf_image.h"
#include "support/backend.h"
#include "test_pokes.h"

namespace {

constexpr const char* kSumX = "_ZZ15Read_Data_burstvE4SumX";

std::uint32_t word_at(const std::vector<std::uint8_t>& sram, std::uint32_t address) {
  std::uint32_t word = 0;
  std::memcpy(&word, sram.data() + (address - emu::kSramBase), sizeof word);
  return word;
}

TEST(TestPokes, WrittenOnceDueInTimeOrder) {
  const auto elf = veltor_test::target_elf();
  if (!elf) GTEST_SKIP() << "no target image; build the target preset";
  const emu::ElfImage image = emu::ElfImage::load(*elf);
  const std::uint32_t sum_x = *image.symbol(kSumX);
  const std::vector<emu::ImageRunOptions::Poke> given = {{kSumX, 222, 200}, {kSumX, 111, 100}};
  emu::TestPokes pokes(image, given);
  std::vector<std::uint8_t> sram(emu::kSramBytes, 0);

  EXPECT_EQ(pokes.next_at(), 100u);
  pokes.apply(99, sram);
  EXPECT_EQ(word_at(sram, sum_x), 0u);
  pokes.apply(100, sram);
  EXPECT_EQ(word_at(sram, sum_x), 111u);
  EXPECT_EQ(pokes.next_at(), 200u);
  pokes.apply(500, sram);
  EXPECT_EQ(word_at(sram, sum_x), 222u);
  EXPECT_TRUE(pokes.empty());
  EXPECT_EQ(pokes.next_at(), board::kNever);
}

TEST(TestPokes, ASymbolOutsideSramIsRefused) {
  const auto elf = veltor_test::target_elf();
  if (!elf) GTEST_SKIP() << "no target image; build the target preset";
  const emu::ElfImage image = emu::ElfImage::load(*elf);
  for (const char* symbol : {"main", "no_such_symbol"}) {
    const std::vector<emu::ImageRunOptions::Poke> given = {{symbol, 1, 0}};
    try {
      emu::TestPokes pokes(image, given);
      ADD_FAILURE() << symbol << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   (std::string("cannot poke ") + symbol + ": not a symbol in SRAM").c_str());
    }
  }
}

}  // namespace

#endif  // VELTOR_HAS_EMU
