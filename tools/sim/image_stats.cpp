/*
 * Times an emulated run from the events it sends and reports the figures as JSON. The handlers
 * form a state machine that depends on the order of events: a fall of pin A4 followed by the burst
 * command ends the boot and opens a poll, a newline on the UART marks its line as done, and the
 * next SysTick start closes it. report() joins these figures with the emulator's footprint and a
 * static stack depth that an outside script computes.
 */
#include "image_stats.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chip/chip.h"

namespace sim {

namespace {

constexpr std::uint8_t kMotionBurst = 0x50;
constexpr std::uint32_t kFlashBytes = chip::map::kFlash.size;
constexpr std::uint32_t kRamBytes = chip::map::kSram.size;

double microseconds(board::Ticks t) {
  return board::to_microseconds(t);
}

// Quotes an argument for the shell. Nothing is special inside single quotes, so a quote in the
// text closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& arg) {
  std::string out = "'";
  for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The static worst-case depth: the script's JSON, or null when python3,
// the disassembler or the script is missing.
nlohmann::json static_depth(const std::filesystem::path& elf) {
#if defined(VELTOR_SIM_STACK_DEPTH_SCRIPT) && defined(VELTOR_SIM_OBJDUMP)
  std::error_code error;
  if (!std::filesystem::exists(VELTOR_SIM_STACK_DEPTH_SCRIPT, error)) return nullptr;
  // The compiler's frame sizes sit in the image's build tree, beside it.
  std::string command = "python3 " + quoted(VELTOR_SIM_STACK_DEPTH_SCRIPT) + " --json --objdump " +
                        quoted(VELTOR_SIM_OBJDUMP) + " --elf " + quoted(elf.string());
  const std::filesystem::path objects = elf.parent_path() / "CMakeFiles";
  bool any = false;
  // For out/app.elf these are out/CMakeFiles/app.dir and out/CMakeFiles/veltor_platform.dir; if
  // neither exists, the ELF's own directory is passed.
  for (const std::string& dir :
       {elf.stem().string() + ".dir", std::string("veltor_platform.dir")}) {
    if (std::filesystem::is_directory(objects / dir, error)) {
      command += " --build-dir " + quoted((objects / dir).string());
      any = true;
    }
  }
  if (!any) command += " --build-dir " + quoted(elf.parent_path().string());
  command += " 2>/dev/null";
  std::string out;
  {
    // pclose runs at the end of the block and waits for the script; its exit status is ignored, as
    // the parse below judges the output.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return nullptr;
    std::array<char, 4096> buffer;
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
      out.append(buffer.data(), n);
    }
  }
  // The last argument turns parse exceptions off: empty or broken output, as from a missing
  // python3, gives a discarded value and so null.
  const nlohmann::json parsed = nlohmann::json::parse(out, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("roots")) return nullptr;
  return parsed;
#else
  static_cast<void>(elf);
  return nullptr;
#endif
}

}  // namespace

void ImageStats::end_boot(board::Ticks at) {
  booted_ = true;
  boot_end_ = at;
  if (last_wait_) {
    const auto [start, shortest] = *last_wait_;
    // The last count may still run when the boot ends, so only its part before `at` counts:
    // started at 100 with 50 to go, it adds 20 at 120 and 50 at 200.
    boot_waits_ += std::min(start + shortest, at) - std::min(start, at);
    last_wait_.reset();
  }
}

void ImageStats::on_systick_start(board::Ticks at, board::Ticks shortest) {
  if (!booted_) {
    // The newest count is held back, because the end of the boot may cut it short; the one before
    // it counts in full.
    if (last_wait_) boot_waits_ += last_wait_->second;  // a new count ends the last one
    last_wait_ = {at, shortest};
  }
  if (!poll_) return;
  if (poll_->line_done) {
    // The wait to the next poll: the poll's software is done.
    poll_->cycles = cycles() - poll_->start_cycles;
    ++polls_with_line_;
    max_cycles_ = std::max(max_cycles_, poll_->cycles);
    // min_cycles_ starts at 0, so the first timed poll has to set it.
    min_cycles_ = polls_with_line_ == 1 ? poll_->cycles : std::min(min_cycles_, poll_->cycles);
    last_ = poll_;
    poll_.reset();
  } else {
    poll_->waits += shortest;
  }
}

void ImageStats::on_pin(const board::PinChange& e) {
  if (e.port != 'A' || e.pin != 4) return;
  if (!e.level) {
    // Whether this opens a poll is known only from the first SPI byte. Time and cycles are taken
    // now, as the poll starts at the fall.
    span_fresh_ = true;
    cs_fall_ = e.time;
    cs_fall_cycles_ = cycles();
  } else if (poll_) {
    poll_->in_span = false;
  }
}

