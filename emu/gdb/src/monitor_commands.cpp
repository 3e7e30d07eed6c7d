/*
 * Runs a text command from gdb's console against the target. The line is split at spaces, the
 * first word picks a row of a table, and that row's function gets the remaining words. Arguments
 * are checked before the target is touched, and a bad one comes back as a failed result with a
 * usage or reason text. No command here resumes the core or ends the run itself: it sets `next` in
 * its result, and the caller acts on that. Nothing is kept between commands.
 */
#include "gdb/monitor_commands.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "gdb/rsp_codec.h"

namespace gdb {

namespace {

using Words = std::vector<std::string_view>;

// Words one mdw line shows, as OpenOCD prints them.
constexpr unsigned kWordsPerLine = 8;
// The most words one mdw or mww takes.
constexpr std::uint32_t kMostWords = 4096;

// The words are views into `line`, not copies, so they hold only as long as the caller's text
// does. Runs of spaces give no empty words; a tab does not separate.
Words split(std::string_view line) {
  Words words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // For the last word find() gives npos, the largest size_t, so min() turns it into the end of
    // the line.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// A number as OpenOCD takes one: 0x... hex, otherwise decimal.
bool parse_number(std::string_view text, std::uint32_t& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // At most eight digits after the prefix, so the value fits 32 bits. A bare "0x" is too short
    // for this branch and fails below at the 'x'.
    return text.size() <= 10 && parse_hex(text.substr(2), value);
  }
  // Ten digits are enough for 4294967295, and even 9999999999 cannot overflow the 64-bit sum; the
  // range check after the loop refuses what exceeds 32 bits. A leading zero does not mean octal:
  // "010" is ten.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

MonitorResult fail(std::string text) {
  MonitorResult r;
  r.text = std::move(text);
  r.failed = true;
  return r;
}

std::string hex_word(std::uint32_t value) {
  char text[12];
  // "0x", eight digits and the terminator take 11 of the 12 bytes.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

MonitorResult reset(Target& target, const Words& args) {
  const std::string_view mode = args.empty() ? "run" : args[0];
  // "init" is taken as another word for "halt". A wrong mode returns before the reset, so a typing
  // error leaves the core as it was.
  if (args.size() > 1 || (mode != "run" && mode != "halt" && mode != "init")) {
    return fail("usage: monitor reset [halt|run]\n");
  }
  target.reset_core();
  MonitorResult r;
  if (mode == "run") {
    r.text = "system reset, running\n";
    r.next = MonitorResult::Next::Continue;
  } else {
    r.text = "system reset, halted at the reset vector\n";
  }
  return r;
}

MonitorResult halt(Target&, const Words&) {
  // The server takes commands only while the core is halted.
  return {"target halted\n"};
}

// Only asks for the run: the core is still halted when this returns.
MonitorResult resume(Target&, const Words&) {
  return {"core running\n", false, MonitorResult::Next::Continue};
}

MonitorResult time(Target& target, const Words&) {
  char line[96];
  std::snprintf(line, sizeof line, "virtual time %.3f us, %llu core cycles\n",
                target.elapsed_microseconds(),
                static_cast<unsigned long long>(target.core_cycles()));
  return {line};
}

MonitorResult history(Target& target, const Words&) {
  return {target.history_text()};
}

MonitorResult reg(Target& target, const Words& args) {
  if (args.empty()) {
    std::string text;
    for (unsigned n = 0; n < kRegisterCount; ++n) {
      text += "(" + std::to_string(n) + ") " + std::string(kRegisters[n].name) +
              " (/32): " + hex_word(target.read_register(n)) + "\n";
    }
    return {text};
  }
  // The search stops at kRegisterCount when no name matches, which must be ruled out before
  // `number` is used as an index or passed to the target.
  unsigned number = 0;
  while (number < kRegisterCount && kRegisters[number].name != args[0]) ++number;
  if (number == kRegisterCount) return fail("no register '" + std::string(args[0]) + "'\n");
  if (args.size() > 2) return fail("usage: monitor reg [NAME [VALUE]]\n");
  if (args.size() == 2) {
    std::uint32_t value = 0;
    if (!parse_number(args[1], value)) return fail("not a number: " + std::string(args[1]) + "\n");
    target.write_register(number, value);
  }
  // Reads the register back even after a write, so the client sees what the target holds rather
  // than the value it typed.
  return {std::string(args[0]) + " (/32): " + hex_word(target.read_register(number)) + "\n"};
}

MonitorResult mdw(Target& target, const Words& args) {
  std::uint32_t address = 0;
  std::uint32_t count = 1;
  // The size tests come first because args[0] and args[1] may be read only if they exist. Without
  // COUNT the preset 1 stands.
  if (args.empty() || args.size() > 2 || !parse_number(args[0], address) ||
      (args.size() == 2 && !parse_number(args[1], count)) || count == 0 || count > kMostWords ||
      (address & 3u) != 0) {
    return fail("usage: monitor mdw ADDRESS [COUNT] (ADDRESS word-aligned, COUNT 1-4096)\n");
  }
  std::string text;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t at = address + 4 * n;
    std::uint8_t bytes[4];
    // Fewer than four bytes means the range ran into an address nothing answers at; a partly read
    // word is not shown.
    if (target.read_memory(at, bytes) != sizeof bytes) {
      return fail(text + "nothing answers at " + hex_word(at) + "\n");
    }
    // Every eighth word starts a line with its own address: from 0x20000000, word 8 opens the line
    // "0x20000020:". The newline goes before each line but the first, and the return adds the last
    // one.
    if (n % kWordsPerLine == 0) text += (n == 0 ? "" : "\n") + hex_word(at) + ":";
    char word[12];
    // Memory holds the least significant byte first, so the bytes are printed in reverse: 78 56 34
    // 12 shows as 12345678.
    std::snprintf(word, sizeof word, " %02x%02x%02x%02x", bytes[3], bytes[2], bytes[1], bytes[0]);
    text += word;
  }
  return {text + "\n"};
}

MonitorResult mww(Target& target, const Words& args) {
  std::uint32_t address = 0;
  std::uint32_t value = 0;
  std::uint32_t count = 1;
  if (args.size() < 2 || args.size() > 3 || !parse_number(args[0], address) ||
      !parse_number(args[1], value) || (args.size() == 3 && !parse_number(args[2], count)) ||
      count == 0 || count > kMostWords || (address & 3u) != 0) {
    return fail("usage: monitor mww ADDRESS VALUE [COUNT] (ADDRESS word-aligned, COUNT 1-4096)\n");
  }
  // Least significant byte first, the order mdw reads back: 0x12345678 is stored as 78 56 34 12.
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  for (std::uint32_t n = 0; n < count; ++n) {
    if (!target.write_memory(address + 4 * n, bytes)) {
      // The words before this address stay written; nothing is rolled back.
      return fail("cannot write at " + hex_word(address + 4 * n) + "\n");
    }
  }
  return {""};
}

MonitorResult shutdown(Target&, const Words&) {
  return {"shutdown command invoked: the run ends\n", false, MonitorResult::Next::Kill};
}

// Declared ahead because the table below points to it, while its body walks that table.
MonitorResult help(Target&, const Words&);

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  MonitorResult (*run)(Target&, const Words&);
};

// Rows appear in `monitor help` in this order, and a new row is both listed and runnable without
// further changes.
constexpr Command kCommands[] = {
    {"reset", "reset [halt|run]",
     "reset the whole chip (SYSRESETREQ); the core halted at its reset vector or running", reset},
    {"halt", "halt", "halt the core (it is halted while gdb gives commands)", halt},
    {"resume", "resume", "let the core run on; gdb is not told when it stops", resume},
    {"time", "time", "virtual time since power-on (us) and core cycles", time},
    {"history", "history", "the span reverse execution reaches, and its snapshots", history},
    {"reg", "reg [NAME [VALUE]]", "list the core's registers, or show or set one", reg},
    {"mdw", "mdw ADDRESS [COUNT]", "show COUNT words from ADDRESS", mdw},
    {"mww", "mww ADDRESS VALUE [COUNT]", "write VALUE to COUNT words from ADDRESS", mww},
    {"shutdown", "shutdown", "end the run; its outputs are written", shutdown},
    {"help", "help", "this list", help},
};

MonitorResult help(Target&, const Words&) {
  std::string text;
  for (const Command& c : kCommands) {
    std::string line = "monitor " + std::string(c.usage);
    // Pads to column 36 so the descriptions line up; a longer usage still gets one space. "monitor
    // help" grows from 12 characters to 36, while one of 40 would grow to 41.
    line.resize(std::max<std::size_t>(line.size() + 1, 36), ' ');
    text += line + std::string(c.help) + "\n";
  }
  text += "The board's clock runs only while the core runs.\n";
  return {text};
}

}  // namespace

MonitorResult run_monitor(Target& target, std::string_view line) {
  Words words = split(line);
  // A line that is empty or all spaces has no words[0] to look up, so it gets the list instead.
  if (words.empty()) return help(target, {});
  for (const Command& c : kCommands) {
    // The name must match in full, with no abbreviations; the function sees only what follows it.
    if (c.name == words[0]) return c.run(target, Words(words.begin() + 1, words.end()));
  }
  return fail("unknown monitor command '" + std::string(line) + "'; monitor help lists them\n");
}

}  // namespace gdb
