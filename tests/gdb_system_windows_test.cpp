// The chip's system windows and its reset as a debugger sees them, on the
// firmware image over the raw protocol: `monitor reset halt` and an AIRCR
// write with VECTKEY put every register back to its reset value and the
// core at its vector; CPUID, DBGMCU_IDCODE, the flash size and unique ID
// read as the chip's; CYCCNT counts; the bit-band aliases read and write
// single bits; read-only registers and a keyless AIRCR write change nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(VELTOR_HAS_EMU) && defined(VELTOR_TARGET_ELF)

#include "emu/elf_image.h"
#include "gdb/rsp_codec.h"
#include "support/rsp_client.h"
#include "support/target_image_scratch.h"

namespace {

using sim_test::target_elf;

// A word as `m` shows it: little-endian hex.
std::string le(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                (value >> 16) & 0xFF, value >> 24);
  return text;
}

std::uint32_t word_of(const std::string& hex) {
  std::uint32_t value = 0;
  for (std::size_t byte = 0; byte < 4 && 2 * byte + 1 < hex.size(); ++byte) {
    value |= static_cast<std::uint32_t>(std::stoul(hex.substr(2 * byte, 2), nullptr, 16))
             << (8 * byte);
  }
  return value;
}

class GdbSystemWindows : public sim_test::TargetImageScratch {};

