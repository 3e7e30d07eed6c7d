// A fault as the run records it: what, where (the faulting instruction of
// the running block for a data access), the handler the core would enter,
// and the registers and stack the fault dump shows.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "address_map.h"
#include "core_registers.h"
#include "emulation.h"
#include "fault_locator.h"
#include "fault_names.h"

namespace emu {

// Keeps the first fault only. ended() is also true while the core is held, so a call made then
// changes nothing either.
void Emulation::set_fault(const std::string& what, std::uint32_t at_pc, std::uint32_t address) {
  if (ended()) return;
  report_.fault = what;
  note_ended();
  report_.fault_pc = at_pc;
  report_.fault_address = address;
  // A vector is one word, so exception 3 is read at offset 12 of flash. Bit 0 of a vector is the
  // Thumb flag, not part of the handler's address.
  const std::uint32_t handler = word_at(traps_.fault_exception() * 4) & ~1u;
  const std::string name = image_.describe(handler);
  report_.fault_handler = (name.empty() ? std::string("HardFault") : name) + " at " + hex(handler);
  stop();
}

// Decodes the running block again to find the load or store that reaches `address`. With no match,
// or a block outside the three code memories, the result is PC as Unicorn left it.
std::uint32_t Emulation::data_fault_pc(std::uint32_t address) const {
  std::span<const std::uint8_t> code;
  for (const CodeMemory& memory : code_) {
    if (in_range(previous_block_, memory.base, static_cast<std::uint32_t>(memory.bytes.size()))) {
      const std::uint32_t offset = previous_block_ - memory.base;
      code = memory.bytes.subspan(
          offset, std::min<std::size_t>(block_bytes_, memory.bytes.size() - offset));
    }
  }
  const auto found = find_access(code, previous_block_, address,
                                 [this](unsigned n) { return engine_.reg(kCoreRegisters[n]); });
  return found.value_or(pc());
}

// PC is set to the faulting instruction first, so that the register copy below holds it instead of
// the block's start.
void Emulation::keep_fault_state() {
  set_pc(engine_, report_.fault_pc);
  for (unsigned n = 0; n < gdb::kRegisterCount; ++n) {
    report_.fault_registers[n] = engine_.reg(kCoreRegisters[n]);
  }
  // Copies upwards from SP: an SP 16 bytes below initial_sp_ gives four words, one outside SRAM
  // gives none.
  const std::uint32_t sp = engine_.reg(UC_ARM_REG_SP) & ~3u;
  for (std::uint32_t at = sp; at < initial_sp_ && in_range(at, kSramBase, kSramBytes); at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, sram_.data() + (at - kSramBase), sizeof word);
    report_.fault_stack.push_back(word);
  }
}

// --- faults, exception returns and resets (core_traps.h) ------------------

void Emulation::bus_fault(const std::string& what, std::uint32_t address) {
  traps_.raise({CoreFault::Kind::DataBus, data_fault_pc(address), address, what});
}

// A failed fetch has no load or store to search for, so it goes to the traps without
// data_fault_pc().
void Emulation::invalid(int type, std::uint32_t address) {
  const std::string what = std::string(access_fault_name(type)) + " " + hex(address);
  if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
    traps_.fetch_fault(what, address);
  } else {
    bus_fault(what, address);
  }
}

}  // namespace emu
