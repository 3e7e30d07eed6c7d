/*
 * Charges the core's cycles to the call stack that spent them, and reports them by stack or by
 * function. on_block() runs as a block starts: it first charges the cycles since the previous
 * block to the stack as it stood, then updates that stack from how the previous block ended. The
 * stack is inferred from the code: a call at a block's end pushes a frame, arrival at a remembered
 * return address pops it. start() must come first for functions to be named and calls found;
 * finish() charges the cycles after the last block.
 */
#include "emu/cycle_profile.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "address_map.h"
#include "thumb_decoder.h"

namespace emu {

namespace {

// Copies the bytes instead of casting the pointer, so the address needs no alignment. The caller
// must have checked that offset + 2 lies within memory.
std::uint16_t halfword(std::span<const std::uint8_t> memory, std::uint32_t offset) {
  std::uint16_t value = 0;
  std::memcpy(&value, memory.data() + offset, sizeof value);
  return value;
}

constexpr const char* kUnknown = "[unknown]";

// A C++ function by its name alone, without its parameters:
// _Z15Read_Data_burstv -> Read_Data_burst.
std::string readable(const std::string& symbol) {
  // Only mangled names: plain C names ("f") would read as types ("float").
  if (symbol.rfind("_Z", 0) != 0) return symbol;
  int status = 0;
  // The demangler returns a malloc'd buffer, hence std::free as the deleter.
  const std::unique_ptr<char, void (*)(void*)> plain(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !plain) return symbol;
  std::string name = plain.get();
  if (const auto open = name.find('('); open != std::string::npos) name.resize(open);
  return name;
}

}  // namespace

// Keeps a pointer to the image, which must outlive its use here.
void CycleProfile::start(const ElfImage& image, std::span<const std::uint8_t> flash) {
  image_ = &image;
  flash_ = flash;
}

// Numbers are handed out in order of first sight and index names_. The key is the entry address,
// not the name, so two overloads that read the same once their parameters are cut stay two
// entries.
int CycleProfile::function_index(std::uint32_t address) {
  const FunctionSymbol* function = image_ != nullptr ? image_->function_at(address) : nullptr;
  const std::uint32_t key = function != nullptr ? function->address : 1u;  // 1: no function
  const auto [it, added] = function_of_entry_.try_emplace(key, static_cast<int>(names_.size()));
  if (added) names_.push_back(function != nullptr ? readable(function->name) : kUnknown);
  return it->second;
}

// Instruction widths are known only by decoding forward from a known start, so the block is walked
// from its first instruction and the last one decoded decides.
bool CycleProfile::call_at_end(std::uint32_t address, std::uint32_t bytes) const {
  // In the boot alias the address is taken as the offset into flash, so base stays 0.
  std::uint32_t base = 0;
  if (in_range(address, kFlashBase, kFlashBytes)) {
    base = kFlashBase;
  } else if (!in_range(address, kBootAlias, kFlashBytes)) {
    return false;  // code outside flash is not walked
  }
  const std::uint32_t begin = address - base;
  const std::uint32_t end =
      std::min<std::uint32_t>(begin + bytes, static_cast<std::uint32_t>(flash_.size()));
  std::uint32_t at = begin;
  bool last_is_call = false;
  while (at + 2 <= end) {
    const std::uint16_t first = halfword(flash_, at);
    const bool wide = opens_wide_thumb(first);
    // A wide instruction cut off by the end gets 0 as its second half instead of a read past it.
    const std::uint16_t second = wide && at + 4 <= end ? halfword(flash_, at + 2) : 0;
    const ThumbInstruction decoded = decode_thumb(first, second);
    last_is_call = decoded.kind == ThumbKind::Call;
    at += decoded.bytes;
  }
  return last_is_call;
}

const CycleProfile::BlockInfo& CycleProfile::info(std::uint32_t address, std::uint32_t bytes) {
  // The end is compared too: a block met again at this address with another length is measured
  // afresh.
  const auto found = blocks_.find(address);
  if (found != blocks_.end() && found->second.end == address + bytes) return found->second;
  BlockInfo block{function_index(address), call_at_end(address, bytes), address + bytes};
  return blocks_.insert_or_assign(address, block).first->second;
}

void CycleProfile::charge(std::uint64_t cycles) {
  if (cycles == 0 || current_ < 0) return;
  // The stack's number is looked up again only after a change, so a loop within one function just
  // adds cycles. With main calling f calling g, the key is main, f, g: callers from the outermost
  // in, then the running function.
  if (stack_changed_) {
    std::vector<int> key;
    key.reserve(frames_.size() + 1);
    for (const Frame& frame : frames_) key.push_back(frame.caller);
    key.push_back(current_);
    const auto [it, added] = stack_ids_.try_emplace(key, static_cast<int>(stacks_.size()));
    if (added) {
      stacks_.push_back(key);
      cycles_.push_back(0);
    }
    stack_id_ = it->second;
    stack_changed_ = false;
  }
  cycles_[static_cast<std::size_t>(stack_id_)] += cycles;
}

void CycleProfile::on_block(std::uint32_t address, std::uint32_t bytes, std::uint64_t cycles) {
  // The cycles since the last block, skipped ones included, belong to the code that ran then.
  charge(cycles - counted_);
  counted_ = cycles;
  if (last_ != nullptr && last_->ends_in_call) {
    frames_.push_back({last_->end, current_});
    stack_changed_ = true;
  } else {
    // Searched from the innermost frame outwards, so recursion unwinds one level at a time; a
    // match further out drops the frames inside it too. Without a match the block was reached by a
    // jump or by falling through, and the frames stay.
    for (std::size_t depth = frames_.size(); depth > 0; --depth) {
      if (frames_[depth - 1].return_address == address) {
        frames_.resize(depth - 1);
        stack_changed_ = true;
        break;
      }
    }
  }
  // last_ points into blocks_ until the next call, so entries must not move when others are added.
  last_ = &info(address, bytes);
  if (last_->function != current_) {
    current_ = last_->function;
    stack_changed_ = true;
  }
}

void CycleProfile::finish(std::uint64_t total) {
  // A total no higher than what is already counted adds nothing, so calling this twice with the
  // same total changes nothing.
  if (total > counted_) charge(total - counted_);
  counted_ = std::max(counted_, total);
}

std::uint64_t CycleProfile::total() const {
  std::uint64_t sum = 0;
  for (const std::uint64_t c : cycles_) sum += c;
  return sum;
}

// Gives lines such as "main;f;g 120", sorted by their text so that the order does not depend on
// when a stack was first seen.
std::string CycleProfile::collapsed() const {
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  for (std::size_t id = 0; id < stacks_.size(); ++id) {
    if (cycles_[id] == 0) continue;
    std::string line;
    for (const int function : stacks_[id]) {
      if (!line.empty()) line += ';';
      line += names_[static_cast<std::size_t>(function)];
    }
    lines.emplace_back(std::move(line), cycles_[id]);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& [stack, cycles] : lines) text += stack + " " + std::to_string(cycles) + "\n";
  return text;
}

std::vector<CycleProfile::FunctionCycles> CycleProfile::top(std::size_t count) const {
  std::vector<FunctionCycles> functions(names_.size());
  for (std::size_t n = 0; n < names_.size(); ++n) functions[n].name = names_[n];
  for (std::size_t id = 0; id < stacks_.size(); ++id) {
    const std::vector<int>& stack = stacks_[id];
    // With 120 cycles on main;f;f, f gets 120 self and 120 total, main 0 self and 120 total.
    functions[static_cast<std::size_t>(stack.back())].self += cycles_[id];
    // A function counts once per stack, however often it recurs in it.
    for (const int function : std::set<int>(stack.begin(), stack.end())) {
      functions[static_cast<std::size_t>(function)].total += cycles_[id];
    }
  }
  std::sort(functions.begin(), functions.end(),
            [](const FunctionCycles& a, const FunctionCycles& b) {
              return a.self != b.self ? a.self > b.self : a.name < b.name;
            });
  functions.resize(std::min(count, functions.size()));
  return functions;
}

}  // namespace emu
