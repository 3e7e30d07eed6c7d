// The cycle profile: the call tree of a small image exactly, and the
// functions of VELTOR's poll, each adding up to the run's core cycles.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(VELTOR_HAS_EMU)

#include "board/board.h"
#include "emu/cycle_profile.h"
#include "emu/image_runner.h"
#include "support/sim_scratch.h"
#include "support/flash_bytes.h"
#include "support/tiny_elf.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;

// main calls f twice and g once, then spins; f calls g; g counts down a loop
// and returns through LR, f through a pop into PC.
std::filesystem::path call_tree_image() {
  veltor_test::FlashBytes flash(0x84);
  flash.vectors(0x20000400, kFlash + 0x40, kFlash + 0x80);
  flash.bl(kFlash + 0x40, kFlash + 0x50);  // main: bl f
  flash.bl(kFlash + 0x44, kFlash + 0x50);  //       bl f
  flash.bl(kFlash + 0x48, kFlash + 0x60);  //       bl g
  flash.half(kFlash + 0x4C, 0xE7FE);       //       b .
  flash.half(kFlash + 0x50, 0xB500);       // f:    push {lr}
  flash.bl(kFlash + 0x52, kFlash + 0x60);  //       bl g
  flash.half(kFlash + 0x56, 0xBD00);       //       pop {pc}
  flash.half(kFlash + 0x60, 0x2005);       // g:    movs r0, #5
  flash.half(kFlash + 0x62, 0x3801);       // loop: subs r0, #1
  flash.half(kFlash + 0x64, 0xD1FD);       //       bne loop
  flash.half(kFlash + 0x66, 0x4770);       //       bx lr
  flash.half(kFlash + 0x80, 0xE7FE);       // HardFault_Handler: b .
  return veltor_test::write_tiny_elf(flash.bytes(),
                                     {{"__stack_start", 0x20000200},
                                      {"__initial_sp", 0x20000400},
                                      {"main", kFlash + 0x41, 0x10, true},
                                      {"f", kFlash + 0x51, 0x08, true},
                                      {"g", kFlash + 0x61, 0x08, true},
                                      {"HardFault_Handler", kFlash + 0x81, 2, true}},
                                     "profile");
}

std::map<std::string, std::uint64_t> stacks_of(const std::string& collapsed) {
  std::map<std::string, std::uint64_t> stacks;
  std::istringstream in(collapsed);
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.rfind(' ');
    stacks[line.substr(0, space)] += std::stoull(line.substr(space + 1));
  }
  return stacks;
}

TEST(CycleProfile, FollowsCallsAndReturnsOfASmallImage) {
  const auto elf = call_tree_image();
  const emu::ImageRunner runner(elf);
  std::filesystem::remove(elf);
  board::BoardConfig config;
  config.duration = board::from_microseconds(100);
  board::Board board(config);
  emu::CycleProfile profile;
  emu::ImageRunOptions options;
  options.profile = &profile;
  const emu::ImageReport report = runner.run(board, options);
  ASSERT_TRUE(report.powered_off) << report.fault;

  const auto stacks = stacks_of(profile.collapsed());
  std::vector<std::string> names;
  for (const auto& [stack, cycles] : stacks) names.push_back(stack);
  EXPECT_EQ(names, (std::vector<std::string>{"main", "main;f", "main;f;g", "main;g"}));
  // g runs the same code each time: twice under f, once from main.
  EXPECT_EQ(stacks.at("main;f;g"), 2 * stacks.at("main;g"));
  EXPECT_EQ(profile.total(), report.core_cycles());

  const auto top = profile.top(2);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].name, "main");  // the spin to power-off
  EXPECT_EQ(top[0].total, report.core_cycles());
}

class ImageProfileRun : public sim_test::SimScratch {};

TEST_F(ImageProfileRun, NamesThePollsFunctionsAndAddsUpToTheReportsCycles) {
#ifdef VELTOR_TARGET_ELF
  const std::string elf = VELTOR_TARGET_ELF;
  if (!std::filesystem::exists(elf)) GTEST_SKIP() << "no target image";
  const sim_test::SimResult r =
      sim_test::run_sim({"--image", elf, "--duration", "0.5", "--quiet", "--profile", file("p.txt"),
                         "--profile-top", "5", "--report", file("r.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto stacks = stacks_of(sim_test::read_file(dir_ / "p.txt"));
  std::uint64_t sum = 0;
  bool burst = false, soft_float = false, printf_path = false;
  for (const auto& [stack, cycles] : stacks) {
    sum += cycles;
    EXPECT_EQ((stack + ";").rfind("Reset_Handler;", 0), 0u) << stack;
    burst |= stack.find(";main;Read_Data_burst") != std::string::npos;
    soft_float |= stack.find(";Read_Data_burst;__aeabi_ddiv") != std::string::npos;
    printf_path |= stack.find(";main;printf;fputc") != std::string::npos;
  }
  EXPECT_TRUE(burst && soft_float && printf_path) << sim_test::read_file(dir_ / "p.txt");
  const std::string report = sim_test::read_file(dir_ / "r.json");
  EXPECT_NE(report.find("\"cycles\": " + std::to_string(sum)), std::string::npos) << sum;
  EXPECT_NE(r.err.find("delay_ms"), std::string::npos) << r.err;
#else
  GTEST_SKIP() << "no target image";
#endif
}

}  // namespace

#endif
