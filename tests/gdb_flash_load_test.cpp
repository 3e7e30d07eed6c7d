// A debugger that programs another image into flash gets that image's
// timing: the runner remeasures the code it had timed, divisions included.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#if defined(VELTOR_HAS_EMU)

#include "gdb/rsp_codec.h"
#include "support/flash_bytes.h"
#include "support/rsp_client.h"
#include "support/sim_scratch.h"
#include "support/tiny_elf.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint32_t kImageBytes = 0x84;  // as the M packet below says

// One block from 0x40 to the spin at 0x4C, of the same size in both images:
// four 16-bit instructions and a 32-bit one. The second one loads and
// divides where the first one does nothing.
std::vector<std::uint8_t> image(bool divides) {
  veltor_test::FlashBytes flash(kImageBytes);
  flash.vectors(0x20000400, kFlash + 0x40, kFlash + 0x80);
  flash.half(kFlash + 0x40, 0x21C8);                     // movs r1, #200
  flash.half(kFlash + 0x42, 0x2202);                     // movs r2, #2
  flash.half(kFlash + 0x44, divides ? 0x9B00 : 0xBF00);  // ldr r3, [sp] | nop
  flash.half(kFlash + 0x46, divides ? 0x9B00 : 0xBF00);
  flash.word(kFlash + 0x48, divides ? 0xF0F2FBB1 : 0x8000F3AF);  // udiv r0, r1, r2 | nop.w
  flash.half(kFlash + 0x4C, 0xE7FE);                             // b .
  flash.half(kFlash + 0x80, 0xE7FE);
  return flash.bytes();
}

// vFlashWrite's data is binary: '#', '$', '}' and '*' go escaped.
std::string escaped(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (const std::uint8_t byte : bytes) {
    if (byte == '#' || byte == '$' || byte == '}' || byte == '*') {
      out += '}';
      out += static_cast<char>(byte ^ 0x20);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

enum class Load { None, FlashPackets, MemoryWrite };

class GdbFlashLoad : public sim_test::SimScratch {
 protected:
  // Runs `first` to the spin, programs `loaded` (if any) the way `how`
  // says, runs it from reset to the spin and kills the run: the report's
  // core cycles.
  std::uint64_t cycles(bool first, Load how, bool loaded) {
    const auto elf = veltor_test::write_tiny_elf(
        image(first), {{"__stack_start", 0x20000200}, {"__initial_sp", 0x20000400}}, "flash-load");
    // A directory of its own: the port is read from this run's stderr.
    const auto dir = dir_ / std::to_string(runs_++);
    std::filesystem::create_directory(dir);
    const sim_test::SimChild child =
        sim_test::start_sim({"--image", elf.string(), "--duration", "1", "--gdb", "0", "--report",
                             (dir / "r.json").string()},
                            dir);
    sim_test::RspClient client(sim_test::announced_gdb_port(dir / "stderr"));
    if (!client.connected()) ::kill(child.pid, SIGKILL);
    EXPECT_TRUE(client.connected());
    const auto exchange = [&](const std::string& packet, const std::string& reply) {
      EXPECT_TRUE(client.send_packet(packet));
      EXPECT_TRUE(client.expect_packet(reply)) << packet;
    };
    // The spin's first stop is inside the block before it, still uncharged;
    // the second one comes after it.
    const auto to_spin = [&] {
      exchange("c", "T05thread:1;");
      exchange("c", "T05thread:1;");
    };
    exchange("Z1,800004c,2", "OK");
    to_spin();
    if (how != Load::None) {
      const std::vector<std::uint8_t> bytes = image(loaded);
      if (how == Load::FlashPackets) {
        exchange("vFlashErase:08000000,00000800", "OK");
        exchange("vFlashWrite:08000000:" + escaped(bytes), "OK");
        exchange("vFlashDone", "OK");
      } else {
        exchange("M8000000,84:" + gdb::to_hex(bytes), "OK");
      }
      exchange("qRcmd," + gdb::to_hex(std::string_view("reset halt")), "OK");
      exchange("p10", "00000001");  // xpsr as after reset: the Thumb bit alone
      to_spin();
    }
    EXPECT_TRUE(client.send_packet("k"));
    client.close();
    EXPECT_EQ(sim_test::wait_sim(child), 0);
    std::filesystem::remove(elf);
    std::smatch m;
    const std::string report = sim_test::read_file(dir / "r.json");
    EXPECT_TRUE(std::regex_search(report, m, std::regex("\"cycles\": (\\d+)"))) << report;
    return m.empty() ? 0 : std::stoull(m[1]);
  }
  int runs_ = 0;
};

TEST_F(GdbFlashLoad, AnImageProgrammedOverAnotherRunsOnItsOwnCycles) {
  const std::uint64_t idle = cycles(false, Load::None, false);
  const std::uint64_t dividing = cycles(true, Load::None, true);
  ASSERT_GT(dividing, idle);
  // What the reset in between costs (the jump back to the reset vector):
  // the same image again, where nothing is stale.
  const std::uint64_t reset = cycles(false, Load::MemoryWrite, false) - 2 * idle;
  const struct {
    Load how;
    bool first, loaded;
  } cases[] = {
      {Load::FlashPackets, false, true},
      {Load::FlashPackets, true, false},
      {Load::MemoryWrite, false, true},
      {Load::MemoryWrite, true, false},
  };
  for (const auto& c : cases) {
    const std::uint64_t expected =
        (c.first ? dividing : idle) + reset + (c.loaded ? dividing : idle);
    EXPECT_EQ(cycles(c.first, c.how, c.loaded), expected)
        << (c.how == Load::FlashPackets ? "vFlash" : "M") << " " << c.first << "->" << c.loaded;
  }
}

}  // namespace

#endif
