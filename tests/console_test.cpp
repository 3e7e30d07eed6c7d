// The serial console on USART1, on the trace: framing from the argument,
// the two transmit disciplines, the writers' bytes and the blocking reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/firmware_api.h"
#include "support/service_run.h"

using board::Ticks;
using veltor_test::find_mark;
using veltor_test::mark;
using veltor_test::marked_value;
using veltor_test::run_services;

namespace {

constexpr Ticks kUs = board::kTicksPerMicrosecond;
constexpr Ticks kBit115200 = 625;  // 72 MHz / 115200, one tick per PCLK2 cycle

// The console set up at 115200 as main does, then `body`, then time for
// whatever waits in the port to leave the line.
board::RunOutcome run_console(const std::function<void()>& body,
                              const std::function<void(board::Board&)>& setup = {}) {
  return run_services(
      [&] {
        USART_Configuration(115200);
        body();
        delay_ms(2);
      },
      setup);
}

void expect_normal_end(const board::RunOutcome& run) {
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_FALSE(run.powered_off) << "a wait never ended";
}

// Sends `text` one character at a time with `put`, marking "returned" after
// each call; checks that the run ended normally with one frame a character.
board::RunOutcome send_marked(const std::string& text, void (*put)(char)) {
  board::RunOutcome run = run_console([&] {
    for (char c : text) {
      put(c);
      mark("returned");
    }
  });
  EXPECT_TRUE(run.error.empty()) << run.error;
  EXPECT_FALSE(run.powered_off) << "a wait never ended";
  EXPECT_EQ(run.trace.serial_text(), text);
  EXPECT_EQ(run.trace.uart.size(), text.size());
  EXPECT_EQ(run.trace.marks_named("returned").size(), text.size());
  return run;
}

// 1 start bit, 8 data bits, 1 stop bit: ten bit times of BRR PCLK2 cycles.
TEST(Console, FramingFollowsTheRateArgument) {
  struct Row {
    std::uint32_t baud;
    std::int64_t brr;
  };
  const std::vector<Row> rows = {
      {115200, 625}, {9600, 7500}, {57600, 1250}, {19200, 3750}, {921600, 78},
  };
  for (const Row& row : rows) {
    const std::string name = "USART_Configuration(" + std::to_string(row.baud) + ")";
    const board::RunOutcome run = run_services([&] {
      USART_Configuration(row.baud);
      mark("brr", static_cast<std::uint32_t>(USART1->BRR));
      mark("cr1", static_cast<std::uint32_t>(USART1->CR1));
      mark("cr2", static_cast<std::uint32_t>(USART1->CR2));
      mark("cr3", static_cast<std::uint32_t>(USART1->CR3));
      veltor_fputc('U', stdout);
    });
    ASSERT_TRUE(run.error.empty()) << name << ": " << run.error;
    EXPECT_EQ(marked_value(run.trace, "brr"), row.brr) << name;
    EXPECT_EQ(marked_value(run.trace, "cr1"), 0x200C) << name << ": UE, TE, RE; 8 bits, no parity";
    EXPECT_EQ(marked_value(run.trace, "cr2"), 0) << name << ": 1 stop bit";
    EXPECT_EQ(marked_value(run.trace, "cr3"), 0) << name << ": no flow control";
    ASSERT_EQ(run.trace.uart.size(), 1u) << name;
    const board::UartFrame& frame = run.trace.uart[0];
    EXPECT_TRUE(frame.on_line) << name;
    EXPECT_EQ(frame.data, 'U') << name;
    EXPECT_EQ(frame.data_bits, 8) << name;
    EXPECT_EQ(frame.bit_ticks, static_cast<Ticks>(row.brr)) << name;
    EXPECT_EQ(frame.end - frame.start, 10 * static_cast<Ticks>(row.brr)) << name;
  }
}

TEST(Console, AFrameAt115200LastsTenBitTimes) {
  const board::RunOutcome run = run_console([] { veltor_fputc('A', stdout); });
  expect_normal_end(run);
  ASSERT_EQ(run.trace.uart.size(), 1u);
  EXPECT_EQ(run.trace.uart[0].end - run.trace.uart[0].start, 10 * kBit115200);
  EXPECT_NEAR(board::gap_us(run.trace.uart[0].start, run.trace.uart[0].end), 86.8, 0.05);
}

// The state fputc's first wait relies on: TXE and TC set from reset.
TEST(Console, ThePortResetsWithTransmissionComplete) {
  const board::RunOutcome run = run_services([] {
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_USART1, ENABLE);
    mark("sr", static_cast<std::uint32_t>(USART1->SR));
  });
  expect_normal_end(run);
  EXPECT_EQ(marked_value(run.trace, "sr"), 0x00C0);
}

