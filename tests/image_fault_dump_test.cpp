// A faulting image run through veltor-sim: the message names the fault,
// the PC and its function, every register and the stack's return
// addresses, and the VCD (its window opened by the fault) and report are
// written up to the fault.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(VELTOR_HAS_EMU)

#include "support/rsp_client.h"
#include "support/sim_scratch.h"
#include "support/flash_bytes.h"
#include "support/tiny_elf.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;

// main (0x40) calls f (0x50), which runs `code`, then spins; the word at
// `literal_at` is `literal`.
std::filesystem::path image_with_f(const std::vector<std::uint16_t>& code, std::uint32_t literal,
                                   std::uint32_t literal_at) {
  veltor_test::FlashBytes flash(0x84);
  flash.vectors(0x20000400, kFlash + 0x40, kFlash + 0x80);
  flash.bl(kFlash + 0x40, kFlash + 0x50);
  flash.half(kFlash + 0x44, 0xE7FE);
  std::uint32_t at = kFlash + 0x50;
  for (const std::uint16_t half : code) {
    flash.half(at, half);
    at += 2;
  }
  flash.half(at, 0xE7FE);
  flash.word(kFlash + literal_at, literal);
  flash.half(kFlash + 0x80, 0xE7FE);
  return veltor_test::write_tiny_elf(flash.bytes(),
                                     {{"__stack_start", 0x20000200},
                                      {"__initial_sp", 0x20000400},
                                      {"main", kFlash + 0x41, 0x10, true},
                                      {"f", kFlash + 0x51, 0x20, true},
                                      {"HardFault_Handler", kFlash + 0x81, 2, true}},
                                     "fault-dump");
}

// main: pushes a return address into f's frame, then f loads from an
// unmapped address (`bad`):
//   0x40 main: bl f          0x50 f: push {r4, lr}
//   0x44       b .                   ldr r0, =0x60000000
//                                    movs r1, #7
//                                    ldr r1, [r0]   <- the fault, at 0x56
std::filesystem::path faulting_image(std::uint32_t bad = 0x60000000) {
  return image_with_f({0xB510 /* push {r4, lr} */, 0x4802 /* ldr r0, [pc, #8]: the word at 0x5C */,
                       0x2107 /* movs r1, #7 */, 0x6801 /* ldr r1, [r0] */},
                      bad, 0x5C);
}

// f loads a literal (at 0x70) into r0, puts 0x10 in r1 and runs `code`
// from 0x54 on.
std::filesystem::path image_running(const std::vector<std::uint16_t>& code, std::uint32_t literal) {
  std::vector<std::uint16_t> f = {0x4807 /* ldr r0, [pc, #28]: the word at 0x70 */,
                                  0x2110 /* movs r1, #0x10 */};
  f.insert(f.end(), code.begin(), code.end());
  return image_with_f(f, literal, 0x70);
}

class FaultDump : public sim_test::SimScratch {};

TEST_F(FaultDump, NamesThePcRegistersAndBacktraceAndKeepsTheOutputs) {
  const auto elf = faulting_image();
  const sim_test::SimResult r = sim_test::run_sim(
      {"--image", elf.string(), "--duration", "0.01", "--vcd", file("t.vcd"), "--vcd-on",
       "fault,before=0.01", "--report", file("r.json"), "--track", file("t.csv")});
  std::filesystem::remove(elf);
  EXPECT_EQ(r.status, 1);
  const auto has = [&](const std::string& pattern) {
    return std::regex_search(r.err, std::regex(pattern));
  };
  EXPECT_TRUE(has("read of unmapped address 0x60000000")) << r.err;
  EXPECT_TRUE(has("pc 0x08000056 in f\\+0x6\n  instruction: ldr r1, \\[r0\\]  \\(6801\\)\n"))
      << r.err;
  EXPECT_TRUE(has("r0 +0x60000000")) << r.err;
  EXPECT_TRUE(has("r1 +0x00000007")) << r.err;
  EXPECT_TRUE(has("sp +0x200003F8")) << r.err;
  EXPECT_TRUE(has("lr +0x08000045")) << r.err;
  EXPECT_TRUE(has("xpsr +0x01000000")) << r.err;  // Thumb state, no flag set
  // The fault status as the core recorded it, in words.
  EXPECT_TRUE(
      has("CFSR  0x00008200  precise data bus error \\(PRECISERR\\), BFAR holds the "
          "faulting address \\(BFARVALID\\)"))
      << r.err;
  EXPECT_TRUE(has("HFSR  0x40000000  escalated to HardFault \\(FORCED\\)")) << r.err;
  EXPECT_TRUE(has("BFAR  0x60000000\n")) << r.err;
  EXPECT_TRUE(has("MMFAR 0x00000000  \\(not valid\\)")) << r.err;
  // The return into main, in LR and pushed by f: one frame.
  EXPECT_TRUE(has("#1 0x08000044 in main\\+0x4")) << r.err;
  EXPECT_FALSE(has("#2 ")) << r.err;

  // The VCD's window opened at the fault (--vcd-on fault).
  EXPECT_NE(sim_test::read_file(dir_ / "t.vcd").find("$enddefinitions"), std::string::npos);
  EXPECT_FALSE(has("the event did not happen")) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "t.csv"));
  const std::string report = sim_test::read_file(dir_ / "r.json");
  EXPECT_TRUE(std::regex_search(report, std::regex("\"fault\": \\{")));
  EXPECT_TRUE(std::regex_search(report, std::regex("\"r0\": \"0x60000000\""))) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\"function\": \"f\\+0x6\""))) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\"instruction\": \\{\\s*\"encoding\": "
                                                   "\"6801\",\\s*\"text\": \"ldr r1, \\[r0\\]\""
                                                   "\\s*\\}")))
      << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\"cfsr_bits\": \\[\\s*\"PRECISERR\",\\s*"
                                                   "\"BFARVALID\"\\s*\\]")))
      << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\"bfar\": \"0x60000000\""))) << report;
}

