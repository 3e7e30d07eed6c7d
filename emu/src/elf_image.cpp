/*
 * Reads a 32-bit little-endian ARM ELF file into load segments, named symbols and a table of
 * functions sorted by address. load() does all the parsing; it throws where the file, its headers
 * or a segment's bytes cannot be read, but passes over symbol entries it cannot read. The lookups
 * need only what load() gathered: function_at() relies on the sorted order, and describe() on
 * function_at().
 */
#include "emu/elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace emu {

namespace {

// An open file descriptor, closed on scope exit.
class FileHandle {
 public:
  explicit FileHandle(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    // A constructor that throws gets no destructor call, so close() never sees the negative
    // descriptor.
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct ElfEnd {
  void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfEnd>;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error(path.string() + ": " + what);
}

}  // namespace

ElfImage ElfImage::load(const std::filesystem::path& path) {
  // libelf requires this call before elf_begin().
  if (elf_version(EV_CURRENT) == EV_NONE) fail(path, "libelf is out of date");
  FileHandle file(path);
  // Declared after the file, so destroyed first: elf_end() runs while the descriptor is still
  // open.
  ElfHandle elf(elf_begin(file.get(), ELF_C_READ, nullptr));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) fail(path, "not an ELF file");

  GElf_Ehdr header;
  if (gelf_getehdr(elf.get(), &header) == nullptr) fail(path, elf_errmsg(-1));
  // GElf widens fields to 64 bits; in a 32-bit image they all fit the 32-bit casts below.
  if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != EM_ARM) {
    fail(path, "not a 32-bit little-endian ARM image");
  }

  ElfImage image;
  image.entry_ = static_cast<std::uint32_t>(header.e_entry);

  std::size_t count = 0;
  if (elf_getphdrnum(elf.get(), &count) != 0) fail(path, elf_errmsg(-1));
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(elf.get(), static_cast<int>(i), &ph) == nullptr) fail(path, elf_errmsg(-1));
    if (ph.p_type != PT_LOAD) continue;
    // The index counts all program headers, skipped ones too. The memory size may exceed the bytes
    // copied below, as for zero-initialised data; with no file bytes the segment stays empty.
    LoadSegment segment{static_cast<std::uint32_t>(ph.p_paddr),
                        static_cast<std::uint32_t>(ph.p_vaddr),
                        static_cast<std::uint32_t>(ph.p_memsz),
                        {},
                        i};
    if (ph.p_filesz > 0) {
      std::size_t file_size = 0;
      const char* raw = elf_rawfile(elf.get(), &file_size);
      if (raw == nullptr || ph.p_offset + ph.p_filesz > file_size)
        fail(path, "load segment (program header " + std::to_string(i) +
                       ") lies past the end of the file");
      const auto* begin = reinterpret_cast<const std::uint8_t*>(raw) + ph.p_offset;
      segment.bytes.assign(begin, begin + ph.p_filesz);
    }
    image.segments_.push_back(std::move(segment));
  }

  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(elf.get(), section)) != nullptr) {
    GElf_Shdr sh;
    // An image without a symbol table still loads, with no names.
    if (gelf_getshdr(section, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr || sh.sh_entsize == 0) continue;
    const std::size_t symbols = sh.sh_size / sh.sh_entsize;
    for (std::size_t i = 0; i < symbols; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
      const char* name = elf_strptr(elf.get(), sh.sh_link, sym.st_name);
      if (name == nullptr || *name == '\0') continue;
      const auto value = static_cast<std::uint32_t>(sym.st_value);
      image.symbols_.emplace_back(name, value);
      if (GELF_ST_TYPE(sym.st_info) == STT_FUNC) {
        // Bit 0 of a Thumb function's value marks the instruction set: 0x08000101 is listed here
        // at 0x08000100, while symbols_ keeps the odd value.
        image.functions_.push_back({value & ~1u, static_cast<std::uint32_t>(sym.st_size), name});
      }
    }
  }
  // Of two names for one function the one kept is the run-time ABI's
  // (__aeabi_ddiv rather than libgcc's __divdf3): it sorts last.
  const auto abi_name = [](const FunctionSymbol& f) { return f.name.rfind("__aeabi_", 0) == 0; };
  std::sort(image.functions_.begin(), image.functions_.end(),
            [&](const FunctionSymbol& a, const FunctionSymbol& b) {
              if (a.address != b.address) return a.address < b.address;
              // Just one of the two is an ABI name here, so a goes first when that one is b.
              if (abi_name(a) != abi_name(b)) return abi_name(b);
              return a.name < b.name;
            });
  return image;
}

// Of duplicate names the first in the file wins.
std::optional<std::uint32_t> ElfImage::symbol(std::string_view name) const {
  for (const auto& [symbol_name, value] : symbols_) {
    if (symbol_name == name) return value;
  }
  return std::nullopt;
}

const FunctionSymbol* ElfImage::function_at(std::uint32_t address) const {
  address &= ~1u;
  // Finds the first function past the address, then steps back one: the last entry at or below it,
  // and so the last of several names sharing a start.
  auto it =
      std::upper_bound(functions_.begin(), functions_.end(), address,
                       [](std::uint32_t a, const FunctionSymbol& f) { return a < f.address; });
  if (it == functions_.begin()) return nullptr;
  --it;
  // A symbol of size 0 still covers one 2-byte halfword. A function at 0x100 of size 0x20 covers
  // up to 0x11F; 0x120 gives null.
  if (address - it->address >= std::max<std::uint32_t>(it->size, 2)) return nullptr;
  return &*it;
}

// Inside a function at 0x100, 0x105 becomes the name with "+0x4", bit 0 being dropped; outside all
// functions the text is empty.
std::string ElfImage::describe(std::uint32_t address) const {
  address &= ~1u;
  const FunctionSymbol* function = function_at(address);
  if (function == nullptr) return "";
  if (address == function->address) return function->name;
  char offset[16];
  std::snprintf(offset, sizeof offset, "+0x%X", static_cast<unsigned>(address - function->address));
  return function->name + offset;
}

}  // namespace emu
