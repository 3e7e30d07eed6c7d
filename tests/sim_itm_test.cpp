// --itm FILE: what the firmware stores to ITM stimulus port 0 once the ITM
// is enabled, byte for byte as SWO would carry it; other ports and stores
// before the enable are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#if defined(VELTOR_HAS_EMU)

#include "support/sim_scratch.h"
#include "support/thumb_program.h"

namespace {

using veltor_test::ThumbProgram;
namespace thumb = veltor_test::thumb;

class SimItm : public sim_test::SimScratch {};

TEST_F(SimItm, PortZerosBytesGoToTheFile) {
  ThumbProgram p;
  const auto put = [&](std::uint32_t address, std::uint32_t value) {
    p.load_constant(0, address).load_constant(1, value).op(thumb::str(1, 0, 0));
  };
  const auto put_byte = [&](std::uint32_t address, char byte) {
    p.load_constant(0, address).op(thumb::movs(1, static_cast<unsigned char>(byte)));
    p.op(thumb::strb(1, 0, 0));
  };
  put_byte(0xE0000000, 'x');  // the ITM is off
  put(0xE000EDFC, 1u << 24);  // DEMCR.TRCENA
  put(0xE0000E80, 1);         // ITM_TCR.ITMENA
  put(0xE0000E00, 0x3);       // ITM_TER: ports 0 and 1
  put_byte(0xE0000000, 'h');
  put_byte(0xE0000004, 'y');  // port 1
  put_byte(0xE0000000, 'i');
  put(0xE0000000, 0x0A212121);  // a word: four bytes, lowest first
  p.op(thumb::kSpin);
  const auto elf = p.write("itm");
  const sim_test::SimResult r =
      sim_test::run_sim({"--image", elf.string(), "--duration", "0.001", "--itm", file("itm.txt")});
  const sim_test::SimResult host = sim_test::run_sim({"--itm", file("host.txt")});
  std::filesystem::remove(elf);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sim_test::read_file(dir_ / "itm.txt"), "hi!!!\n");
  EXPECT_EQ(host.status, 2);
  EXPECT_NE(host.err.find("--itm: needs --image"), std::string::npos) << host.err;
}

}  // namespace

#endif
