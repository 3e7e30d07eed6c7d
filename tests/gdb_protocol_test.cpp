// The GDB server's codec and dispatcher against a fake target: raw bytes
// to packets, packets to replies, every bad input answered, none fatal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gdb/rsp_codec.h"
#include "gdb/rsp_dispatcher.h"

namespace {

using gdb::Incoming;

// 256 bytes of memory at 0x20000000; registers hold 0x100 + their number.
class FakeTarget : public gdb::Target {
 public:
  // No bounds check here: the dispatcher has to refuse a number past the array before it calls, as
  // the p17 row below (hex, so register 23) expects with E14.
  std::uint32_t read_register(unsigned n) override { return registers[n]; }
  void write_register(unsigned n, std::uint32_t v) override { registers[n] = v; }
  // Returns how many bytes it could read, stopping at the first address outside the memory. Four
  // bytes asked for at 0x200000fe give 2, and the dispatcher answers with just those, "0000".
  std::size_t read_memory(std::uint32_t address, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size() && inside(address + static_cast<std::uint32_t>(done))) {
      out[done] = memory[address + done - kBase];
      ++done;
    }
    return done;
  }
  // All or nothing, unlike the read: both the first and the last byte must lie inside before
  // anything is copied. An empty write at kBase would be refused here, its last byte working out
  // as 0x1fffffff, so the OK expected for "X20000000,0:" has to come from the dispatcher.
  bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) override {
    if (!inside(address) || !inside(address + static_cast<std::uint32_t>(bytes.size()) - 1)) {
      return false;
    }
    std::memcpy(memory + (address - kBase), bytes.data(), bytes.size());
    return true;
  }
  // Keeps only a net count and accepts any length or alignment, so an E0e for anything but 0xBAD
  // is the dispatcher's own doing. A duplicate passed on to the target would show as a count one
  // too high.
  bool set_point(gdb::PointKind, std::uint32_t address, std::uint32_t, bool insert) override {
    if (address == 0xBAD) return false;
    points += insert ? 1 : -1;
    return true;
  }
  bool erase_flash(std::uint32_t, std::uint32_t) override { return true; }
  bool write_flash(std::uint32_t, std::span<const std::uint8_t> bytes) override {
    flashed += bytes.size();
    return true;
  }
  void flash_done() override {}
  // Resets and power-ons are counted apart, so that a test can tell which of the two a packet
  // caused.
  void reset_core() override { ++resets; }
  void power_on() override { ++power_ons; }
  double elapsed_microseconds() const override { return 1.5; }
  std::uint64_t core_cycles() const override { return 108; }

  static constexpr std::uint32_t kBase = 0x20000000;
  // One unsigned comparison checks both ends: an address below kBase wraps to a huge number.
  // 0x10000000 - 0x20000000 is 0xf0000000, which is not below 256.
  static bool inside(std::uint32_t a) { return a - kBase < 256; }
  std::uint32_t registers[gdb::kRegisterCount];
  std::uint8_t memory[256] = {};
  int points = 0;
  std::size_t flashed = 0;
  int resets = 0;
  int power_ons = 0;
  // Each register gets a value of its own, so a reply also shows which one was read: pc, number
  // 15, reads 0x10f.
  FakeTarget() {
    for (unsigned n = 0; n < gdb::kRegisterCount; ++n) registers[n] = 0x100 + n;
    memory[0] = 0x12;
    memory[1] = 0x34;
  }
};

