/*
 * Turns the emulator's record of a faulted run into a snapshot that can be printed or put into a
 * report. The constructor does everything that needs the ELF: it disassembles the instruction at
 * the PC, picks likely return addresses out of LR and the saved stack words, and asks addr2line
 * for all their source lines in one child process. text() and json() only format the stored
 * members, so either can be called at any time and repeatedly.
 */
#include "fault_dump.h"

#include <unistd.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>

#include "chip/chip.h"
#include "emu/thumb_disassembly.h"

namespace sim {

namespace {

// Return addresses shown at most, the link register's included.
constexpr std::size_t kMostFrames = 16;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// "file:line" for each address, from the toolchain's addr2line where it
// is installed; "" where the ELF has no line for it.
std::vector<std::string> source_lines(const std::filesystem::path& elf,
                                      const std::vector<std::uint32_t>& addresses) {
  // One entry per address, empty until filled, so a failure below leaves "" and the caller can
  // index the result like `addresses`.
  std::vector<std::string> lines(addresses.size());
#ifdef VELTOR_SIM_ADDR2LINE
  int out[2];
  // Given no address arguments, addr2line would read them from standard input and wait there, so
  // an empty list must not reach it.
  if (addresses.empty() || ::pipe(out) != 0) return lines;
  std::vector<std::string> args = {VELTOR_SIM_ADDR2LINE, "-e", elf.string()};
  for (const std::uint32_t a : addresses) args.push_back(hex(a));
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers copied
    // by fork, which the parent still has to run and flush itself.
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // The read ends only when no write end is left open, hence the parent's close above. Reading
  // before waiting keeps a child with much output from blocking on a full pipe.
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  // After a failed fork `child` is -1, and waitpid(-1) would reap some other child.
  if (child > 0) ::waitpid(child, nullptr, 0);
  std::istringstream in(text);
  std::string line;
  for (std::size_t i = 0; i < lines.size() && std::getline(in, line); ++i) {
    // "??:0" and "??:?" mean no line; drop a " (discriminator N)" tail.
    if (const auto tail = line.find(" ("); tail != std::string::npos) line.resize(tail);
    // A known file without a line, as in "main.cpp:?", is dropped too. What is kept loses its
    // directories: "/src/app/main.cpp:42" becomes "main.cpp:42".
    if (line.rfind("??", 0) != 0 && line.find(":?") == std::string::npos) {
      lines[i] = std::filesystem::path(line).filename().string();
    }
  }
#else
  static_cast<void>(elf);
#endif
  return lines;
}

// A return address: odd (Thumb), inside a function and not at its entry.
bool looks_like_return(const emu::ElfImage& image, std::uint32_t word) {
  if ((word & 1u) == 0) return false;
  const emu::FunctionSymbol* function = image.function_at(word & ~1u);
  // A return address follows a call, so it cannot be a function's first address; an odd word that
  // points there is more likely a stored function pointer.
  return function != nullptr && function->address != (word & ~1u);
}

// The halfword at `address` of the code the image puts there: a segment's
// bytes where it runs (flash, or SRAM for code copied there) and flash seen
// through the boot alias at 0.
std::optional<std::uint16_t> code_half(const emu::ElfImage& image, std::uint32_t address) {
  // Unsigned wrap-around makes this one comparison a full range check, as an address below the
  // base gives a huge offset. The segment test below relies on the same.
  if (address - chip::map::kBootAlias.base < chip::map::kBootAlias.size) {
    address = address - chip::map::kBootAlias.base + chip::map::kFlash.base;
  }
  for (const emu::LoadSegment& segment : image.segments()) {
    const std::uint32_t at = address - segment.run_address;
    // The second test wants two bytes left: in a segment of 8, offset 6 passes and 7 does not.
    if (at < segment.bytes.size() && segment.bytes.size() - at >= 2) {
      return static_cast<std::uint16_t>(segment.bytes[at] | segment.bytes[at + 1] << 8);
    }
  }
  return std::nullopt;
}

}  // namespace

FaultDump::FaultDump(const emu::ImageReport& run, const emu::ElfImage& image,
                     const std::filesystem::path& elf)
    : what_(run.fault),
      address_(run.fault_address),
      handler_(run.fault_handler),
      registers_(run.fault_registers),
      status_(run.fault_status) {
  pc_.address = run.fault_pc;
  read_instruction(image);
  std::vector<std::uint32_t> places = {run.fault_pc};
  const std::uint32_t lr = registers_[gdb::kLrNumber];
  const bool lr_returns = looks_like_return(image, lr);
  if (lr_returns) places.push_back(lr & ~1u);
  // The first return address on the stack that equals LR is LR as the
  // faulting function pushed it: the same frame, listed once.
  bool skip_pushed_lr = lr_returns;
  for (const std::uint32_t word : run.fault_stack) {
    // The PC sits in places[0], so the loop stops at 17 entries: the PC and 16 return addresses.
    if (places.size() > kMostFrames) break;
    if (!looks_like_return(image, word)) continue;
    // The flag is cleared by the first plausible return address, equal to LR or not. A later word
    // equal to LR is kept, as recursion can repeat it.
    if (std::exchange(skip_pushed_lr, false) && word == lr) continue;
    places.push_back(word & ~1u);
  }
  // addr2line wants the call, one instruction before the return address.
  std::vector<std::uint32_t> asked = places;
  // Two bytes back is inside the call whether it takes two bytes or four: return address
  // 0x08000124 is looked up as 0x08000122. The PC at index 0 is not a return address and stays.
  for (std::size_t i = 1; i < asked.size(); ++i) asked[i] -= 2;
  const std::vector<std::string> lines = source_lines(elf, asked);
  pc_.function = image.describe(run.fault_pc);
  pc_.source = lines[0];
  for (std::size_t i = 1; i < places.size(); ++i) {
    backtrace_.push_back({places[i], image.describe(places[i]), lines[i]});
  }
}

// Fills encoding_ and instruction_ only when the whole instruction is in the image; text() and
// json() test encoding_ alone.
void FaultDump::read_instruction(const emu::ElfImage& image) {
  const std::optional<std::uint16_t> first = code_half(image, pc_.address);
  if (!first) return;
  const std::optional<std::uint16_t> second = code_half(image, pc_.address + 2);
  const emu::ThumbText decoded = emu::disassemble_thumb(pc_.address, *first, second.value_or(0));
  char text[16];
  if (decoded.bytes == 2) {
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(*first));
  } else if (second) {
    std::snprintf(text, sizeof text, "%04x %04x", static_cast<unsigned>(*first),
                  static_cast<unsigned>(*second));
  } else {
    return;  // the image ends inside the instruction
  }
  encoding_ = text;
  instruction_ = decoded.text.empty() ? "(not an instruction)" : decoded.text;
}

