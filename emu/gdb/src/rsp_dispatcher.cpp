#include "gdb/rsp_dispatcher.h"

#include <algorithm>
#include <cstdio>

#include "gdb/rsp_codec.h"
#include "gdb/target_description.h"

namespace gdb {

namespace {

constexpr std::string_view kOk = "OK";
constexpr std::string_view kMalformed = "E01";
constexpr std::string_view kNoAccess = "E14";
constexpr std::string_view kRefused = "E0e";
// The most bytes one `m` may ask for: what fits in a reply of PacketSize.
constexpr std::uint32_t kMaxRead = 0x1800;

constexpr std::string_view kSupported =
    "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;vContSupported+;ReverseStep+;"
    "ReverseContinue+";

constexpr std::string_view kMonitorHelp =
    "monitor reset halt   core to the reset vector (SP, PC from the vector table), halted\n"
    "monitor reset        the same, then run\n"
    "monitor time         virtual time since power-on (us) and core cycles\n"
    "monitor history      the span reverse execution reaches, and its snapshots\n"
    "monitor help         this list\n"
    "The board's clock runs only while the core runs.\n";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "ADDR,LENGTH" with both in hex.
bool parse_range(std::string_view text, std::uint32_t& address, std::uint32_t& length) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  return parse_hex(text.substr(0, comma), address) && parse_hex(text.substr(comma + 1), length);
}

bool is_watch(PointKind kind) {
  return kind == PointKind::Write || kind == PointKind::Read || kind == PointKind::Access;
}

std::string signal_reply(int signal) {
  char text[16];
  std::snprintf(text, sizeof text, "T%02xthread:1;", static_cast<unsigned>(signal));
  return text;
}

}  // namespace

Outcome Dispatcher::handle(std::string_view p) {
  Outcome out;
  auto reply = [&](std::string_view text) { out.replies.emplace_back(text); };
  if (p.empty()) return out;
  switch (p[0]) {
    case '?':
      reply(last_stop_);
      return out;
    case 'g': {
      std::string all;
      for (unsigned n = 0; n < kRegisterCount; ++n) all += register_hex(target_.read_register(n));
      reply(all);
      return out;
    }
    case 'G':
      reply(write_all_registers(p.substr(1)));
      return out;
    case 'p':
      reply(read_one_register(p.substr(1)));
      return out;
    case 'P':
      reply(write_one_register(p.substr(1)));
      return out;
    case 'm':
      reply(read_memory(p.substr(1)));
      return out;
    case 'M':
      reply(write_memory(p.substr(1), false));
      return out;
    case 'X':
      reply(write_memory(p.substr(1), true));
      return out;
    case 'Z':
    case 'z':
      reply(set_point(p, p[0] == 'Z'));
      return out;
    case 'c':
    case 'C':
      // A continue at an address is not offered; the core resumes where it is.
      out.resume = Resume::Continue;
      return out;
    case 's':
    case 'S':
      out.resume = Resume::Step;
      return out;
    case 'k':
      out.resume = Resume::Kill;
      return out;
    case 'b':
      // bs, bc: no arguments (reverse_packet.cpp checks the rest).
      if (p == "bs" || p == "bc") {
        out.resume = p == "bs" ? Resume::ReverseStep : Resume::ReverseContinue;
      } else {
        reply(kMalformed);
      }
      return out;
    case 'D':
      reply(kOk);
      out.resume = Resume::Detach;
      return out;
    case 'H':
    case 'T':
      reply(kOk);  // one thread
      return out;
    default:
      break;
  }
  if (starts_with(p, "qSupported")) {
    reply(kSupported);
  } else if (starts_with(p, "qXfer:")) {
    reply(transfer(p.substr(6)));
  } else if (p == "qAttached") {
    reply("1");
  } else if (p == "qC") {
    reply("QC1");
  } else if (p == "qfThreadInfo") {
    reply("m1");
  } else if (p == "qsThreadInfo") {
    reply("l");
  } else if (starts_with(p, "qRcmd,")) {
    return monitor(p.substr(6));
  } else if (p == "vCont?") {
    reply("vCont;c;C;s;S;t");
  } else if (starts_with(p, "vCont;")) {
    return vcont(p.substr(6));
  } else if (starts_with(p, "vFlash")) {
    reply(flash(p));
  } else if (starts_with(p, "vKill")) {
    reply(kOk);
    out.resume = Resume::Kill;
  } else {
    reply("");  // not supported
  }
  return out;
}

