// A firmware image read from an ELF file: its loadable segments at their
// load (physical) addresses, and its symbol table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct LoadSegment {
  std::uint32_t load_address;  // where the bytes sit in the image (flash)
  std::uint32_t run_address;   // where the program expects them (SRAM for .data)
  std::uint32_t memory_size;   // bytes the segment occupies at run_address
  std::vector<std::uint8_t> bytes;
  std::size_t header_index = 0;  // its program header, for messages
};

struct FunctionSymbol {
  std::uint32_t address;  // Thumb bit cleared
  std::uint32_t size;
  std::string name;
};

class ElfImage {
 public:
  // Throws std::runtime_error if the file cannot be read or is not a 32-bit
  // little-endian ARM executable.
  static ElfImage load(const std::filesystem::path& path);

  std::span<const LoadSegment> segments() const { return segments_; }
  std::uint32_t entry() const { return entry_; }
  std::optional<std::uint32_t> symbol(std::string_view name) const;
  // The function whose code holds `address`, or nullptr.
  const FunctionSymbol* function_at(std::uint32_t address) const;
  // "name+0x12" for an address inside a known function, else "".
  std::string describe(std::uint32_t address) const;

 private:
  ElfImage() = default;

  std::vector<LoadSegment> segments_;
  std::vector<std::pair<std::string, std::uint32_t>> symbols_;
  std::vector<FunctionSymbol> functions_;  // sorted by address
  std::uint32_t entry_ = 0;
};

}  // namespace emu
