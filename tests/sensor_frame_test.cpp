// Frame capture and pixel statistics: both captures against the sensor
// model (spans, waits, the reset at the end of read_pixel only, the sensor
// left without its image; the burst capture on both back-ends), the
// frame-dump bytes and the start check against scripted pixel bytes, the
// average pixel and the frame period.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "board/scripted_spi_device.h"
#include "support/backend.h"
#include "support/firmware_api.h"
#include "support/sensor_rig.h"
#include "support/service_run.h"

void Read_Data_burst(void);
void VELTOR_GPIO_Configuration(void);
void read_pixel(void);
void read_pixel_burst(void);
float read_average_pixel(void);
u16 read_zhenlv(void);

using namespace board;
using veltor_test::Backend;
using veltor_test::hex;
using veltor_test::Program;
using veltor_test::SensorRig;

namespace {

constexpr int kPixels = 900;

std::vector<std::uint8_t> pattern_dump() {
  PatternPixels pattern;
  std::vector<std::uint8_t> dump;
  for (int r = 0; r < PixelSource::kSide; ++r) {
    for (int c = 0; c < PixelSource::kSide; ++c) {
      dump.push_back(static_cast<std::uint8_t>((pattern.pixel(r, c, 0) & 0x3F) << 2));
    }
  }
  return dump;
}

// The index of the first span whose bytes are `mosi`.
std::size_t find_span(const std::vector<CsSpan>& spans, const std::vector<std::uint8_t>& mosi) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].mosi() == mosi) return i;
  }
  return spans.size();
}

