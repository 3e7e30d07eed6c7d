// Thrown from inside a register access when the run's duration is reached:
// the board loses power and the firmware stops wherever it is.
#pragma once

#include <stdexcept>

namespace board {

class PowerOff : public std::runtime_error {
 public:
  PowerOff() : std::runtime_error("board powered off") {}
};

// A register access outside every modelled peripheral: on the chip that is
// a bus fault; on the board it ends the run with this report.
class BusError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace board
