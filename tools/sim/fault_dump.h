// What a faulted image run left, for people and for --report: the fault,
// the PC with its function and source line (where the ELF has them), the
// faulting instruction disassembled, every core register, the fault status
// registers in words, and a backtrace read from the stack.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emu/elf_image.h"
#include "emu/fault_status.h"
#include "emu/image_runner.h"

namespace sim {

struct CodePlace {
  std::uint32_t address = 0;
  std::string function;  // "name+0x12", or ""
  std::string source;    // "file.cpp:42", or ""
};

class FaultDump {
 public:
  FaultDump(const emu::ImageReport& run, const emu::ElfImage& image,
            const std::filesystem::path& elf);

  std::string text() const;
  nlohmann::json json() const;

 private:
  void read_instruction(const emu::ElfImage& image);

  std::string what_;
  CodePlace pc_;
  // The faulting instruction as the image holds it: its halfwords in hex
  // ("6801", "f8d0 1004") and its text; both "" where the image has no
  // code at the PC.
  std::string encoding_;
  std::string instruction_;
  std::uint32_t address_ = 0;
  std::string handler_;
  std::array<std::uint32_t, gdb::kRegisterCount> registers_{};
  emu::FaultStatus status_;
  // LR first, then return addresses found on the stack, innermost first.
  std::vector<CodePlace> backtrace_;
};

}  // namespace sim