TEST(SensorFrame, PixelByPixelCaptureEndsWithAResetAndNoDownload) {
  SensorRig rig;
  rig.motion.counts(40, 40);  // seen only while the sensor tracks
  const RunOutcome run = rig.run_driver([] {
    veltor_test::power_up_sensor();
    read_pixel();
    delay_ms(10);
    Read_Data_burst();
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  const RecordedTrace& t = run.trace;
  EXPECT_TRUE(t.violations.empty())
      << t.violations.front().rule << ": " << t.violations.front().detail;

  const std::vector<CsSpan> spans = t.cs_spans();
  const std::size_t start = find_span(spans, {0x93, 0x83});
  ASSERT_LT(start + kPixels + 1, spans.size());
  EXPECT_GE(gap_us(spans[start].end, spans[start + 1].begin), 1061.0);
  for (std::size_t i = start + 1; i <= start + kPixels; ++i) {
    ASSERT_EQ(hex(spans[i].mosi()), "13 FF") << "span " << i;
    ASSERT_GE(veltor_test::byte_gap_us(spans[i], 0, 1), 75.0) << "span " << i;
  }
  // The sensor flags the frame's first pixel: no message, 900 dump bytes.
  EXPECT_EQ(spans[start + 1].bytes[1].miso & 0x40, 0x40);
  EXPECT_EQ(hex(t.serial_bytes()), hex(pattern_dump()));

  // Reset pulse after the last pixel; then only the poll, no download.
  const std::vector<PinChange> pc7 = t.changes_of('C', 7);
  ASSERT_EQ(pc7.size(), 4u);
  EXPECT_TRUE(pc7[2].level);
  EXPECT_GE(pc7[2].time, spans[start + kPixels].end);
  EXPECT_GE(gap_us(pc7[2].time, pc7[3].time), 5000.0);
  ASSERT_EQ(spans.size(), start + kPixels + 2);
  EXPECT_EQ(hex(spans.back().mosi()), "50 FF FF FF");
  // The reset sensor has no image: the poll reports nothing, prints nothing.
  EXPECT_EQ(hex(spans.back().miso()), "00 00 00 00");
  EXPECT_NE(veltor_test::find_mark(t, "sensor.reset", 1).time, kNever);
}

// VELTOR-focus's first line with the built image and the sensor's own pattern.
std::string focus_identity_line() {
  unsigned srom_id = 0;
  for (const std::uint8_t b : veltor_test::built_image()) srom_id = (srom_id + b) & 0xFF;
  PatternPixels pattern;
  unsigned sum = 0;
  for (int r = 0; r < PixelSource::kSide; ++r) {
    for (int c = 0; c < PixelSource::kSide; ++c) sum += pattern.pixel(r, c, 0) & 0x3F;
  }
  const float average = static_cast<float>(sum >> 8) * 256.0f / 900.0f;
  const int hundredths = static_cast<int>(average * 100.0f);
  char line[100];
  std::snprintf(line, sizeof line,
                "VELTOR-focus Product_ID=0x17 SROM_ID=0x%02X average_pixel=%d.%02d "
                "frame_period=8000\n",
                srom_id, hundredths / 100, hundredths % 100);
  return line;
}

// read_pixel_burst as VELTOR-focus calls it after its identity line, on both
// back-ends (no image calls read_pixel: that capture runs on the host only).
class SensorFrameRun : public testing::TestWithParam<Backend> {};

TEST_P(SensorFrameRun, BurstCaptureIsOneSpanAndLeavesTheResetLineAlone) {
  VELTOR_REQUIRE_BACKEND(GetParam(), Program::Focus);
  SensorRig rig;
  const RunOutcome run = rig.run_main(0.45, GetParam(), Program::Focus);
  ASSERT_TRUE(run.powered_off) << run.error;
  const RecordedTrace& t = run.trace;
  const std::vector<CsSpan> spans = t.cs_spans();
  const std::size_t start = find_span(spans, {0x93, 0x83});
  ASSERT_LT(start + 1, spans.size());
  const CsSpan& burst = spans[start + 1];
  ASSERT_NE(burst.end, kNever) << "the run ended inside the first frame";
  // The identity line's read_zhenlv notes its two reads without a wait, by
  // design; the capture keeps every rule.
  ASSERT_EQ(t.violations.size(), 2u);
  for (const Violation& v : t.violations) {
    EXPECT_EQ(v.rule, "read-wait") << v.detail;
    EXPECT_LT(v.time, spans[start].begin) << v.detail;
  }
  EXPECT_GE(gap_us(spans[start].end, burst.begin), 1061.0);
  std::vector<std::uint8_t> expected(kPixels + 1, 0xFF);
  expected[0] = 0x40;
  EXPECT_EQ(burst.mosi(), expected);
  EXPECT_GE(veltor_test::byte_gap_us(burst, 0, 1), 75.0);
  // Each pixel waits for the previous dump byte to leave the line, and for
  // little else: one serial frame (86.8 us) plus software time.
  for (std::size_t i = 2; i < burst.bytes.size(); ++i) {
    ASSERT_GE(gap_us(burst.bytes[i - 1].start, burst.bytes[i].start), 86.8) << "pixel " << i;
    ASSERT_LT(gap_us(burst.bytes[i - 1].start, burst.bytes[i].start), 120.0) << "pixel " << i;
  }
  // The frame's header, then its dump, as the frame's bytes left the line.
  const std::string text = t.serial_text();
  const std::size_t header = text.find("FRAME 0\n");
  ASSERT_NE(header, std::string::npos) << text.substr(0, 100);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), focus_identity_line());
  const std::vector<std::uint8_t> bytes = t.serial_bytes();
  const std::size_t dump = header + 8;
  ASSERT_GE(bytes.size(), dump + kPixels);
  EXPECT_EQ(hex({bytes.begin() + static_cast<std::ptrdiff_t>(dump),
                 bytes.begin() + static_cast<std::ptrdiff_t>(dump + kPixels)}),
            hex(pattern_dump()));
  EXPECT_EQ(t.changes_of('C', 7).size(), 2u);  // the power-up pulse only
}

INSTANTIATE_TEST_SUITE_P(Backends, SensorFrameRun, veltor_test::all_backends(),
                         veltor_test::backend_name);

struct DumpCase {
  std::uint8_t pixel;
  std::uint8_t dump;
};