// Each row gets a fresh decoder. The kinds of event must match in number and order; the payload is
// compared for the first packet only, and not at all where the row leaves it empty.
TEST(GdbCodec, FramesChecksumsEscapesAndRepeats) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<Incoming::Kind> kinds;
    std::string first_payload;
  };
  using K = Incoming::Kind;
  // A raw body framed with its right checksum.
  const auto framed = [](const std::string& body) {
    // The checksum is the sum of the body's bytes modulo 256, taken over the body as sent, with
    // escapes and run lengths still in it. "g" is 0x67 and becomes "$g#67".
    unsigned sum = 0;
    for (const char c : body) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + body + tail;
  };
  // An escaped byte is sent XORed with 0x20, so } and 0x03 decode to # (0x23), and that 0x03 is no
  // interrupt. A run length is a character less 29: the space after * is 32, for three more zeros
  // after the first. A packet cut off by a new $ leaves no event.
  const Row rows[] = {
      {"plain", framed("g"), {K::Packet}, "g"},
      {"acks and garbage between", "+junk-" + framed("?"), {K::Ack, K::Nak, K::Packet}, "?"},
      {"bad checksum", "$g#00", {K::BadChecksum}, ""},
      {"non-hex checksum", "$g#zz", {K::BadChecksum}, ""},
      {"escape", framed("X}\x03"), {K::Packet}, "X#"},
      {"run length", framed("0* "), {K::Packet}, "0000"},
      {"interrupt", std::string(1, '\x03'), {K::Interrupt}, ""},
      {"a start inside a packet begins again", "$qC" + framed("m0,4"), {K::Packet}, "m0,4"},
  };
  for (const Row& row : rows) {
    gdb::PacketDecoder decoder(64);
    std::vector<Incoming> events;
    // Byte by byte, as a slow socket delivers them.
    for (const char c : row.bytes) decoder.feed(std::string_view(&c, 1), events);
    ASSERT_EQ(events.size(), row.kinds.size()) << row.name;
    for (std::size_t i = 0; i < events.size(); ++i)
      EXPECT_EQ(events[i].kind, row.kinds[i]) << row.name;
    if (!row.first_payload.empty()) {
      // Acks and naks may come before the packet, so it is looked up by kind and not by position.
      const auto packet = std::find_if(events.begin(), events.end(),
                                       [](const Incoming& e) { return e.kind == K::Packet; });
      ASSERT_NE(packet, events.end()) << row.name;
      EXPECT_EQ(packet->payload, row.first_payload) << row.name;
    }
  }
  // The 11 characters of the payload exceed this decoder's limit of 4. That must give a single
  // Overlong event, with no packet beside it.
  gdb::PacketDecoder small(4);
  std::vector<Incoming> events;
  const std::string big = "m20000000,4";
  small.feed(gdb::encode_packet(big), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, K::Overlong);
  // What we send decodes back to itself, special characters included.
  gdb::PacketDecoder back(64);
  // feed appends to the vector, so the events of the decoder before must go first.
  events.clear();
  back.feed(gdb::encode_packet("a$b#c}d*e"), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "a$b#c}d*e");
}

