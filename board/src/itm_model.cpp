#include "board/itm_model.h"

namespace board {

namespace {
// The stimulus ports with their enables and ITMENA, and the lock (shown,
// not enforced). Kept but not acted on: TPR, and TCR's timestamps,
// synchronisation, DWT packets and trace bus ID.
constexpr ImplementedRegister kImplemented[] = {
    {itm::kStim, kAllBits, kAllBits, itm::kPorts},
    {itm::kTer, kAllBits, kAllBits},
    {itm::kTpr, kAllBits, 0},
    {itm::kTcr, kAllBits, itm::kItmEna},
    {itm::kLar, kAllBits, kAllBits},
    {itm::kLsr, kAllBits, 0},
    {chip::offsets::coresight::kPid4, kAllBits, 0},
    {chip::offsets::coresight::kPid0, kAllBits, 0, 4},
    {chip::offsets::coresight::kCid0, kAllBits, 0, 4},
};
}  // namespace

ImplementedRegisters ItmModel::implemented() {
  return kImplemented;
}

std::uint32_t ItmModel::read(std::uint32_t offset) {
  if (offset < itm::kPorts * 4) return 1;  // FIFOREADY
  return registers_.read(offset);
}

void ItmModel::write(std::uint32_t offset, std::uint32_t value) {
  if (offset < itm::kPorts * 4) {
    stimulus(offset / 4, value, 4);
    return;
  }
  if (offset == itm::kLar) {
    registers_.at(itm::kLsr) = value == itm::kUnlockKey ? 0x1 : 0x3;
    return;
  }
  // The lock is shown, not enforced: a probe's writes pass it, and the
  // core's and the debugger's writes look the same here.
  registers_.write(offset, value);
}

void ItmModel::stimulus(unsigned port, std::uint32_t value, unsigned bytes) {
  const bool enabled = scb_.trace_enabled() && (registers_.read(itm::kTcr) & itm::kItmEna) != 0 &&
                       ((registers_.read(itm::kTer) >> port) & 1u) != 0;
  if (enabled && listener_) listener_(port, value, bytes);
}

void ItmModel::reset() {
  registers_.reset();
}

}  // namespace board