std::string Dispatcher::stop_reply(const StopEvent& stop) {
  switch (stop.kind) {
    case StopEvent::Kind::Signal:
      last_stop_ = signal_reply(stop.signal);
      if (stop.history_begin) last_stop_ += "replaylog:begin;";
      break;
    case StopEvent::Kind::Watch: {
      const char* what = stop.watch == PointKind::Read     ? "rwatch"
                         : stop.watch == PointKind::Access ? "awatch"
                                                           : "watch";
      char text[48];
      std::snprintf(text, sizeof text, "T%02x%s:%08x;thread:1;", static_cast<unsigned>(kSigTrap),
                    what, static_cast<unsigned>(stop.address));
      last_stop_ = text;
      break;
    }
    case StopEvent::Kind::Exited: {
      char text[8];
      std::snprintf(text, sizeof text, "W%02x", static_cast<unsigned>(stop.exit_code & 0xFF));
      last_stop_ = text;
      break;
    }
    case StopEvent::Kind::Killed: {
      char text[8];
      std::snprintf(text, sizeof text, "X%02x", static_cast<unsigned>(stop.signal & 0xFF));
      last_stop_ = text;
      break;
    }
  }
  return last_stop_;
}

void Dispatcher::clear_points() {
  for (const Point& point : points_) {
    target_.set_point(point.kind, point.address, point.length, false);
  }
  points_.clear();
}

void Dispatcher::adopt_points(const std::vector<Point>& points) {
  clear_points();
  for (const Point& point : points) {
    if (target_.set_point(point.kind, point.address, point.length, true)) points_.push_back(point);
  }
}

std::string Dispatcher::read_one_register(std::string_view args) {
  std::uint32_t number = 0;
  if (!parse_hex(args, number)) return std::string(kMalformed);
  if (number >= kRegisterCount) return std::string(kNoAccess);
  return register_hex(target_.read_register(number));
}

std::string Dispatcher::write_one_register(std::string_view args) {
  const auto equals = args.find('=');
  std::uint32_t number = 0;
  std::uint32_t value = 0;
  if (equals == std::string_view::npos || !parse_hex(args.substr(0, equals), number) ||
      !parse_register_hex(args.substr(equals + 1), value)) {
    return std::string(kMalformed);
  }
  if (number >= kRegisterCount) return std::string(kNoAccess);
  target_.write_register(number, value);
  return std::string(kOk);
}

std::string Dispatcher::write_all_registers(std::string_view hex) {
  // GDB may send fewer registers than the description lists, never more.
  if (hex.size() % 8 != 0 || hex.size() / 8 > kRegisterCount || hex.empty()) {
    return std::string(kMalformed);
  }
  std::vector<std::uint32_t> values(hex.size() / 8);
  for (std::size_t n = 0; n < values.size(); ++n) {
    if (!parse_register_hex(hex.substr(n * 8, 8), values[n])) return std::string(kMalformed);
  }
  for (std::size_t n = 0; n < values.size(); ++n) {
    target_.write_register(static_cast<unsigned>(n), values[n]);
  }
  return std::string(kOk);
}

std::string Dispatcher::read_memory(std::string_view args) {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!parse_range(args, address, length)) return std::string(kMalformed);
  std::vector<std::uint8_t> bytes(std::min(length, kMaxRead));
  const std::size_t got = target_.read_memory(address, bytes);
  if (got == 0 && length != 0) return std::string(kNoAccess);
  return to_hex(std::span<const std::uint8_t>(bytes.data(), got));
}

std::string Dispatcher::write_memory(std::string_view args, bool binary) {
  const auto colon = args.find(':');
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), address, length)) {
    return std::string(kMalformed);
  }
  const std::string_view data = args.substr(colon + 1);
  std::vector<std::uint8_t> bytes;
  if (binary) {
    bytes.assign(data.begin(), data.end());
  } else if (!from_hex(data, bytes)) {
    return std::string(kMalformed);
  }
  if (bytes.size() != length) return std::string(kMalformed);
  if (length == 0) return std::string(kOk);  // GDB's probe for X
  return target_.write_memory(address, bytes) ? std::string(kOk) : std::string(kNoAccess);
}