void ImageStats::on_spi(const board::SpiByte& e) {
  if (span_fresh_) {
    span_fresh_ = false;
    if (e.mosi == kMotionBurst) {
      // This sets booted_, so the command byte misses the boot sum below and counts for the poll.
      if (!booted_) end_boot(e.start);
      // A poll that printed nothing is not one to time.
      poll_ = Poll{};
      poll_->start = cs_fall_;
      poll_->start_cycles = cs_fall_cycles_;
      poll_->in_span = true;
    } else {
      // Another command after a fall drops a poll that has not been closed.
      poll_.reset();
    }
  }
  if (!booted_) {
    boot_spi_ += e.end - e.start;
    ++boot_spi_bytes_;
  }
  if (poll_ && poll_->in_span) poll_->burst_bytes += e.end - e.start;
}

void ImageStats::on_uart(const board::UartFrame& e) {
  // Only frames between the end of the burst span and the newline belong to the poll's line.
  if (!e.on_line || !poll_ || poll_->in_span || poll_->line_done) return;
  poll_->line_frames += e.end - e.start;
  ++poll_->line_bytes;
  if ((e.data & 0xFF) == '\n') {
    poll_->line_done = true;
    poll_->line_end = e.end;
  }
}

nlohmann::json ImageStats::report(const emu::ImageReport& run,
                                  const std::filesystem::path& elf) const {
  using nlohmann::json;
  json r;
  r["file"] = elf.string();
  r["flash_bytes"] = run.flash_bytes;
  r["flash_of_bytes"] = kFlashBytes;
  r["ram_bytes"] = run.ram_bytes;
  r["ram_of_bytes"] = kRamBytes;
  // Executed, and standing for fast-forwarded poll loops: what --profile adds up to.
  r["cycles"] = run.core_cycles();
  r["system_resets"] = run.system_resets;

  json stack;
  stack["size_bytes"] = run.stack_size_bytes;
  stack["high_water_bytes"] = run.stack_high_water_bytes;
  char pc[16];
  std::snprintf(pc, sizeof pc, "0x%08X", static_cast<unsigned>(run.stack_high_water_pc));
  stack["high_water_pc"] = pc;
  stack["spare_bytes"] = run.stack_spare_bytes();
  stack["exception_frame_bytes"] = emu::ImageReport::kExceptionFrameBytes;
  stack["exception_frame_fits"] = run.exception_frame_fits();
  const json depth = static_depth(elf);
  if (depth.is_null()) {
    stack["static_worst_case_bytes"] = "unknown";
  } else {
    // From the reset handler on, which calls main: the whole program.
    const json& roots = depth["roots"];
    const char* root = roots.contains("Reset_Handler") ? "Reset_Handler" : "main";
    stack["static_worst_case_bytes"] = roots[root]["bytes"];
    stack["static_worst_case_from"] = root;
    stack["static_worst_case_path"] = roots[root]["path"];
    if (roots.contains("main")) stack["static_from_main_bytes"] = roots["main"]["bytes"];
    std::vector<std::string> unbounded;
    for (const auto& [name, reasons] : depth["unbounded"].items()) unbounded.push_back(name);
    stack["static_cannot_bound"] = unbounded;
  }
  r["stack"] = stack;

  json boot;
  if (booted_) {
    const board::Ticks minimum = boot_spi_ + boot_waits_;
    boot["to_first_poll_ms"] = microseconds(boot_end_) / 1000;
    boot["wire_minimum_ms"] = microseconds(minimum) / 1000;
    boot["programmed_waits_ms"] = microseconds(boot_waits_) / 1000;
    boot["spi_bytes"] = boot_spi_bytes_;
    boot["spi_bytes_ms"] = microseconds(boot_spi_) / 1000;
    // The minimum is capped at the boot's length, so this is never negative.
    boot["beyond_minimum_ms"] =
        (microseconds(boot_end_) - microseconds(std::min(minimum, boot_end_))) / 1000;
  } else {
    boot["to_first_poll_ms"] = nullptr;
  }
  r["boot"] = boot;

  json poll;
  if (last_) {
    const Poll& p = *last_;
    const board::Ticks wire = p.burst_bytes + p.waits + p.line_frames;
    poll["at_s"] = microseconds(p.start) / 1e6;
    poll["software_cycles"] = p.cycles;
    // At 72 cycles a microsecond, 7200 cycles are 100.
    poll["software_us_at_72mhz"] = static_cast<double>(p.cycles) / 72.0;
    poll["wire_us"] = microseconds(wire);
    poll["burst_bytes_us"] = microseconds(p.burst_bytes);
    poll["programmed_waits_us"] = microseconds(p.waits);
    poll["line_bytes"] = p.line_bytes;
    poll["line_frames_us"] = microseconds(p.line_frames);
    poll["elapsed_us"] = microseconds(p.line_end - p.start);
    poll["polls_timed"] = polls_with_line_;
    poll["software_cycles_min"] = min_cycles_;
    poll["software_cycles_max"] = max_cycles_;
  } else {
    poll = nullptr;
  }
  r["poll"] = poll;
  return r;
}

}  // namespace sim