constexpr DumpCase kDumpRows[] = {{0x00, 0x00}, {0x25, 0x94}, {0x3F, 0xFC}, {0x40, 0x00},
                                  {0x7F, 0xFC}, {0x80, 0x00}, {0xC1, 0x04}, {0xFF, 0xFC}};

// Replies for the start write, then for each read the command byte and the pixel.
std::vector<std::uint8_t> pixel_replies(const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> replies = {0x00, 0x00};
  for (std::uint8_t p : pixels) {
    replies.push_back(0x00);
    replies.push_back(p);
  }
  return replies;
}

RunOutcome run_scripted(const std::vector<std::uint8_t>& replies, void (*body)()) {
  ScriptedSpiDevice device(replies, 0x00);
  return veltor_test::run_services(
      [body] {
        GPIO_Configuration();
        USART_Configuration(115200);
        SPI_init(256);
        VELTOR_GPIO_Configuration();
        body();
      },
      [&device](Board& b) { b.spi1().attach(&device); });
}

TEST(SensorFrame, FrameDumpBytesAreTheSameInBothCaptures) {
  // read_pixel: a good first pixel, then the table; read_pixel_burst: the table.
  std::vector<std::uint8_t> pixels(kPixels, 0x00);
  pixels[0] = 0x40;
  for (std::size_t i = 0; i < std::size(kDumpRows); ++i) pixels[i + 1] = kDumpRows[i].pixel;
  const RunOutcome by_pixel = run_scripted(pixel_replies(pixels), read_pixel);
  std::vector<std::uint8_t> burst_replies = {0x00, 0x00, 0x00};
  for (const DumpCase& row : kDumpRows) burst_replies.push_back(row.pixel);
  const RunOutcome burst = run_scripted(burst_replies, read_pixel_burst);

  const std::vector<std::uint8_t> a = by_pixel.trace.serial_bytes();
  const std::vector<std::uint8_t> b = burst.trace.serial_bytes();
  ASSERT_EQ(a.size(), 900u) << by_pixel.error;
  ASSERT_EQ(b.size(), 900u) << burst.error;
  for (std::size_t i = 0; i < std::size(kDumpRows); ++i) {
    const DumpCase& row = kDumpRows[i];
    EXPECT_EQ(a[i + 1], row.dump) << "read_pixel, pixel byte " << hex({row.pixel});
    EXPECT_EQ(b[i], row.dump) << "read_pixel_burst, pixel byte " << hex({row.pixel});
  }
}

struct StartCheckCase {
  std::uint8_t first;
  bool message;
  std::uint8_t first_dump;
};

TEST(SensorFrame, StartCheckWritesTheMessageOnceAndStillResets) {
  const StartCheckCase rows[] = {{0x40, false, 0x00}, {0xC5, false, 0x14}, {0x3F, true, 0xFC}};
  for (const StartCheckCase& row : rows) {
    // Every later pixel (0x00) has bit 6 clear and adds no message.
    std::vector<std::uint8_t> pixels(kPixels, 0x00);
    pixels[0] = row.first;
    const RunOutcome run = run_scripted(pixel_replies(pixels), read_pixel);
    const std::string what = "first pixel byte " + hex({row.first});
    ASSERT_TRUE(run.error.empty()) << what << ": " << run.error;
    std::string expected = row.message ? "Read pixel fail" : "";
    expected += static_cast<char>(row.first_dump);
    expected += std::string(kPixels - 1, '\0');
    EXPECT_EQ(run.trace.serial_text(), expected) << what;
    EXPECT_EQ(run.trace.cs_spans().size(), 901u) << what;
    const std::vector<PinChange> pc7 = run.trace.changes_of('C', 7);
    ASSERT_EQ(pc7.size(), 2u) << what;
    EXPECT_GE(gap_us(pc7[0].time, pc7[1].time), 5000.0) << what;
  }
}

