// The ranges the core reaches as registers: each is mapped as MMIO, and its
// accesses go to the board's bus, or through RegisterWindows for the
// bit-band aliases and the ITM's ports, at the instruction's own cycle.
#include <exception>
#include <string>

#include "address_map.h"
#include "board/power_off.h"
#include "bus_access.h"
#include "chip/chip.h"
#include "emulation.h"

namespace emu {

void Emulation::map_registers() {
  map_window<kPeripheralBase, false>(kPeripheralBytes);
  map_window<kSystemControlBase, false>(kSystemControlBytes);
  map_window<kDbgmcuPage, false>(kPageBytes);
  map_window<kDeviceIdPage, false>(kPageBytes);
  map_window<kDebugUnitsBase, true>(kDebugUnitsBytes);
  map_window<kSramAliasBase, true>(kSramAliasBytes);
  map_window<kPeripheralAliasBase, true>(kPeripheralAliasBytes);
}

template <std::uint32_t Base, bool kWindows>
void Emulation::map_window(std::uint32_t bytes) {
  engine_.map_mmio(Base, bytes, &Emulation::on_read<Base, kWindows>,
                   &Emulation::on_write<Base, kWindows>, this);
}

// The accessors are inline, as a definition inside the class would be:
// GCC then inlines BlockTiming::at_access into the reads.
template <bool kWindows>
inline std::uint32_t Emulation::read_register(std::uint32_t address, unsigned size) {
  if (ended()) return 0;
  if (hooks_) hooks_->on_access(address, size, false);
  timing_.at_access(address, false, engine_);
  try {
    if constexpr (kWindows) return windows_.template read<CoreAccess>(address, size);
    return read_bus(board_.bus(), address, size);
  } catch (const board::PowerOff&) {
    power_off();
  } catch (const std::exception& e) {
    bus_fault(std::string("bus fault: ") + e.what(), address);
  }
  return 0;
}

template <bool kWindows>
inline void Emulation::write_register(std::uint32_t address, unsigned size, std::uint32_t value) {
  if (ended()) return;
  if (hooks_) hooks_->on_access(address, size, true);
  timing_.at_access(address, true, engine_);
  try {
    const std::uint32_t full = kWindows ? windows_.template write<CoreAccess>(address, size, value)
                                        : write_bus(board_.bus(), address, size, value);
    update_core_clock();
    if (options_.observer != nullptr) {
      systick_watch_.on_store(address & ~3u, full, board_, *options_.observer);
    }
    // SYSRESETREQ or a new CCR: taken once the emulator has stopped.
    if (in_range(address, chip::blocks::kScb.base, chip::blocks::kScb.size)) [[unlikely]]
      if (traps_.scb_needs_core()) hold();
  } catch (const board::PowerOff&) {
    power_off();
  } catch (const std::exception& e) {
    bus_fault(std::string("bus fault: ") + e.what(), address);
  }
}

// --- C callbacks from the emulator; no exception may cross them -----------

template <std::uint32_t Base, bool kWindows>
inline std::uint64_t Emulation::on_read(uc_engine*, std::uint64_t offset, unsigned size,
                                        void* user) {
  return static_cast<Emulation*>(user)->read_register<kWindows>(
      Base + static_cast<std::uint32_t>(offset), size);
}

template <std::uint32_t Base, bool kWindows>
inline void Emulation::on_write(uc_engine*, std::uint64_t offset, unsigned size,
                                std::uint64_t value, void* user) {
  static_cast<Emulation*>(user)->write_register<kWindows>(Base + static_cast<std::uint32_t>(offset),
                                                          size, static_cast<std::uint32_t>(value));
}

}  // namespace emu
