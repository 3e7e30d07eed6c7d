/*
 * Writes a flash image and its symbols as a minimal 32-bit little-endian ARM executable. The
 * string and symbol tables are built first, because their sizes fix the file offsets that the
 * headers must name. The headers, flash bytes and tables are then placed in one buffer, with the
 * section headers at its end, and the buffer goes to a file whose path is returned.
 */
#include "support/tiny_elf.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace veltor_test {

namespace {

constexpr std::uint32_t kFlashBase = 0x08000000;

template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, const T& value) {
  // Grows the buffer when needed, filling any gap with zeros, so headers can be put at offsets
  // past its end.
  if (out.size() < at + sizeof value) out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Returns the string's offset, which is how ELF refers to names. Tables start with a lone NUL, so
// offset 0 is the empty name; ".text" lands at 1 and ".symtab" at 1 + 5 + 1 = 7.
std::uint32_t add_string(std::vector<char>& table, const std::string& s) {
  const auto at = static_cast<std::uint32_t>(table.size());
  table.insert(table.end(), s.begin(), s.end());
  table.push_back('\0');
  return at;
}

// Rounds up to a multiple of 16: 0x101 becomes 0x110, while 0x100 stays.
std::uint32_t aligned(std::size_t n) {
  return static_cast<std::uint32_t>((n + 15) & ~std::size_t{15});
}

}  // namespace

std::filesystem::path write_tiny_elf(const std::vector<std::uint8_t>& flash,
                                     const std::vector<TinySymbol>& symbols,
                                     const std::string& tag) {
  std::vector<char> strtab{'\0'};
  // ELF reserves symbol 0 as an all-zero entry, so the real ones start at index 1.
  std::vector<Elf32_Sym> syms(1);
  for (const TinySymbol& s : symbols) {
    Elf32_Sym sym{};
    sym.st_name = add_string(strtab, s.name);
    sym.st_value = s.value;
    sym.st_size = s.size;
    sym.st_info =
        static_cast<unsigned char>(ELF32_ST_INFO(STB_GLOBAL, s.function ? STT_FUNC : STT_NOTYPE));
    // Functions belong to section 1, .text; the others, such as stack addresses outside flash, are
    // absolute values tied to no section.
    sym.st_shndx = s.function ? 1 : SHN_ABS;
    syms.push_back(sym);
  }
  std::vector<char> shstrtab{'\0'};
  const std::uint32_t text_name = add_string(shstrtab, ".text");
  const std::uint32_t symtab_name = add_string(shstrtab, ".symtab");
  const std::uint32_t strtab_name = add_string(shstrtab, ".strtab");
  const std::uint32_t shstrtab_name = add_string(shstrtab, ".shstrtab");

  // Leaves room for the ELF header and the one program header, 52 + 32 = 84 bytes.
  const std::uint32_t code_at = 0x100;
  const std::uint32_t symtab_at = aligned(code_at + flash.size());
  const auto symtab_bytes = static_cast<std::uint32_t>(syms.size() * sizeof(Elf32_Sym));
  const std::uint32_t strtab_at = aligned(symtab_at + symtab_bytes);
  const std::uint32_t shstrtab_at = aligned(strtab_at + strtab.size());
  const std::uint32_t sections_at = aligned(shstrtab_at + shstrtab.size());

  std::vector<std::uint8_t> out;
  Elf32_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS32;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_EXEC;
  eh.e_machine = EM_ARM;
  eh.e_version = EV_CURRENT;
  // The code is expected at offset 0x40 of the flash bytes; the extra 1 marks it as Thumb.
  eh.e_entry = kFlashBase + 0x41;
  eh.e_phoff = sizeof(Elf32_Ehdr);
  eh.e_shoff = sections_at;
  eh.e_flags = EF_ARM_EABI_VER5;
  eh.e_ehsize = sizeof(Elf32_Ehdr);
  eh.e_phentsize = sizeof(Elf32_Phdr);
  eh.e_phnum = 1;
  eh.e_shentsize = sizeof(Elf32_Shdr);
  eh.e_shnum = 5;
  // Must stay the index of .shstrtab in sh below, or section names cannot be resolved.
  eh.e_shstrndx = 4;
  put(out, 0, eh);

  Elf32_Phdr ph{};
  ph.p_type = PT_LOAD;
  ph.p_offset = code_at;
  ph.p_vaddr = kFlashBase;
  ph.p_paddr = kFlashBase;
  ph.p_filesz = static_cast<std::uint32_t>(flash.size());
  // Equal sizes mean the loader has nothing to zero-fill; the segment covers flash only.
  ph.p_memsz = ph.p_filesz;
  ph.p_flags = PF_R | PF_X;
  ph.p_align = 4;
  put(out, sizeof(Elf32_Ehdr), ph);

  // Must come before the copies, which write straight into the buffer and do not grow it. The
  // padding between parts becomes zero.
  out.resize(sections_at, 0);
  std::memcpy(out.data() + code_at, flash.data(), flash.size());
  std::memcpy(out.data() + symtab_at, syms.data(), symtab_bytes);
  std::memcpy(out.data() + strtab_at, strtab.data(), strtab.size());
  std::memcpy(out.data() + shstrtab_at, shstrtab.data(), shstrtab.size());

  // Entry 0 stays all zero, as ELF requires of the first section header.
  Elf32_Shdr sh[5]{};
  sh[1] = {text_name,
           SHT_PROGBITS,
           SHF_ALLOC | SHF_EXECINSTR,
           kFlashBase,
           code_at,
           static_cast<Elf32_Word>(flash.size()),
           0,
           0,
           4,
           0};
  // The 3 links to .strtab, where the symbol names are. The 1 is the index of the first non-local
  // symbol: only the null entry precedes the globals.
  sh[2] = {symtab_name, SHT_SYMTAB, 0, 0, symtab_at, symtab_bytes, 3, 1, 4, sizeof(Elf32_Sym)};
  sh[3] = {strtab_name, SHT_STRTAB, 0, 0, strtab_at, static_cast<Elf32_Word>(strtab.size()),
           0,           0,          1, 0};
  sh[4] = {shstrtab_name,
           SHT_STRTAB,
           0,
           0,
           shstrtab_at,
           static_cast<Elf32_Word>(shstrtab.size()),
           0,
           0,
           1,
           0};
  for (int i = 0; i < 5; ++i)
    put(out, sections_at + static_cast<std::size_t>(i) * sizeof(Elf32_Shdr), sh[i]);

  // The process id keeps test processes running side by side apart; within one process, reusing a
  // tag overwrites the earlier file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("veltor_tiny_" + tag + "_" + std::to_string(::getpid()) + ".elf");
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace veltor_test
