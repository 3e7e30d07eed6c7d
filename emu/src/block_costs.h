// The cycle model of the image runner: what each Thumb-2 instruction of a
// translated block costs on a Cortex-M3, after the instruction timings of
// the Cortex-M3 Technical Reference Manual (r2p1, "Instruction timings").
//
// Charged per block, from its instructions:
//   - data processing, moves, shifts, extends, bit fields, IT, NOP: 1;
//   - a load or store of one register (LDR/STR of any width and addressing
//     mode, LDREX/STREX): 2, or 1 when it follows another such load or store
//     (the two pipeline their address and data phases);
//   - LDM/STM/PUSH/POP of N registers: 1 + N; LDRD/STRD: 3;
//   - MUL: 1; MLA/MLS: 2; long multiplies (UMULL, SMULL, UMLAL, SMLAL): 5,
//     the manual's upper bound (early termination on small operands is not
//     modelled);
//   - a branch, a PC write or TBB/TBH: 1 (TBB/TBH 2), the refill apart;
//   - a literal load (LDR [PC, #imm]) from flash adds the flash wait states:
//     data reads do not go through the prefetch buffer.
// Charged as the code runs (BlockTiming):
//   - the pipeline refill after a taken branch or any other PC write, 1 + P:
//     when a block does not start where the one before it ended, 1 cycle,
//     plus the flash wait states when the new block is in flash (with the
//     prefetch buffer, sequential fetches are hidden and a refill pays them);
//   - UDIV/SDIV: 2 to 12 cycles by their operands, at each execution.
// Left out: APB/AHB access latency of peripheral registers (the board times
// those accesses), stalls of dense 32-bit code outrunning the 64-bit flash
// line, the extra cycle of a skipped conditional instruction (IT) being 1
// not its full cost, write-buffer and bus contention, interrupt latency.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace emu {

// A load or store of the block that may reach a peripheral register: its
// cycle offset from the block's start and how to form its address, so that
// an access can be matched to its instruction.
struct BlockAccess {
  enum class Form : std::uint8_t {
    Offset,    // Rn + imm (imm may be negative)
    Register,  // Rn + (Rm << shift)
    Multiple,  // Rn .. Rn + 4 * count (LDM/STM/LDRD/STRD; imm is the start offset)
  };
  std::uint32_t offset_cycles;       // cycles of the instructions before it
  std::uint16_t offset_flash_loads;  // literal loads before it (they pay wait states)
  Form form;
  bool store;
  std::uint8_t rn;
  std::uint8_t rm;     // Register form
  std::uint8_t shift;  // Register form
  std::uint8_t count;  // Multiple form: registers transferred
  bool kind_again;     // a later access of the block is of the same kind
  std::int32_t imm;
};

struct BlockCost {
  std::uint32_t bytes = 0;
  std::uint32_t instructions = 0;
  std::uint32_t base_cycles = 0;
  std::uint32_t flash_data_loads = 0;  // literal loads that pay the wait states
  // Whether an instruction of the block may lower SP. False only when none
  // can: the block leaves SP where it found it or higher.
  bool may_lower_sp = true;
  std::vector<BlockAccess> accesses;  // in program order

  std::uint64_t cycles(unsigned wait_states) const {
    return base_cycles + static_cast<std::uint64_t>(wait_states) * flash_data_loads;
  }
};

// A memory range that code may run from.
struct CodeMemory {
  std::uint32_t base;
  std::span<const std::uint8_t> bytes;
  bool is_flash;
};

// A UDIV or SDIV: its address and operand registers.
struct DivisionSite {
  std::uint32_t address;
  bool is_signed;
  std::uint8_t rn;  // dividend
  std::uint8_t rm;  // divisor
};

// The cycles of one division: the quotient's significant bits, three a
// cycle after one setup cycle, which spans the manual's 2 to 12 (a divisor
// of 0 or larger than the dividend terminates at once: 2).
unsigned division_cycles(std::uint32_t dividend, std::uint32_t divisor, bool is_signed);

// Every halfword position of `code` (at `base`) that holds a UDIV or SDIV
// encoding. Positions that are data or the middle of an instruction never
// start an instruction, so a hook there never fires.
std::vector<DivisionSite> find_divisions(std::span<const std::uint8_t> code, std::uint32_t base);

// Measures each block once and keeps the result in a direct-mapped table by
// block address: the emulator asks for the cost of every block it runs, so
// the lookup is one index and one compare. A block that shares its slot with
// another is measured again when it comes back; the result is the same.
class BlockCosts {
 public:
  explicit BlockCosts(std::span<const CodeMemory> memories) : memories_(memories), slots_(kSlots) {}

  const BlockCost& of(std::uint32_t address, std::uint32_t bytes) {
    Slot& slot = slots_[(address >> 1) & (kSlots - 1)];
    if (slot.address == address && slot.cost.bytes == bytes) [[likely]]
      return slot.cost;
    return fill(slot, address, bytes);
  }

  // Forgets every measured block: the code under them may have changed.
  void clear() {
    for (Slot& slot : slots_) slot.address = kEmpty;
  }

  static BlockCost measure(std::span<const std::uint8_t> code, bool is_flash);

 private:
  static constexpr std::size_t kSlots = 8192;  // a power of two
  // Thumb code sits at even addresses, so an empty slot never matches.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  struct Slot {
    std::uint32_t address = kEmpty;
    BlockCost cost;
  };

  const BlockCost& fill(Slot& slot, std::uint32_t address, std::uint32_t bytes);

  std::span<const CodeMemory> memories_;
  std::vector<Slot> slots_;
};

}  // namespace emu