TEST(SensorFrame, AveragePixelFromPixelSum) {
  for (const unsigned s : {0u, 1u, 128u, 255u}) {
    const RunOutcome run = run_scripted({0x00, static_cast<std::uint8_t>(s)}, [] {
      veltor_test::mark("average", std::bit_cast<std::uint32_t>(read_average_pixel()));
    });
    const auto bits = static_cast<std::uint32_t>(veltor_test::marked_value(run.trace, "average"));
    EXPECT_EQ(std::bit_cast<float>(bits), static_cast<float>(64.0 * s / 225.0)) << "s = " << s;
    const std::vector<CsSpan> spans = run.trace.cs_spans();
    ASSERT_EQ(spans.size(), 1u) << "s = " << s;
    EXPECT_EQ(hex(spans[0].mosi()), "06 FF");
    EXPECT_GE(veltor_test::byte_gap_us(spans[0], 0, 1), 76.0) << "s = " << s;
  }
}

class EvenPixels : public PixelSource {
 public:
  std::uint8_t pixel(int, int, Ticks) override { return 32; }
};

TEST(SensorFrame, AveragePixelOfTheSensorsView) {
  EvenPixels even;
  SensorRig rig;
  rig.pixels = &even;
  const RunOutcome run = rig.run_driver([] {
    veltor_test::power_up_sensor();
    veltor_test::mark("average", std::bit_cast<std::uint32_t>(read_average_pixel()));
  });
  ASSERT_TRUE(run.error.empty()) << run.error;
  // 900 pixels of 32 sum to 28800; Pixel_Sum holds 28800 / 256 = 112.
  const auto bits = static_cast<std::uint32_t>(veltor_test::marked_value(run.trace, "average"));
  EXPECT_EQ(std::bit_cast<float>(bits), 112.0f * 256.0f / 900.0f);
  EXPECT_TRUE(run.trace.violations.empty());
}

TEST(SensorFrame, FramePeriodFromScriptedBytes) {
  struct Row {
    std::uint8_t upper, lower;
    std::int64_t period;
  };
  const Row rows[] = {{0x1F, 0x40, 8000}, {0xFF, 0x00, 65280}, {0x00, 0xFF, 255}};
  for (const Row& row : rows) {
    const RunOutcome run = run_scripted({0x00, row.upper, 0x00, row.lower},
                                        [] { veltor_test::mark("period", read_zhenlv()); });
    const std::string what = "bytes " + hex({row.upper, row.lower});
    EXPECT_EQ(veltor_test::marked_value(run.trace, "period"), row.period) << what;
    const std::vector<CsSpan> spans = run.trace.cs_spans();
    ASSERT_EQ(spans.size(), 1u) << what;
    EXPECT_EQ(hex(spans[0].mosi()), "11 FF 10 FF") << what;
    EXPECT_LT(veltor_test::byte_gap_us(spans[0], 0, 1), 5.0) << what;
    EXPECT_GE(veltor_test::byte_gap_us(spans[0], 1, 2), 5000.0) << what;
    EXPECT_LT(veltor_test::byte_gap_us(spans[0], 2, 3), 5.0) << what;
  }
}

TEST(SensorFrame, FramePeriodFollowsTheBoundWrittenAtPowerUp) {
  // Busy: the bound is not written and the period stays at its reset value.
  for (const bool busy : {false, true}) {
    SensorRig rig;
    rig.config.busy = busy;
    const RunOutcome run = rig.run_driver([] {
      veltor_test::power_up_sensor();
      veltor_test::mark("period", read_zhenlv());
    });
    EXPECT_EQ(veltor_test::marked_value(run.trace, "period"), busy ? 0x5DC0 : 8000) << busy;
    // read_zhenlv keeps no wait after its command bytes: the sensor notes both.
    ASSERT_EQ(run.trace.violations.size(), 2u) << busy;
    for (const Violation& v : run.trace.violations) EXPECT_EQ(v.rule, "read-wait") << v.detail;
  }
}

}  // namespace