TEST_F(GdbSystemWindows, ResetsReadsAndBitBandAreTheChips) {
  const emu::ElfImage image = emu::ElfImage::load(target_elf());
  const auto burst = image.symbol("_Z15Read_Data_burstv");
  ASSERT_TRUE(burst.has_value());
  child_ = sim_test::start_sim({"--image", target_elf(), "--gdb", "0", "--duration", "60"}, dir_);
  sim_test::RspClient client(sim_test::announced_gdb_port(dir_ / "stderr"));
  ASSERT_TRUE(client.connected());
  const auto ask = [&](const std::string& packet) {
    EXPECT_TRUE(client.send_packet(packet));
    return client.packet();
  };
  const auto read = [&](std::uint32_t address) {
    char packet[32];
    std::snprintf(packet, sizeof packet, "m%x,4", static_cast<unsigned>(address));
    return word_of(ask(packet));
  };
  const auto write = [&](std::uint32_t address, std::uint32_t value) {
    char packet[40];
    std::snprintf(packet, sizeof packet, "M%x,4:%s", static_cast<unsigned>(address),
                  le(value).c_str());
    EXPECT_EQ(ask(packet), "OK") << packet;
  };
  const auto reg = [&](unsigned number) {
    char packet[8];
    std::snprintf(packet, sizeof packet, "p%x", number);
    return word_of(ask(packet));
  };
  const auto to_breakpoint = [&] { EXPECT_EQ(ask("c"), "T05thread:1;"); };

  char breakpoint[32];
  std::snprintf(breakpoint, sizeof breakpoint, "Z0,%x,2", static_cast<unsigned>(*burst & ~1u));
  EXPECT_EQ(ask(breakpoint), "OK");
  to_breakpoint();
  EXPECT_NE(read(0x40021000) & (1u << 24), 0u);  // the firmware runs on the PLL

  // monitor reset halt: every model at its reset value, the core at its vector.
  EXPECT_TRUE(client.send_packet("qRcmd," + gdb::to_hex("reset halt")));
  EXPECT_TRUE(client.expect_packet("OK"));
  const std::uint32_t sp = read(0x08000000);
  const std::uint32_t reset = read(0x08000004);
  const auto at_reset = [&] {
    EXPECT_EQ(reg(13), sp);
    EXPECT_EQ(reg(15), reset & ~1u);
    EXPECT_EQ(reg(14), 0xFFFFFFFFu);
    EXPECT_EQ(reg(16), 0x01000000u);
    EXPECT_EQ(read(0x40021000), 0x00000083u);  // RCC_CR: HSION, HSIRDY, HSITRIM 16
    EXPECT_EQ(read(0x40021004), 0u);           // RCC_CFGR
    EXPECT_EQ(read(0x40021018), 0u);           // RCC_APB2ENR
  };
  at_reset();
  struct Expected {
    const char* name;
    std::uint32_t address;
    std::uint32_t value;
  };
  const Expected kAfterReset[] = {
      {"FLASH_ACR", 0x40022000, 0x30},
      {"SYST_CSR", 0xE000E010, 0},
      {"CPUID", 0xE000ED00, 0x411FC231},
      {"ICSR", 0xE000ED04, 0},
      {"VTOR", 0xE000ED08, 0},
      {"AIRCR", 0xE000ED0C, 0xFA050000},
      {"CCR", 0xE000ED14, 0},
      {"SHCSR", 0xE000ED24, 0},
      {"CFSR", 0xE000ED28, 0},
      {"HFSR", 0xE000ED2C, 0},
      {"DBGMCU_IDCODE", 0xE0042000, 0x10036414},
      {"F_SIZE", 0x1FFFF7E0, 0xFFFF0100},
      {"DWT_CTRL", 0xE0001000, 0x40000000},
      {"FP_CTRL", 0xE0002000, 0x260},
      {"ITM_TCR", 0xE0000E80, 0},
  };
  for (const Expected& e : kAfterReset) EXPECT_EQ(read(e.address), e.value) << e.name;
  const std::uint32_t uid = read(0x1FFFF7E8);
  EXPECT_NE(uid, 0u);
  // With their clocks on, the peripherals show their reset values too.
  write(0x40021018, (1u << 2) | (1u << 3) | (1u << 12) | (1u << 14));
  const Expected kClocked[] = {
      {"GPIOA_CRL", 0x40010800, 0x44444444}, {"GPIOA_CRH", 0x40010804, 0x44444444},
      {"GPIOB_CRL", 0x40010C00, 0x44444444}, {"SPI1_CR1", 0x40013000, 0},
      {"USART1_CR1", 0x4001380C, 0},         {"USART1_SR", 0x40013800, 0xC0},
  };
  for (const Expected& e : kClocked) EXPECT_EQ(read(e.address), e.value) << e.name;

  // CYCCNT counts core cycles once DEMCR.TRCENA and CYCCNTENA are set; the
  // debug units keep their settings over the firmware's next start.
  write(0xE000EDFC, 1u << 24);
  write(0xE0001000, 1);
  const std::uint32_t before = read(0xE0001004);
  to_breakpoint();
  EXPECT_GT(read(0xE0001004) - before, 100000u);

  // Bit-band: RCC_APB2ENR's USART1EN (bit 14), set by the firmware again.
  constexpr std::uint32_t kUsartEnBit = 0x42000000 + 0x21018 * 32 + 14 * 4;
  EXPECT_EQ(read(kUsartEnBit), 1u);
  write(kUsartEnBit, 0);
  EXPECT_EQ(read(0x40021018) & (1u << 14), 0u);
  write(kUsartEnBit, 1);
  // SRAM's first word, bit by bit.
  const std::uint32_t sram = read(0x20000000);
  for (unsigned bit = 0; bit < 32; ++bit) {
    EXPECT_EQ(read(0x22000000 + 4 * bit), (sram >> bit) & 1u) << bit;
  }
  write(0x22000000, ~sram & 1u);
  EXPECT_EQ(read(0x20000000), sram ^ 1u);
  write(0x22000000, sram & 1u);

  // Bad input: nothing changes, nothing breaks.
  const std::uint32_t pc = reg(15);
  write(0xE000ED00, 0);  // CPUID is read-only
  EXPECT_EQ(read(0xE000ED00), 0x411FC231u);
  write(0xE000ED0C, 0x00000004);  // SYSRESETREQ without VECTKEY
  EXPECT_EQ(reg(15), pc);
  EXPECT_EQ(ask("m22180000,4"), "E14");  // beyond SRAM's alias
  EXPECT_EQ(ask("me0042008,4"), "E14");  // beyond DBGMCU

  // SYSRESETREQ from the debugger: the whole chip again.
  write(0xE000ED0C, 0x05FA0004);
  at_reset();
  EXPECT_NE(read(0x40021024) & (1u << 28), 0u);  // RCC_CSR.SFTRSTF

  EXPECT_TRUE(client.send_packet("k"));
  client.close();
  sim_test::wait_sim(child_);
  child_.pid = -1;
}

}  // namespace

#endif