// The faulting instruction, disassembled, in the dump and the report: a
// 32-bit load's bus fault, an undefined instruction, a division by zero
// the firmware asked to trap (CCR.DIV_0_TRP), a fetch from nowhere.
TEST_F(FaultDump, ShowsTheFaultingInstructionDisassembled) {
  struct Row {
    const char* name;
    std::vector<std::uint16_t> code;  // from 0x54
    std::uint32_t literal;            // r0
    const char* fault;
    const char* pc;
    const char* instruction;  // the dump's line; "" for none
    const char* json;         // the report's field
  };
  const Row rows[] = {
      {"wide_load",
       {0xF8D0, 0x2004 /* ldr.w r2, [r0, #4] */},
       0x60000000,
       "read of unmapped address 0x60000004",
       "0x08000054",
       "  instruction: ldr.w r2, [r0, #4]  (f8d0 2004)\n",
       R"("instruction": {"encoding": "f8d0 2004", "text": "ldr.w r2, [r0, #4]"})"},
      {"undefined",
       {0x2200 /* movs r2, #0 */, 0xDE2A /* udf #42 */},
       0,
       "undefined instruction",
       "0x08000056",
       "  instruction: udf #0x2a  (de2a)\n",
       R"("instruction": {"encoding": "de2a", "text": "udf #0x2a"})"},
      {"divide_by_zero",
       {0x6001 /* str r1, [r0]: DIV_0_TRP */, 0x2200 /* movs r2, #0 */, 0xFBB1,
        0xF3F2 /* udiv r3, r1, r2 */},
       0xE000ED14,
       "division by zero",
       "0x08000058",
       "  instruction: udiv r3, r1, r2  (fbb1 f3f2)\n",
       R"("instruction": {"encoding": "fbb1 f3f2", "text": "udiv r3, r1, r2"})"},
      // No code at the PC: no instruction to show.
      {"fetch_from_nowhere",
       {0x4700 /* bx r0 */},
       0x60000001,
       "instruction fetch from unmapped address 0x60000000",
       "0x60000000",
       "",
       R"("instruction": null)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto elf = image_running(row.code, row.literal);
    const std::string report_file = (dir_ / (std::string(row.name) + ".json")).string();
    const sim_test::SimResult r =
        sim_test::run_sim({"--image", elf.string(), "--duration", "0.01", "--report", report_file});
    std::filesystem::remove(elf);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.fault), std::string::npos) << r.err;
    const std::string pc_line = std::string("  pc ") + row.pc;
    const std::size_t pc_at = r.err.find(pc_line);
    ASSERT_NE(pc_at, std::string::npos) << r.err;
    // The instruction's line follows the PC's, where there is one.
    const std::size_t next = r.err.find('\n', pc_at) + 1;
    if (*row.instruction != '\0') {
      EXPECT_EQ(r.err.substr(next, std::string(row.instruction).size()), row.instruction) << r.err;
    } else {
      EXPECT_EQ(r.err.find("instruction:"), std::string::npos) << r.err;
    }
    const nlohmann::json report = nlohmann::json::parse(sim_test::read_file(report_file));
    EXPECT_EQ(report["fault"]["instruction"].dump(),
              nlohmann::json::parse("{" + std::string(row.json) + "}")["instruction"].dump());
  }
}

// --on-fault handler: the core enters HardFault_Handler (a spin) and the
// run goes on to its end; the value must be one of the two.
TEST_F(FaultDump, OnFaultHandlerRunsOnInTheHandler) {
  const auto elf = faulting_image();
  const sim_test::SimResult handled =
      sim_test::run_sim({"--image", elf.string(), "--duration", "0.01", "--on-fault", "handler",
                         "--report", file("r.json")});
  const sim_test::SimResult bad =
      sim_test::run_sim({"--image", elf.string(), "--on-fault", "continue"});
  std::filesystem::remove(elf);
  EXPECT_EQ(handled.status, 0) << handled.err;
  const std::string report = sim_test::read_file(dir_ / "r.json");
  EXPECT_EQ(report.find("\"fault\": {"), std::string::npos) << report;
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--on-fault"), std::string::npos) << bad.err;
}

// With a debugger attached a read watchpoint stops the core at the load,
// and the fault stops it again before its handler runs, as a vector catch
// does: the client reads the registers and the fault status where it
// happened, and resuming enters the HardFault handler, which spins until
// power-off.
TEST_F(FaultDump, StopsAnAttachedDebuggerAtTheFault) {
  const auto elf = faulting_image(0x2000C000);  // just beyond SRAM
  const sim_test::SimChild child = sim_test::start_sim(
      {"--image", elf.string(), "--duration", "0.01", "--gdb", "0", "--report", file("r.json")},
      dir_);
  const int port = sim_test::announced_gdb_port(dir_ / "stderr");
  sim_test::RspClient client(port);
  // The server waits for a client for ever; without one it is ended here.
  if (!client.connected()) ::kill(child.pid, SIGKILL);
  EXPECT_TRUE(client.connected());
  // On the way, a read watchpoint on f's literal in flash.
  EXPECT_TRUE(client.send_packet("Z3,800005c,4"));
  EXPECT_TRUE(client.expect_packet("OK"));
  EXPECT_TRUE(client.send_packet("c"));
  EXPECT_TRUE(client.expect_packet("T05rwatch:0800005c;thread:1;"));
  EXPECT_TRUE(client.send_packet("z3,800005c,4"));
  EXPECT_TRUE(client.expect_packet("OK"));
  EXPECT_TRUE(client.send_packet("c"));
  EXPECT_TRUE(client.expect_packet("T0athread:1;"));  // SIGBUS
  EXPECT_TRUE(client.send_packet("p0f"));             // pc
  EXPECT_TRUE(client.expect_packet("56000008"));
  EXPECT_TRUE(client.send_packet("p10"));  // xpsr: the Thumb bit, still in thread mode
  EXPECT_TRUE(client.expect_packet("00000001"));
  EXPECT_TRUE(client.send_packet("me000ed28,4"));  // CFSR: PRECISERR, BFARVALID
  EXPECT_TRUE(client.expect_packet("00820000"));
  EXPECT_TRUE(client.send_packet("me000ed38,4"));  // BFAR
  EXPECT_TRUE(client.expect_packet("00c00020"));
  EXPECT_TRUE(client.send_packet("me000ed2c,4"));  // HFSR: FORCED, BusFault is disabled
  EXPECT_TRUE(client.expect_packet("00000040"));
  EXPECT_TRUE(client.send_packet("Z0,8000080,2"));
  EXPECT_TRUE(client.expect_packet("OK"));
  EXPECT_TRUE(client.send_packet("c"));
  EXPECT_TRUE(client.expect_packet("T05thread:1;"));
  EXPECT_TRUE(client.send_packet("p10"));  // xpsr: HardFault (3) active
  EXPECT_TRUE(client.expect_packet("03000001"));
  EXPECT_TRUE(client.send_packet("z0,8000080,2"));
  EXPECT_TRUE(client.expect_packet("OK"));
  EXPECT_TRUE(client.send_packet("c"));
  EXPECT_TRUE(client.expect_packet("W00"));
  client.close();
  EXPECT_EQ(sim_test::wait_sim(child), 0);
  std::filesystem::remove(elf);
  EXPECT_EQ(sim_test::read_file(dir_ / "r.json").find("\"fault\": {"), std::string::npos);
}

}  // namespace

#endif