// The rows share one dispatcher and one target and depend on their order: later rows read back
// what earlier ones wrote, and "!" changes what kill and run mean after it. Insert or move a row
// with that in mind, and with the counts checked after the loop.
TEST(GdbDispatcher, AnswersEachPacketAsTheProtocolSays) {
  struct Row {
    std::string packet;
    std::vector<std::string> replies;
    gdb::Resume resume = gdb::Resume::None;
    // Compared only for rows that resume. It is false where a monitor command sets the core
    // running: the client already has its OK and waits for no stop reply.
    bool reports_stop = true;
  };
  using R = gdb::Resume;
  const auto monitor = [](const std::string& command) { return "qRcmd," + gdb::to_hex(command); };
  // Console output travels as O and the text in hex, ahead of the reply that ends the command.
  const auto text = [](const std::string& line) { return "O" + gdb::to_hex(line); };
  const std::string help_prefix = "O" + gdb::to_hex("monitor reset halt").substr(0, 8);
  // Register values are in target byte order: 0x10f reads as "0f010000", and "P1=78563412" stores
  // 0x12345678. E01 answers a malformed packet or a failed monitor command, E14 a register or
  // address that is not there, E0e a refused point.
  const Row rows[] = {
      {"qSupported:multiprocess+;swbreak+",
       {"PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;vContSupported+;"
        "ReverseStep+;ReverseContinue+"}},
      {"?", {"S05"}},
      {"p0f", {"0f010000"}},
      {"p17", {"E14"}},
      {"pzz", {"E01"}},
      {"P1=78563412", {"OK"}},
      {"p1", {"78563412"}},
      {"P1=123", {"E01"}},
      {"m20000000,2", {"1234"}},
      {"m200000fe,4", {"0000"}},  // what there is, up to the end
      {"m10000000,4", {"E14"}},
      {"m20000000", {"E01"}},
      {"M20000004,2:abcd", {"OK"}},
      {"m20000004,2", {"abcd"}},
      {"M20000004,2:abc", {"E01"}},
      {"M30000000,1:00", {"E14"}},
      {"X20000000,0:", {"OK"}},
      {"X20000008,1:x", {"OK"}},
      {"m20000008,1", {"78"}},
      {"X20000000", {"E01"}},
      {"Z0,8000100,2", {"OK"}},
      {"Z0,8000100,2", {"OK"}},  // already there
      {"Z2,20000000,4", {"OK"}},
      {"Z0,bad,2", {"E0e"}},
      {"Z0,8000100", {"E01"}},
      {"Z9,8000100,2", {""}},
      {"Zx", {"E01"}},
      {"z0,8000100,2", {"OK"}},
      {"qAttached", {"1"}},
      {"qXfer:features:read:target.xml:0,a", {"m<?xml vers"}},
      {"qXfer:features:read:other.xml:0,10", {"E00"}},
      {"qXfer:memory-map:read::0,5", {"m<?xml"}},
      {"qXfer:memory-map:read::100000,5", {"l"}},
      {"vCont?", {"vCont;c;C;s;S;t"}},
      {"vCont;c", {}, R::Continue},
      {"vCont;s:1;c", {}, R::Step},
      {"vCont;x", {"E01"}},
      {"c", {}, R::Continue},
      {"s", {}, R::Step},
      {"bs", {}, R::ReverseStep},
      {"bc", {}, R::ReverseContinue},
      {"bx", {"E01"}},
      {"bs1", {"E01"}},
      {"b", {"E01"}},
      {"vFlashErase:08000000,800", {"OK"}},
      {"vFlashWrite:08000000:ab", {"OK"}},
      {"vFlashDone", {"OK"}},
      {"qRcmd," + gdb::to_hex("time"),
       {"O" + gdb::to_hex("virtual time 1.500 us, 108 core cycles\n"), "OK"}},
      {"qRcmd," + gdb::to_hex("reset halt"),
       {"O" + gdb::to_hex("system reset, halted at the reset vector\n"), "OK"}},
      {"qRcmd," + gdb::to_hex("reset"),
       {"O" + gdb::to_hex("system reset, running\n"), "OK"},
       R::Continue,
       false},
      {monitor("reset halt now"), {text("usage: monitor reset [halt|run]\n"), "E01"}},
      {monitor("frobnicate"),
       {text("unknown monitor command 'frobnicate'; monitor help lists them\n"), "E01"}},
      {monitor("halt"), {text("target halted\n"), "OK"}},
      {monitor("resume"), {text("core running\n"), "OK"}, R::Continue, false},
      {monitor("reg pc"), {text("pc (/32): 0x0000010f\n"), "OK"}},
      {monitor("reg r1 0x20"), {text("r1 (/32): 0x00000020\n"), "OK"}},
      {monitor("reg r99"), {text("no register 'r99'\n"), "E01"}},
      {monitor("mww 0x20000010 0x11223344 2"), {"OK"}},
      {monitor("mdw 0x20000010 3"), {text("0x20000010: 11223344 11223344 00000000\n"), "OK"}},
      {monitor("mdw 0x10000000"), {text("nothing answers at 0x10000000\n"), "E01"}},
      {monitor("mdw 0x20000011"),
       {text("usage: monitor mdw ADDRESS [COUNT] (ADDRESS word-aligned, COUNT 1-4096)\n"), "E01"}},
      {monitor("mww 0x20000010"),
       {text("usage: monitor mww ADDRESS VALUE [COUNT] (ADDRESS word-aligned, COUNT 1-4096)\n"),
        "E01"}},
      {monitor("shutdown"), {text("shutdown command invoked: the run ends\n"), "OK"}, R::Kill},
      {monitor("history"), {text("this target keeps no history\n"), "OK"}},
      {"qRcmd,zz", {"E01"}},
      {"vMustReplyEmpty", {""}},
      // Watchpoints as the DWT takes them: a power of two up to 32 KB,
      // aligned to it.
      {"Z2,20000002,4", {"E0e"}},
      {"Z2,20000000,3", {"E0e"}},
      {"Z2,20000000,10000", {"E0e"}},
      {"D", {"OK"}, R::Detach},
      // Under target remote, kill ends the run; vRun has nothing to restart.
      {"vKill;1", {"OK"}, R::Kill},
      {"k", {}, R::Kill},
      // Under extended-remote, kill and run are a power-on and the server
      // stays.
      {"!", {"OK"}},
      {"vKill;1", {"OK"}},
      {"k", {}},
      {"vRun;", {"T05thread:1;"}},
      {"vRun;" + gdb::to_hex("VELTOR.elf"), {"T05thread:1;"}},
      {"vRun;;" + gdb::to_hex("-x"), {"E01"}},
  };
  FakeTarget target;
  gdb::Dispatcher dispatcher(target);
  for (const Row& row : rows) {
    const gdb::Outcome out = dispatcher.handle(row.packet);
    EXPECT_EQ(out.replies, row.replies) << row.packet;
    EXPECT_EQ(out.resume, row.resume) << row.packet;
    if (out.resume != R::None) {
      EXPECT_EQ(out.report_stop, row.reports_stop) << row.packet;
    }
  }
  // The four are vKill, k and the two accepted vRun packets after "!". The kills before it end the
  // run instead, and the vRun with an argument is refused before any power-on.
  EXPECT_EQ(target.power_ons, 4);
  EXPECT_EQ(target.flashed, 2u);  // binary data: the bytes "ab"
  // From "reset halt" and "reset"; the malformed "reset halt now" must not reach the target.
  EXPECT_EQ(target.resets, 2);
  // The watchpoint was left set; a lost client clears it.
  EXPECT_EQ(target.points, 1);
  // Neither the detach nor the power-ons above removed the watchpoint. Forgetting the client does,
  // and it also ends the extended mode, in which k resumed nothing.
  dispatcher.forget_client();
  EXPECT_EQ(target.points, 0);
  // The next client starts under target remote.
  EXPECT_EQ(dispatcher.handle("k").resume, R::Kill);
}