// fputc waits for TC before writing: frames never overlap and a short idle
// gap separates them; it returns while its own frame is still on the line.
TEST(Console, FputcWaitsForTheLineBeforeEachCharacter) {
  const std::string text = "hello";
  const board::RunOutcome run = send_marked(text, [](char c) { veltor_fputc(c, stdout); });
  const auto& frames = run.trace.uart;
  const auto returned = run.trace.marks_named("returned");
  ASSERT_EQ(returned.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_LT(returned[i].time, frames[i].end) << "fputc #" << i << " waited after writing";
    if (i == 0) continue;
    const Ticks gap = frames[i].start - frames[i - 1].end;
    EXPECT_GE(frames[i].start, frames[i - 1].end) << "frame " << i << " overlaps";
    EXPECT_GT(gap, 0u) << "frame " << i << " follows with no idle gap";
    EXPECT_LT(gap, 2 * kUs) << "frame " << i;
  }
}

// Uart1_PutChar writes at once and waits for TXE after: the second byte
// waits in the data register, so the frames follow back to back.
TEST(Console, PutCharFramesFollowBackToBack) {
  const std::string text = "ABCD";
  const board::RunOutcome run =
      send_marked(text, [](char c) { Uart1_PutChar(static_cast<u32>(c)); });
  const auto& frames = run.trace.uart;
  const auto returned = run.trace.marks_named("returned");
  ASSERT_EQ(returned.size(), frames.size());
  // The first byte moves to the shift register at once; each later call
  // returns once the one before it has left and its own byte moved on.
  EXPECT_LT(returned[0].time, frames[0].start + kUs);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].start, frames[i - 1].end) << "frame " << i;
    EXPECT_GE(returned[i].time, frames[i - 1].end) << "call " << i;
    EXPECT_LT(returned[i].time, frames[i - 1].end + kUs) << "call " << i;
  }
}

// fputc right after the direct writer waits until that byte has left the
// line; nothing written is overwritten.
TEST(Console, FputcAfterPutCharWaitsForTheLine) {
  struct Row {
    const char* name;
    std::function<void()> before;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"after put_hex", [] { put_hex(0x3A); }, "3A\n"},
      {"after fputc and Uart1_PutChar",
       [] {
         veltor_fputc('x', stdout);
         Uart1_PutChar('A');
       },
       "xA\n"},
      {"after two Uart1_PutChar",
       [] {
         Uart1_PutChar('A');
         Uart1_PutChar('B');
       },
       "AB\n"},
  };
  for (const Row& row : rows) {
    const board::RunOutcome run = run_console([&] {
      row.before();
      veltor_fputc('\n', stdout);
      mark("returned");
    });
    ASSERT_TRUE(run.error.empty()) << row.name << ": " << run.error;
    EXPECT_EQ(run.trace.serial_text(), row.expected) << row.name;
    const auto& frames = run.trace.uart;
    ASSERT_EQ(frames.size(), row.expected.size()) << row.name;
    const board::UartFrame& previous = frames[frames.size() - 2];
    EXPECT_GE(find_mark(run.trace, "returned").time, previous.end)
        << row.name << ": fputc wrote before the previous byte left the line";
    EXPECT_GT(frames.back().start, previous.end) << row.name;
  }
}

// TC clears only when an SR read is followed by a DR write. Uart1_PutChar
// writes DR without reading SR first, so when its write is the first since
// reset (or the first after an fputc whose frame has ended), TC stays set
// from before: the next fputc sees it and writes at once. Its byte waits in
// the data register, which TXE shows empty, and follows back to back;
// nothing is overwritten or lost.
TEST(Console, ALonePutCharOnAnIdleLineLeavesTcSet) {
  struct Row {
    const char* name;
    std::function<void()> before;
  };
  const std::vector<Row> rows = {
      {"first write after reset", [] { Uart1_PutChar('A'); }},
      {"after an fputc that has left the line",
       [] {
         veltor_fputc('x', stdout);
         delay_us(200);
         Uart1_PutChar('A');
       }},
  };
  for (const Row& row : rows) {
    const board::RunOutcome run = run_console([&] {
      row.before();
      mark("sr", static_cast<std::uint32_t>(USART1->SR));
      veltor_fputc('\n', stdout);
    });
    ASSERT_TRUE(run.error.empty()) << row.name << ": " << run.error;
    EXPECT_EQ(marked_value(run.trace, "sr") & 0xC0, 0xC0) << row.name << ": TXE and TC";
    const auto& frames = run.trace.uart;
    ASSERT_GE(frames.size(), 2u) << row.name;
    EXPECT_EQ(run.trace.serial_text().substr(frames.size() - 2), "A\n") << row.name;
    EXPECT_EQ(frames.back().start, frames[frames.size() - 2].end) << row.name;
  }
}