std::string Dispatcher::set_point(std::string_view p, bool insert) {
  // Z<type>,<addr>,<kind>[;conditions]
  const std::string_view body = p.substr(1, p.find(';') - 1);
  if (body.size() < 3 || body[1] != ',') return std::string(kMalformed);
  static constexpr PointKind kKinds[] = {PointKind::Software, PointKind::Hardware, PointKind::Write,
                                         PointKind::Read, PointKind::Access};
  const int type = body[0] - '0';
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!parse_range(body.substr(2), address, length)) return std::string(kMalformed);
  if (type < 0 || type > 4) return "";  // a type we do not know
  const PointKind kind = kKinds[type];
  const auto same = [&](const Point& point) {
    return point.kind == kind && point.address == address && point.length == length;
  };
  const auto existing = std::find_if(points_.begin(), points_.end(), same);
  if (!insert) {
    if (existing == points_.end()) return std::string(kOk);
    target_.set_point(kind, address, length, false);
    points_.erase(existing);
    return std::string(kOk);
  }
  if (existing != points_.end()) return std::string(kOk);
  if (is_watch(kind) && length == 0) return std::string(kMalformed);
  const auto count = [&](auto pred) {
    return static_cast<unsigned>(std::count_if(points_.begin(), points_.end(), pred));
  };
  if (kind == PointKind::Hardware &&
      count([](const Point& q) { return q.kind == PointKind::Hardware; }) >= kHardwareBreakpoints) {
    return std::string(kRefused);
  }
  if (is_watch(kind) && count([](const Point& q) { return is_watch(q.kind); }) >= kWatchpoints) {
    return std::string(kRefused);
  }
  if (!target_.set_point(kind, address, length, true)) return std::string(kRefused);
  points_.push_back({kind, address, length});
  return std::string(kOk);
}

std::string Dispatcher::transfer(std::string_view args) {
  // features:read:target.xml:OFFSET,LENGTH or memory-map:read::OFFSET,LENGTH
  std::string_view document;
  std::string_view range;
  if (starts_with(args, "features:read:target.xml:")) {
    document = target_xml();
    range = args.substr(25);
  } else if (starts_with(args, "memory-map:read::")) {
    document = memory_map_xml();
    range = args.substr(17);
  } else if (starts_with(args, "features:read:")) {
    return "E00";  // no such annex
  } else {
    return "";
  }
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  if (!parse_range(range, offset, length)) return std::string(kMalformed);
  if (offset >= document.size()) return "l";
  const std::string_view part = document.substr(offset, length);
  // Appended, not "l" + string: GCC 12 at -O3 warns falsely on that (-Wrestrict).
  std::string reply(offset + part.size() >= document.size() ? "l" : "m");
  reply += part;
  return reply;
}

std::string Dispatcher::flash(std::string_view p) {
  if (p == "vFlashDone") {
    target_.flash_done();
    return std::string(kOk);
  }
  if (starts_with(p, "vFlashErase:")) {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    if (!parse_range(p.substr(12), address, length)) return std::string(kMalformed);
    return target_.erase_flash(address, length) ? std::string(kOk) : std::string(kNoAccess);
  }
  if (starts_with(p, "vFlashWrite:")) {
    const std::string_view args = p.substr(12);
    const auto colon = args.find(':');
    std::uint32_t address = 0;
    if (colon == std::string_view::npos || !parse_hex(args.substr(0, colon), address)) {
      return std::string(kMalformed);
    }
    const std::string_view data = args.substr(colon + 1);
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    return target_.write_flash(address, bytes) ? std::string(kOk) : std::string(kNoAccess);
  }
  return "";
}

Outcome Dispatcher::monitor(std::string_view hex_command) {
  Outcome out;
  std::vector<std::uint8_t> bytes;
  if (!from_hex(hex_command, bytes)) {
    out.replies.emplace_back(kMalformed);
    return out;
  }
  const std::string command(bytes.begin(), bytes.end());
  std::string text;
  if (command == "reset halt" || command == "reset init") {
    target_.reset_core();
    text = "core reset, halted at the reset vector\n";
  } else if (command == "reset" || command == "reset run") {
    target_.reset_core();
    out.resume = Resume::Continue;
    text = "core reset, running\n";
  } else if (command == "time") {
    char line[96];
    std::snprintf(line, sizeof line, "virtual time %.3f us, %llu core cycles\n",
                  target_.elapsed_microseconds(),
                  static_cast<unsigned long long>(target_.core_cycles()));
    text = line;
  } else if (command == "history") {
    text = target_.history_text();
  } else if (command == "help") {
    text = kMonitorHelp;
  } else {
    text = "unknown monitor command '" + command + "'; monitor help lists them\n";
  }
  std::string reply("O");
  reply += to_hex(text);
  out.replies.push_back(std::move(reply));
  // After `monitor reset` the core runs; GDB's OK still closes the command.
  out.replies.emplace_back(kOk);
  return out;
}

Outcome Dispatcher::vcont(std::string_view args) {
  Outcome out;
  // The first action names what the one thread does: c, C sig, s, S sig, t.
  const char action = args.empty() ? '\0' : args[0];
  switch (action) {
    case 'c':
    case 'C':
      out.resume = Resume::Continue;
      break;
    case 's':
    case 'S':
      out.resume = Resume::Step;
      break;
    case 't':
      out.replies.push_back(stop_reply({StopEvent::Kind::Signal, 0}));
      break;
    default:
      out.replies.emplace_back(kMalformed);
      break;
  }
  return out;
}

}  // namespace gdb