TEST(GdbDispatcher, MonitorHelpListsEveryCommand) {
  FakeTarget target;
  gdb::Dispatcher dispatcher(target);
  const gdb::Outcome out = dispatcher.handle("qRcmd," + gdb::to_hex("help"));
  ASSERT_EQ(out.replies.size(), 2u);
  EXPECT_EQ(out.replies[1], "OK");
  std::vector<std::uint8_t> bytes;
  // The leading O is not part of the hex and would make the decoding fail.
  ASSERT_TRUE(gdb::from_hex(out.replies[0].substr(1), bytes));
  const std::string help(bytes.begin(), bytes.end());
  // Found as substrings, so the wording around them is free to change. The list is written out by
  // hand: a new command is checked only once it is added here.
  for (const char* command : {"monitor reset [halt|run]", "monitor halt", "monitor resume",
                              "monitor time", "monitor reg [NAME [VALUE]]", "monitor mdw ADDRESS",
                              "monitor mww ADDRESS VALUE", "monitor shutdown", "monitor help"}) {
    EXPECT_NE(help.find(command), std::string::npos) << command << " in\n" << help;
  }
}

TEST(GdbDispatcher, KeepsToTheDebugUnitsLimitsAndNamesTheStop) {
  FakeTarget target;
  gdb::Dispatcher dispatcher(target);
  // Only for packets that have a reply: at(0) throws on an empty list, as "c" or "k" would give.
  const auto send = [&](const std::string& p) { return dispatcher.handle(p).replies.at(0); };
  const auto at = [](const char* type, unsigned address, unsigned length) {
    char text[32];
    std::snprintf(text, sizeof text, "%s,%x,%x", type, address, length);
    return std::string(text);
  };
  // The fake target would take a seventh too, so the E0e that follows shows that the dispatcher
  // counts them itself.
  for (unsigned n = 0; n < 6; ++n) EXPECT_EQ(send(at("Z1", 0x8000100 + 2 * n, 2)), "OK");
  EXPECT_EQ(send("Z1,8000200,2"), "E0e");
  EXPECT_EQ(send("Z0,8000200,2"), "OK");  // software ones have no limit
  // Write watchpoints fill all four places, and the read watchpoint after them is refused: the
  // kinds share one limit.
  for (unsigned n = 0; n < 4; ++n) EXPECT_EQ(send(at("Z2", 0x20000000 + 4 * n, 4)), "OK");
  EXPECT_EQ(send("Z3,20000040,4"), "E0e");
  EXPECT_EQ(send("g").size(), gdb::kRegisterCount * 8u);
  // Eight hex digits for each of 17 registers, fewer than the target has. Registers 0 to 16 become
  // zero and those after keep their values, so 17 still holds 0x111.
  EXPECT_EQ(send("G" + std::string(8 * 17, '0')), "OK");
  EXPECT_EQ(target.registers[16], 0u);
  EXPECT_EQ(target.registers[17], 0x111u);
  EXPECT_EQ(send("G123"), "E01");

  using K = gdb::StopEvent::Kind;
  // The stop reply is also remembered: the "?" after it must give the same text again, watched
  // address included.
  EXPECT_EQ(dispatcher.stop_reply({K::Watch, 5, gdb::PointKind::Write, 0x20000010}),
            "T05watch:20000010;thread:1;");
  EXPECT_EQ(send("?"), "T05watch:20000010;thread:1;");
  EXPECT_EQ(dispatcher.stop_reply({K::Signal, gdb::kSigInt}), "T02thread:1;");
  EXPECT_EQ(dispatcher.stop_reply({K::Exited, 0}), "W00");
  // The signal number is written in hex: SIGSEGV is 11, hence 0b.
  EXPECT_EQ(dispatcher.stop_reply({K::Killed, gdb::kSigSegv}), "X0b");
  gdb::StopEvent begin{K::Signal, gdb::kSigTrap};
  // Tells gdb that going backwards has reached the start of the recorded history, so the stop is
  // not taken for an ordinary trap.
  begin.history_begin = true;
  EXPECT_EQ(dispatcher.stop_reply(begin), "T05thread:1;replaylog:begin;");
}

}  // namespace