std::string FaultDump::text() const {
  std::ostringstream out;
  const auto place = [](const CodePlace& p) {
    std::string text = hex(p.address);
    if (!p.function.empty()) text += " in " + p.function;
    if (!p.source.empty()) text += " at " + p.source;
    return text;
  };
  out << "  fault: " << what_ << "\n";
  out << "  pc " << place(pc_) << "\n";
  if (!encoding_.empty()) out << "  instruction: " << instruction_ << "  (" << encoding_ << ")\n";
  for (unsigned n = 0; n < gdb::kRegisterCount; ++n) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "%-9s %s", std::string(gdb::kRegisters[n].name).c_str(),
                  hex(registers_[n]).c_str());
    // Four cells to a row; the last test ends a row that the registers do not fill.
    out << (n % 4 == 0 ? "  " : "   ") << cell
        << (n % 4 == 3 || n + 1 == gdb::kRegisterCount ? "\n" : "");
  }
  out << "  fault status:\n";
  out << "    CFSR  " << hex(status_.cfsr) << "  "
      << emu::describe_bits(emu::cfsr_bits(status_.cfsr)) << "\n";
  out << "    HFSR  " << hex(status_.hfsr) << "  "
      << emu::describe_bits(emu::hfsr_bits(status_.hfsr)) << "\n";
  // The raw value is printed even when not valid; json() gives null instead.
  out << "    BFAR  " << hex(status_.bfar) << (status_.bfar_valid() ? "" : "  (not valid)") << "\n";
  out << "    MMFAR " << hex(status_.mmfar) << (status_.mmfar_valid() ? "" : "  (not valid)")
      << "\n";
  out << "  backtrace (from the stack):\n";
  out << "    #0 " << place(pc_) << "\n";
  for (std::size_t i = 0; i < backtrace_.size(); ++i) {
    out << "    #" << i + 1 << " " << place(backtrace_[i]) << "\n";
  }
  if (!handler_.empty()) out << "  the core would enter " << handler_ << "\n";
  return out.str();
}

nlohmann::json FaultDump::json() const {
  using nlohmann::json;
  const auto place = [](const CodePlace& p) {
    return json{{"address", hex(p.address)},
                {"function", p.function.empty() ? json(nullptr) : json(p.function)},
                {"source", p.source.empty() ? json(nullptr) : json(p.source)}};
  };
  json registers;
  for (unsigned n = 0; n < gdb::kRegisterCount; ++n)
    registers[std::string(gdb::kRegisters[n].name)] = hex(registers_[n]);
  const auto names = [](const std::vector<emu::FaultBit>& bits) {
    // Starts as an array so that no set bits give [] and not null.
    json list = json::array();
    for (const emu::FaultBit& bit : bits) list.push_back(bit.name);
    return list;
  };
  const json status = {{"cfsr", hex(status_.cfsr)},
                       {"cfsr_bits", names(emu::cfsr_bits(status_.cfsr))},
                       {"hfsr", hex(status_.hfsr)},
                       {"hfsr_bits", names(emu::hfsr_bits(status_.hfsr))},
                       {"bfar", status_.bfar_valid() ? json(hex(status_.bfar)) : json(nullptr)},
                       {"mmfar", status_.mmfar_valid() ? json(hex(status_.mmfar)) : json(nullptr)}};
  json frames = json::array();
  for (const CodePlace& p : backtrace_) frames.push_back(place(p));
  const json instruction =
      encoding_.empty() ? json(nullptr) : json{{"encoding", encoding_}, {"text", instruction_}};
  return {{"what", what_},
          {"pc", place(pc_)},
          {"instruction", instruction},
          {"address", hex(address_)},
          {"handler", handler_},
          {"registers", registers},
          {"status", status},
          {"backtrace", frames}};
}

}  // namespace sim