TEST(Console, FputcReturnsItsArgumentAndTheLineCarriesTheLowByte) {
  struct Row {
    int ch;
    std::uint8_t on_line;
  };
  const std::vector<Row> rows = {
      {0x141, 0x41}, {0x41, 0x41}, {0x0A, 0x0A}, {0x100, 0x00}, {0x1FF, 0xFF}, {-1, 0xFF},
  };
  const board::RunOutcome run = run_console([&] {
    for (const Row& r : rows) mark("result", veltor_fputc(r.ch, stdout));
  });
  expect_normal_end(run);
  const auto results = run.trace.marks_named("result");
  const auto bytes = run.trace.serial_bytes();
  ASSERT_EQ(bytes.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string name = "fputc(" + std::to_string(rows[i].ch) + ")";
    EXPECT_EQ(results[i].value, rows[i].ch) << name;
    EXPECT_EQ(bytes[i], rows[i].on_line) << name;
  }
}

TEST(Console, PutHexSendsTwoUpperCaseDigitsHighNibbleFirst) {
  struct Row {
    std::uint8_t value;
    const char* digits;
  };
  const std::vector<Row> rows = {
      {0x3A, "3A"}, {0x0F, "0F"}, {0x00, "00"}, {0xFF, "FF"}, {0xA0, "A0"}, {0x9B, "9B"},
  };
  const board::RunOutcome run = run_console([&] {
    for (const Row& r : rows) put_hex(r.value);
  });
  expect_normal_end(run);
  const std::string text = run.trace.serial_text();
  ASSERT_EQ(text.size(), 2 * rows.size()) << text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(text.substr(2 * i, 2), rows[i].digits) << "put_hex(" << int{rows[i].value} << ")";
  }
}

// The distance line's format: the line feed leaves as one 0x0A, last, with
// no carriage return anywhere.
TEST(Console, PrintfEndsALineWithASingleLineFeed) {
  const board::RunOutcome run = run_console([] { veltor_printf("%d,%d\n", -12, 345); });
  expect_normal_end(run);
  const std::vector<std::uint8_t> bytes = run.trace.serial_bytes();
  EXPECT_EQ(run.trace.serial_text(), "-12,345\n");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), 0x0A);
  for (std::uint8_t b : bytes) EXPECT_NE(b, 0x0D);
}

// fgetc returns each received frame's 8 data bits, not before it arrived.
TEST(Console, FgetcReturnsEachReceivedByteOnceItHasArrived) {
  struct Row {
    std::uint8_t byte;
    double at_ms;
  };
  const std::vector<Row> rows = {{0x00, 3.0}, {0x41, 4.5}, {0xFF, 9.0}, {0x80, 9.5}};
  const board::RunOutcome run = run_console(
      [&] {
        for (std::size_t i = 0; i < rows.size(); ++i) mark("got", veltor_fgetc(stdin));
      },
      [&](board::Board& b) {
        for (const Row& r : rows) b.usart1().receive(r.byte, board::from_seconds(r.at_ms / 1000));
      });
  expect_normal_end(run);
  const auto got = run.trace.marks_named("got");
  ASSERT_EQ(got.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string name = "byte " + std::to_string(i);
    EXPECT_EQ(got[i].value, rows[i].byte) << name;
    const Ticks arrived = board::from_seconds(rows[i].at_ms / 1000);
    EXPECT_GE(got[i].time, arrived) << name << " returned before it arrived";
    EXPECT_LT(got[i].time, arrived + kUs) << name;
  }
}

TEST(Console, FgetcWaitsAsLongAsNoFrameArrives) {
  const board::RunOutcome run = run_services(
      [] {
        USART_Configuration(115200);
        mark("got", veltor_fgetc(stdin));
      },
      {}, veltor_test::service_config(0.5));
  EXPECT_TRUE(run.powered_off) << run.error;
  EXPECT_TRUE(run.trace.marks_named("got").empty());
}

}  // namespace

// Reading the status register a few times without looping on it (the board
// cannot tell) must not move time on: an idle port has no next change, and
// skipping to it would end the run.
TEST(Console, ReadingTheStatusAFewTimesDoesNotSkipTime) {
  const board::RunOutcome run = run_console([] {
    mark("start");
    for (int i = 0; i < 3; ++i) mark("sr", static_cast<std::uint32_t>(USART1->SR));
    mark("end");
  });
  expect_normal_end(run);
  EXPECT_LT(find_mark(run.trace, "end").time - find_mark(run.trace, "start").time, kUs);
  for (const board::Mark& m : run.trace.marks_named("sr")) EXPECT_EQ(m.value, 0xC0);
}
