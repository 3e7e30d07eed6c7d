// Writes a minimal 32-bit ARM ELF executable: one loadable segment of code
// at the start of flash and a symbol table, for image-runner tests that need
// an image doing one particular thing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veltor_test {

struct TinySymbol {
  std::string name;
  std::uint32_t value;
  std::uint32_t size = 0;
  bool function = false;
};

// `flash` is loaded at 0x08000000 (vector table first). Returns the path,
// a unique file under the system's temporary directory.
std::filesystem::path write_tiny_elf(const std::vector<std::uint8_t>& flash,
                                     const std::vector<TinySymbol>& symbols,
                                     const std::string& tag);

}  // namespace veltor_test
