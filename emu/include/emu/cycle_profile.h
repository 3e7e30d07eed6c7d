// Where the core's cycles go, by call stack. The image runner feeds it every
// block it charges; stacks follow the calls (BL, BLX) and returns (to a
// return address on the stack of calls, however the code gets there: BX LR,
// a pop into PC) the core executes, so nothing is sampled. Cycles the clock
// skipped in a fast-forwarded poll loop go to the stack that polled.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "emu/elf_image.h"

namespace emu {

class CycleProfile {
 public:
  struct FunctionCycles {
    std::string name;
    std::uint64_t self = 0;
    std::uint64_t total = 0;  // with everything it called
  };

  // One line a stack, "Reset_Handler;main;f 1088", sorted by stack.
  std::string collapsed() const;
  // The functions with the most cycles of their own, most first.
  std::vector<FunctionCycles> top(std::size_t count) const;
  std::uint64_t total() const;

  // --- fed by the image runner ---
  void start(const ElfImage& image, std::span<const std::uint8_t> flash);
  // A block at `address` of `bytes` starts with the core's cycle count at
  // `cycles`: the blocks before it charged in full, its own charged as it runs.
  void on_block(std::uint32_t address, std::uint32_t bytes, std::uint64_t cycles);
  // The run ended with the core's count at `total`.
  void finish(std::uint64_t total);

 private:
  struct BlockInfo {
    int function;       // index into names_
    bool ends_in_call;  // last instruction BL or BLX
    std::uint32_t end;  // address after the block
  };
  struct Frame {
    std::uint32_t return_address;
    int caller;
  };

  const BlockInfo& info(std::uint32_t address, std::uint32_t bytes);
  int function_index(std::uint32_t address);
  bool call_at_end(std::uint32_t address, std::uint32_t bytes) const;
  void charge(std::uint64_t cycles);

  const ElfImage* image_ = nullptr;
  std::span<const std::uint8_t> flash_;
  std::unordered_map<std::uint32_t, BlockInfo> blocks_;
  std::unordered_map<std::uint32_t, int> function_of_entry_;
  std::vector<std::string> names_;
  std::vector<Frame> frames_;
  int current_ = -1;  // function of the running block
  const BlockInfo* last_ = nullptr;
  bool stack_changed_ = true;
  int stack_id_ = -1;
  std::map<std::vector<int>, int> stack_ids_;
  std::vector<std::vector<int>> stacks_;
  std::vector<std::uint64_t> cycles_;  // by stack id
  std::uint64_t counted_ = 0;          // the core's count at the last charge
};

}  // namespace emu
