// The fault status registers as a faulted run left them (CFSR, HFSR, MMFAR,
// BFAR), and their bits in words, for the fault dump and the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct FaultStatus {
  std::uint32_t cfsr = 0;
  std::uint32_t hfsr = 0;
  std::uint32_t mmfar = 0;
  std::uint32_t bfar = 0;

  bool mmfar_valid() const { return (cfsr & (1u << 7)) != 0; }
  bool bfar_valid() const { return (cfsr & (1u << 15)) != 0; }
};

struct FaultBit {
  const char* name;     // the architecture's: "PRECISERR"
  const char* meaning;  // "precise data bus error"
};

// The bits set, in register order.
std::vector<FaultBit> cfsr_bits(std::uint32_t cfsr);
std::vector<FaultBit> hfsr_bits(std::uint32_t hfsr);
// "precise data bus error (PRECISERR), BFAR valid (BFARVALID)"; "none".
std::string describe_bits(const std::vector<FaultBit>& bits);

}  // namespace emu
