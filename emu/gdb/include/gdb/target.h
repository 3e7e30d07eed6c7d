// What the GDB server needs of the core it debugs. The image runner
// implements it; tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace gdb {

// A core register as gdb, `monitor reg` and the fault dump name it.
struct CoreRegister {
  std::string_view name;
  std::string_view type;  // gdb's "data_ptr" or "code_ptr"; "" for an integer
  bool system;            // in the m-system feature (MSP, PSP, the masks, CONTROL)
};

// The core's registers in the numbering `g`, `p` and `P` use: the target
// description is written from this table.
inline constexpr CoreRegister kRegisters[] = {
    {"r0", "", false},         {"r1", "", false},         {"r2", "", false},
    {"r3", "", false},         {"r4", "", false},         {"r5", "", false},
    {"r6", "", false},         {"r7", "", false},         {"r8", "", false},
    {"r9", "", false},         {"r10", "", false},        {"r11", "", false},
    {"r12", "", false},        {"sp", "data_ptr", false}, {"lr", "", false},
    {"pc", "code_ptr", false}, {"xpsr", "", false},       {"msp", "data_ptr", true},
    {"psp", "data_ptr", true}, {"primask", "", true},     {"basepri", "", true},
    {"faultmask", "", true},   {"control", "", true},
};
inline constexpr unsigned kRegisterCount = std::size(kRegisters);
// The rows code picks out by number.
inline constexpr unsigned kLrNumber = 14;
inline constexpr unsigned kPcNumber = 15;
static_assert(kRegisters[kLrNumber].name == "lr" && kRegisters[kPcNumber].name == "pc");

enum class PointKind { Software, Hardware, Write, Read, Access };

// Why the core stopped, as a stop reply tells it.
struct StopEvent {
  enum class Kind { Signal, Watch, Exited, Killed };
  Kind kind = Kind::Signal;
  int signal = 5;  // SIGTRAP
  PointKind watch = PointKind::Write;
  std::uint32_t address = 0;  // the watched address that was hit
  int exit_code = 0;
  // Going backwards reached the oldest state kept (a "replaylog:begin" stop).
  bool history_begin = false;
};

// Signal numbers of GDB's own numbering, the ones stop replies use.
inline constexpr int kSigInt = 2;
inline constexpr int kSigIll = 4;
inline constexpr int kSigTrap = 5;
inline constexpr int kSigFpe = 8;
inline constexpr int kSigKill = 9;
inline constexpr int kSigBus = 10;
inline constexpr int kSigSegv = 11;

class Target {
 public:
  virtual ~Target() = default;

  virtual std::uint32_t read_register(unsigned number) = 0;
  virtual void write_register(unsigned number, std::uint32_t value) = 0;
  // Bytes read from the start of the range; fewer when the range runs into
  // an address nothing answers at.
  virtual std::size_t read_memory(std::uint32_t address, std::span<std::uint8_t> out) = 0;
  virtual bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
  // Inserts (or removes) a break- or watchpoint; false if it cannot be
  // (a hardware breakpoint outside flash, where the FPB does not reach).
  virtual bool set_point(PointKind kind, std::uint32_t address, std::uint32_t length,
                         bool insert) = 0;
  // Programming the flash, as a probe's loader does.
  virtual bool erase_flash(std::uint32_t address, std::uint32_t length) = 0;
  virtual bool write_flash(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
  virtual void flash_done() = 0;
  // A system reset: the chip's registers at their reset values, the core
  // back at its reset vector (SP and PC from the vector table).
  virtual void reset_core() = 0;
  // The board as at power-on, as far as a debugger takes it (`run` and
  // `kill` under extended-remote): memory's power-on content, then the
  // reset above; the board's time goes on.
  virtual void power_on() = 0;
  // Virtual time since power-on in microseconds, and core cycles.
  virtual double elapsed_microseconds() const = 0;
  virtual std::uint64_t core_cycles() const = 0;
  // For `monitor history`: the span reverse execution can reach; a target
  // without one says so.
  virtual std::string history_text() { return "this target keeps no history\n"; }
};

}  // namespace gdb
