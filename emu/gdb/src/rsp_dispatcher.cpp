/*
 * Answers GDB remote protocol packets for a target with one thread. handle picks the work by the
 * first letter, or for longer names by a row of kNamedPackets, and returns an Outcome: the replies
 * to send and, where the packet asks for it, how the core is to resume. Nothing here waits for the
 * core; stop_reply turns a later stop into text and keeps it for '?'. points_ records the points
 * set in the target. Arguments are parsed before the target is changed, so a malformed packet
 * changes nothing.
 */
#include "gdb/rsp_dispatcher.h"

#include <algorithm>
#include <cstdio>

#include "gdb/monitor_commands.h"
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

// A text shorter than prefix compares unequal, as substr stops at its end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "ADDR,LENGTH" with both in hex.
bool parse_range(std::string_view text, std::uint32_t& address, std::uint32_t& length) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  // Both fields go through parse_hex, so an empty one or a second comma fails the parse. address
  // may already be written by then.
  return parse_hex(text.substr(0, comma), address) && parse_hex(text.substr(comma + 1), length);
}

// A DWT comparator watches a power-of-two range of up to 32 KB, aligned
// to its length.
bool dwt_can_watch(std::uint32_t address, std::uint32_t length) {
  constexpr std::uint32_t kLongest = 32 * 1024;
  // A power of two has a single bit set, so length & (length - 1) is 0, and length - 1 masks the
  // offset within the range: length 4 accepts 0x20000004 but not 0x20000002, where 2 & 3 leaves 2.
  // Zero would pass the bit test, so it is refused by itself.
  return length != 0 && length <= kLongest && (length & (length - 1)) == 0 &&
         (address & (length - 1)) == 0;
}

// Signal 5 gives "T05thread:1;".
std::string signal_reply(int signal) {
  char text[16];
  std::snprintf(text, sizeof text, "T%02xthread:1;", static_cast<unsigned>(signal));
  return text;
}

}  // namespace

// Named packets: one row each. `feature` is what qSupported announces
// for it ("" for none), so the announcement is what is served.
const Dispatcher::NamedPacket Dispatcher::kNamedPackets[] = {
    {"qSupported", false, "", &Dispatcher::supported},
    {"qXfer:features:read:", false, "qXfer:features:read+", &Dispatcher::transfer_features},
    {"qXfer:memory-map:read::", false, "qXfer:memory-map:read+", &Dispatcher::transfer_memory_map},
    {"qXfer:", false, "", &Dispatcher::transfer_unknown},
    {"qAttached", true, "", &Dispatcher::attached},
    {"qC", true, "", &Dispatcher::current_thread},
    {"qfThreadInfo", true, "", &Dispatcher::first_thread},
    {"qsThreadInfo", true, "", &Dispatcher::more_threads},
    {"qRcmd,", false, "", &Dispatcher::monitor},
    {"vCont?", true, "vContSupported+", &Dispatcher::vcont_actions},
    {"vCont;", false, "", &Dispatcher::vcont},
    {"vFlash", false, "", &Dispatcher::flash},
    {"vKill", false, "", &Dispatcher::vkill},
    {"vRun", false, "", &Dispatcher::vrun},
    {"bs", true, "ReverseStep+", &Dispatcher::reverse_step},
    {"bc", true, "ReverseContinue+", &Dispatcher::reverse_continue},
    {"b", false, "", &Dispatcher::malformed_reverse},
};

