// Flash interface: the access-control register (wait states, prefetch).
// The image runner reads the wait states for its cycle model.
#pragma once

#include <cstdint>

#include "board/implemented_registers.h"
#include "board/model.h"

namespace board {

class FlashModel : public Model {
 public:
  FlashModel() { reset(); }

  // ACR and the programming registers to their power-on values.
  void reset();
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  bool has_events() const override { return false; }
  // The registers and bits of its block this model implements (for --log
  // unimp; see implemented_registers.h).
  static ImplementedRegisters implemented();

  unsigned wait_states() const { return acr_ & 7u; }
  bool prefetch_enabled() const { return (acr_ & (1u << 4)) != 0; }

 private:
  std::uint32_t acr_ = 0;
  std::uint32_t other_[8] = {};  // KEYR, OPTKEYR, SR, CR, AR, -, OBR, WRPR
};

}  // namespace board
