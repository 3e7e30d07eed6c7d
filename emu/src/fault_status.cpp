/*
 * Decodes the Cortex-M fault status registers into named bits and readable text. cfsr_bits() and
 * hfsr_bits() pass their table to bits_of(), and describe_bits() joins such a list into one line.
 * The tables set the order of the output, and a set bit without an entry is left out.
 */
#include "emu/fault_status.h"

namespace emu {

namespace {

// `bit` is a position counted from 0, not a mask.
struct Named {
  unsigned bit;
  FaultBit text;
};

// CFSR packs three registers: MemManage in bits 0-7, BusFault in 8-15, UsageFault from 16 up.
// Positions here count from the start of the whole word.
constexpr Named kCfsr[] = {
    {0, {"IACCVIOL", "instruction fetch from a no-execute region"}},
    {1, {"DACCVIOL", "data access violation"}},
    {3, {"MUNSTKERR", "memory fault on exception return unstacking"}},
    {4, {"MSTKERR", "memory fault on exception entry stacking"}},
    {7, {"MMARVALID", "MMFAR holds the faulting address"}},
    {8, {"IBUSERR", "instruction fetch bus error"}},
    {9, {"PRECISERR", "precise data bus error"}},
    {10, {"IMPRECISERR", "imprecise data bus error"}},
    {11, {"UNSTKERR", "bus fault on exception return unstacking"}},
    {12, {"STKERR", "bus fault on exception entry stacking"}},
    {15, {"BFARVALID", "BFAR holds the faulting address"}},
    {16, {"UNDEFINSTR", "undefined instruction"}},
    {17, {"INVSTATE", "invalid state (Thumb bit clear)"}},
    {18, {"INVPC", "invalid EXC_RETURN on exception return"}},
    {19, {"NOCP", "coprocessor instruction"}},
    {24, {"UNALIGNED", "unaligned access"}},
    {25, {"DIVBYZERO", "division by zero"}},
};

constexpr Named kHfsr[] = {
    {1, {"VECTTBL", "vector table read failed"}},
    {30, {"FORCED", "escalated to HardFault"}},
    {31, {"DEBUGEVT", "debug event"}},
};

// For example, 0x8200 has bits 9 and 15 set and gives PRECISERR, then BFARVALID.
template <std::size_t N>
std::vector<FaultBit> bits_of(std::uint32_t value, const Named (&table)[N]) {
  std::vector<FaultBit> bits;
  for (const Named& n : table) {
    if ((value >> n.bit) & 1u) bits.push_back(n.text);
  }
  return bits;
}

}  // namespace

std::vector<FaultBit> cfsr_bits(std::uint32_t cfsr) {
  return bits_of(cfsr, kCfsr);
}

std::vector<FaultBit> hfsr_bits(std::uint32_t hfsr) {
  return bits_of(hfsr, kHfsr);
}

// An empty list gives "none", so the text is never empty.
std::string describe_bits(const std::vector<FaultBit>& bits) {
  if (bits.empty()) return "none";
  std::string text;
  for (const FaultBit& bit : bits) {
    if (!text.empty()) text += ", ";
    text += std::string(bit.meaning) + " (" + bit.name + ")";
  }
  return text;
}

}  // namespace emu