// A first letter with a case returns from the switch, so a named packet starting with such a
// letter would not reach the table. Continue and step packets return no reply, since the stop that
// follows is their answer.
Outcome Dispatcher::handle(std::string_view p) {
  Outcome out;
  auto reply = [&](std::string_view text) { out.replies.emplace_back(text); };
  // An empty packet gets no reply at all, unlike an unknown one, which gets an empty reply.
  if (p.empty()) return out;
  switch (p[0]) {
    case '?':
      reply(last_stop_);
      return out;
    case 'g': {
      std::string all;
      // Eight digits per register in number order, the layout write_all_registers takes back.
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
      return kill();  // no reply
    case '!':
      extended_ = true;
      reply(kOk);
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
  // The first match wins, so longer prefixes must stand before shorter ones:
  // "qXfer:features:read:" before "qXfer:", and "bs" and "bc" before "b", which catches what they
  // leave, such as "bs1". The handler gets just the text after the name.
  for (const NamedPacket& named : kNamedPackets) {
    const bool match = named.exact ? p == named.name : starts_with(p, named.name);
    if (match) return (this->*named.handle)(p.substr(named.name.size()));
  }
  reply("");  // not supported
  return out;
}

// The client's own feature list is ignored. The reply starts with PacketSize in hex, then adds the
// rows that have a feature, each after a ';'.
Outcome Dispatcher::supported(std::string_view) {
  char size[24];
  std::snprintf(size, sizeof size, "PacketSize=%x", static_cast<unsigned>(kPacketSize));
  std::string features = size;
  for (const NamedPacket& named : kNamedPackets) {
    if (!named.feature.empty()) features += ";" + std::string(named.feature);
  }
  return one(features);
}

// bs and bc take no arguments; the target goes back through history.
Outcome Dispatcher::reverse_step(std::string_view) {
  Outcome out;
  out.resume = Resume::ReverseStep;
  return out;
}

Outcome Dispatcher::reverse_continue(std::string_view) {
  Outcome out;
  out.resume = Resume::ReverseContinue;
  return out;
}

Outcome Dispatcher::malformed_reverse(std::string_view) {
  return one(std::string(kMalformed));
}

Outcome Dispatcher::one(std::string text) {
  Outcome out;
  out.replies.push_back(std::move(text));
  return out;
}

Outcome Dispatcher::attached(std::string_view) {
  return one("1");  // to a core that was there before the client
}
Outcome Dispatcher::current_thread(std::string_view) {
  return one("QC1");
}
Outcome Dispatcher::first_thread(std::string_view) {
  return one("m1");
}
Outcome Dispatcher::more_threads(std::string_view) {
  return one("l");
}
Outcome Dispatcher::vcont_actions(std::string_view) {
  return one("vCont;c;C;s;S;t");
}

// Shared by k, which sends no reply, and vkill, which adds OK.
Outcome Dispatcher::kill() {
  Outcome out;
  // Under extended-remote the server outlives the run it debugs: a kill
  // is a power-on, and the next `run` starts from there.
  if (extended_) {
    target_.power_on();
  } else {
    out.resume = Resume::Kill;
  }
  return out;
}

Outcome Dispatcher::vkill(std::string_view) {
  Outcome out = kill();
  out.replies.emplace_back(kOk);
  return out;
}

// The filename is accepted but not used: "", ";" and ";app" pass, while ";app;x" has a second ';'
// and is malformed. The reply reports a trap stop, which also becomes the answer to a later '?'.
Outcome Dispatcher::vrun(std::string_view args) {
  // vRun;FILENAME[;ARGUMENT]...: the board's image has no command line.
  if (!args.empty() && (args[0] != ';' || args.find(';', 1) != std::string_view::npos)) {
    return one(std::string(kMalformed));
  }
  target_.power_on();
  return one(stop_reply({StopEvent::Kind::Signal, kSigTrap}));
}

// Stores the text in last_stop_ as well as returning it, so '?' repeats the latest stop without
// asking the target.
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
      // A write hit at 0x20000010 reads 'T', the trap signal in two digits, then
      // "watch:20000010;thread:1;". The address is a plain number, highest digit first, unlike
      // register values.
      std::snprintf(text, sizeof text, "T%02x%s:%08x;thread:1;", static_cast<unsigned>(kSigTrap),
                    what, static_cast<unsigned>(stop.address));
      last_stop_ = text;
      break;
    }
    case StopEvent::Kind::Exited: {
      char text[8];
      // The mask keeps the code to two digits: 256 becomes "W00".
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

// Ends extended mode as well, so the next client's k kills again unless it sends '!' itself.
// last_stop_ stays, so '?' still has an answer.
void Dispatcher::forget_client() {
  clear_points();
  extended_ = false;
}

void Dispatcher::clear_points() {
  // The target is told while the list still holds the points; emptying it first would leave them
  // set with no record of them.
  for (const Point& point : points_.all()) {
    target_.set_point(point.kind, point.address, point.length, false);
  }
  points_.clear();
}

// Replaces the whole set. A point the target refuses is left out, so points_ lists just what is
// set.
void Dispatcher::adopt_points(const std::vector<Point>& points) {
  clear_points();
  for (const Point& point : points) {
    if (points_.contains(point)) continue;  // set once, as by Z
    if (target_.set_point(point.kind, point.address, point.length, true)) points_.add(point);
  }
}

std::string Dispatcher::read_one_register(std::string_view args) {
  std::uint32_t number = 0;
  // Text that is not a number gives E01, a number past the last register E14. The packets below
  // split malformed from not accessible in the same way.
  if (!parse_hex(args, number)) return std::string(kMalformed);
  if (number >= kRegisterCount) return std::string(kNoAccess);
  return register_hex(target_.read_register(number));
}

std::string Dispatcher::write_one_register(std::string_view args) {
  // The number is plain hex, the value eight digits with the lowest byte first: "f=00010008"
  // writes 0x08000100 to register 15.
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
  // All values are parsed before the first is written, so a bad digit late in the packet changes
  // no register. Sixteen digits fill registers 0 and 1, and the others are not written.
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
  // A longer request is cut to kMaxRead, not refused: 0x1800 bytes make 0x3000 hex digits.
  std::vector<std::uint8_t> bytes(std::min(length, kMaxRead));
  const std::size_t got = target_.read_memory(address, bytes);
  // The target may read less than asked, and the reply then holds just those bytes. Getting none
  // is an error unless none were asked for.
  if (got == 0 && length != 0) return std::string(kNoAccess);
  return to_hex(std::span<const std::uint8_t>(bytes.data(), got));
}

std::string Dispatcher::write_memory(std::string_view args, bool binary) {
  // The first colon ends the header, so binary data may hold colons of its own.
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
  // The count must match exactly; with a shorter or longer body nothing is written.
  if (bytes.size() != length) return std::string(kMalformed);
  if (length == 0) return std::string(kOk);  // GDB's probe for X
  return target_.write_memory(address, bytes) ? std::string(kOk) : std::string(kNoAccess);
}

// Removing a point that is not listed and inserting one that is both answer OK without touching
// the target, so a repeated packet changes nothing. A new point must pass the range and count
// limits, then be accepted by the target, before it joins points_; that keeps the list and the
// target in step.
std::string Dispatcher::set_point(std::string_view p, bool insert) {
  // Z<type>,<addr>,<kind>[;conditions]
  const std::string_view body = p.substr(1, p.find(';') - 1);
  if (body.size() < 3 || body[1] != ',') return std::string(kMalformed);
  // Indexed by the type digit, so the order must stay that of the protocol. The check for 0 to 4
  // comes before the lookup.
  static constexpr PointKind kKinds[] = {PointKind::Software, PointKind::Hardware, PointKind::Write,
                                         PointKind::Read, PointKind::Access};
  const int type = body[0] - '0';
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!parse_range(body.substr(2), address, length)) return std::string(kMalformed);
  if (type < 0 || type > 4) return "";  // a type we do not know
  const Point point{kKinds[type], address, length};
  const bool watch = is_watch(point.kind);
  if (!insert) {
    if (!points_.contains(point)) return std::string(kOk);
    target_.set_point(point.kind, address, length, false);
    points_.remove(point);
    return std::string(kOk);
  }
  if (points_.contains(point)) return std::string(kOk);
  if (watch && length == 0) return std::string(kMalformed);
  if (watch && !dwt_can_watch(address, length)) return std::string(kRefused);
  if (point.kind == PointKind::Hardware && points_.hardware_breakpoints() >= kHardwareBreakpoints) {
    return std::string(kRefused);
  }
  // The three count limits are separate: hardware breakpoints, watchpoints, and then all points
  // together, software breakpoints included.
  if (watch && points_.watchpoints().size() >= kWatchpoints) return std::string(kRefused);
  if (points_.all().size() >= kMaxPoints) return std::string(kRefused);
  if (!target_.set_point(point.kind, address, length, true)) return std::string(kRefused);
  points_.add(point);
  return std::string(kOk);
}

Outcome Dispatcher::transfer_features(std::string_view args) {
  // target.xml:OFFSET,LENGTH
  constexpr std::string_view kAnnex = "target.xml:";
  if (!starts_with(args, kAnnex)) return one("E00");  // no such annex
  return one(part_of(target_xml(), args.substr(kAnnex.size())));
}

Outcome Dispatcher::transfer_memory_map(std::string_view args) {
  return one(part_of(memory_map_xml(), args));
}

Outcome Dispatcher::transfer_unknown(std::string_view) {
  return one("");
}

// Serves a document in pieces: 'm' means more follows, 'l' marks the last. For 100 bytes, "0,40"
// gives 'm' and 64 bytes, and "40,40" gives 'l' and the remaining 36. An offset at or past the end
// gives a bare 'l', which also keeps substr from throwing.
std::string Dispatcher::part_of(std::string_view document, std::string_view range) {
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

Outcome Dispatcher::flash(std::string_view rest) {
  return one(flash_command(rest));
}

// The table row cuts off "vFlash", so it is put back here to compare whole names. Both prefixes
// below are 12 characters long, hence substr(12).
std::string Dispatcher::flash_command(std::string_view rest) {
  const std::string packet = "vFlash" + std::string(rest);
  const std::string_view p = packet;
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
    // The data is binary and comes without a length; whatever follows the first colon is written.
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    return target_.write_flash(address, bytes) ? std::string(kOk) : std::string(kNoAccess);
  }
  return "";
}

// The command arrives as hex. Its output goes first, as an 'O' packet in hex, and then OK or E01
// closes the exchange; without output there is just the closing reply.
Outcome Dispatcher::monitor(std::string_view hex_command) {
  Outcome out;
  std::vector<std::uint8_t> bytes;
  if (!from_hex(hex_command, bytes)) {
    out.replies.emplace_back(kMalformed);
    return out;
  }
  const MonitorResult result = run_monitor(
      target_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!result.text.empty()) {
    std::string text("O");
    text += to_hex(result.text);
    out.replies.push_back(std::move(text));
  }
  // gdb shows an error reply as "Protocol error with Rcmd", after the text.
  out.replies.emplace_back(result.failed ? std::string(kMalformed) : std::string(kOk));
  if (result.next == MonitorResult::Next::Continue) {
    // The core runs on; gdb, told OK, waits for no stop.
    out.resume = Resume::Continue;
    out.report_stop = false;
  } else if (result.next == MonitorResult::Next::Kill) {
    out.resume = Resume::Kill;
  }
  return out;
}

// Actions after the first are not read, nor is the signal number after C or S.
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
      // Answers at once with signal 0, "T00thread:1;", which also becomes the last stop.
      out.replies.push_back(stop_reply({StopEvent::Kind::Signal, 0}));
      break;
    default:
      out.replies.emplace_back(kMalformed);
      break;
  }
  return out;
}

}  // namespace gdb
