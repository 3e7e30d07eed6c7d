// The cross-compiled image on the emulator against the host build: the same
// serial bytes and SPI spans, timing within bounds, the stack inside its
// region with room for an exception frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <string>

#include "board/recorded_trace.h"
#include "board/scripted_spi_device.h"
#include "board/spi_device.h"
#include "support/backend.h"
#include "support/sensor_rig.h"

#if defined(VELTOR_HAS_EMU)

using namespace board;
using veltor_test::Backend;

namespace {

#define SKIP_WITHOUT_IMAGE()                                    \
  if (!veltor_test::backend_available(Backend::Image)) {        \
    GTEST_SKIP() << "no target image; build the target preset"; \
  }

// Answers each byte with the next value of a fixed pseudo-random sequence,
// so status bytes and counts vary from poll to poll and the totals wander.
class NoisyDevice : public SpiDevice {
 public:
  std::uint8_t exchange(const SpiFrame&) override {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint32_t state_ = 12345;
};

BoardConfig config_for(Ticks duration) {
  BoardConfig config;
  config.duration = duration;
  return config;
}

// A duration that ends in the middle of a 10 ms wait of the host run, so
// the two back-ends see the same number of polls.
Ticks mid_wait_duration(const std::function<void(Board&)>& setup, double seconds) {
  const RunOutcome probe =
      veltor_test::run_on(Backend::Host, config_for(from_seconds(seconds)), setup);
  const auto spans = probe.trace.cs_spans();
  if (spans.empty()) return from_seconds(seconds);
  return spans.back().begin + from_microseconds(5000);
}

// The bytes that left on the serial line in frames started before `t`.
std::string serial_before(const RecordedTrace& trace, Ticks t) {
  std::string text;
  for (const UartFrame& frame : trace.uart) {
    if (frame.on_line && frame.start < t) text.push_back(static_cast<char>(frame.data));
  }
  return text;
}

struct Device {
  const char* name;
  double seconds;
  std::size_t min_text;
  std::function<std::function<void(Board&)>()> make;
};

}  // namespace

TEST(ImageBoot, SameBytesAsTheHostBuild) {
  SKIP_WITHOUT_IMAGE();
  const Device devices[] = {
      {"idle_ff", 0.45, 40,
       [] {
         auto device = std::make_shared<ScriptedSpiDevice>();
         return std::function<void(Board&)>([device](Board& b) { b.spi1().attach(device.get()); });
       }},
      {"noisy", 0.8, 8,
       [] {
         auto device = std::make_shared<NoisyDevice>();
         return std::function<void(Board&)>([device](Board& b) { b.spi1().attach(device.get()); });
       }},
  };
  for (const Device& row : devices) {
    SCOPED_TRACE(row.name);
    const Ticks duration = mid_wait_duration(row.make(), row.seconds);
    const RunOutcome host = veltor_test::run_on(Backend::Host, config_for(duration), row.make());
    const veltor_test::ImageRun image = veltor_test::run_image(config_for(duration), row.make());
    ASSERT_TRUE(host.powered_off) << host.error;
    ASSERT_TRUE(image.report.powered_off) << image.report.summary();

    EXPECT_FALSE(host.trace.serial_bytes().empty());
    // The image spends more software time than the host build charges, so
    // the same duration may hold one poll fewer: compare what both did.
    const auto host_spans = host.trace.cs_spans();
    const auto image_spans = image.outcome.trace.cs_spans();
    const std::size_t common = std::min(host_spans.size(), image_spans.size());
    ASSERT_GT(common, 2000u);
    EXPECT_LE(std::max(host_spans.size(), image_spans.size()) - common, 1u);
    const std::string host_text = serial_before(host.trace, host_spans[common - 1].begin);
    EXPECT_GT(host_text.size(), row.min_text);
    EXPECT_EQ(serial_before(image.outcome.trace, image_spans[common - 1].begin), host_text);

    double worst_gap_difference = 0;
    for (std::size_t i = 0; i < common; ++i) {
      ASSERT_EQ(image_spans[i].mosi(), host_spans[i].mosi()) << "span " << i;
      ASSERT_EQ(image_spans[i].miso(), host_spans[i].miso()) << "span " << i;
      if (i == 0) continue;
      // Software time differs between the back-ends; the programmed waits
      // between spans dominate both.
      const double host_gap = gap_us(host_spans[i - 1].end, host_spans[i].begin);
      const double image_gap = gap_us(image_spans[i - 1].end, image_spans[i].begin);
      worst_gap_difference = std::max(worst_gap_difference, std::abs(image_gap - host_gap));
      ASSERT_NEAR(image_gap, host_gap, 0.1 * host_gap + 20.0) << "gap before span " << i;
    }
    std::printf("[%s] %zu spans, gaps within %.2f us of the host's; %s", row.name, common,
                worst_gap_difference, image.report.summary().c_str());
    // The start-up code and the image's own clock set-up happen in software
    // time: the image's first span may come later, never much earlier.
    const auto lead_us = [&](std::size_t i) {
      return to_microseconds(image_spans[i].begin) - to_microseconds(host_spans[i].begin);
    };
    EXPECT_GT(lead_us(0), -50.0);
    EXPECT_GT(lead_us(common - 1), -50.0);
    EXPECT_LT(lead_us(common - 1), 20000.0);
  }
}

TEST(ImageStack, LongestLineKeepsRoomForAnExceptionFrame) {
  SKIP_WITHOUT_IMAGE();
  // Status 0x81 prints every poll; the totals start near the 32-bit limit
  // so each line carries two ten-digit figures.
  ScriptedSpiDevice device({}, 0x81);
  emu::ImageRunOptions options;
  for (const char* total : {"_ZZ15Read_Data_burstvE4SumX", "_ZZ15Read_Data_burstvE4SumY"}) {
    options.pokes.push_back({total, static_cast<std::uint32_t>(-2147483000), from_seconds(0.1)});
  }
  const veltor_test::ImageRun run = veltor_test::run_image(
      config_for(from_seconds(0.45)), [&](Board& b) { b.spi1().attach(&device); }, options);
  std::printf("%s", run.report.summary().c_str());
  ASSERT_TRUE(run.report.powered_off) << run.report.summary();
  const std::string text = run.outcome.trace.serial_text();
  EXPECT_NE(text.find("-568188"), std::string::npos) << text;
  EXPECT_EQ(run.report.stack_size_bytes, 512u);
  EXPECT_GT(run.report.stack_high_water_bytes, 0u);
  EXPECT_LE(run.report.stack_high_water_bytes + emu::ImageReport::kExceptionFrameBytes, 512u)
      << run.report.summary();
  EXPECT_TRUE(run.report.exception_frame_fits());
}

TEST(ImageStack, FocusBurstFrameKeepsRoomForAnExceptionFrame) {
  if (!veltor_test::backend_available(Backend::Image, veltor_test::Program::Focus)) {
    GTEST_SKIP() << "no VELTOR-focus image; build the target preset";
  }
  // Boot, the identity line (register reads, the average pixel in soft
  // float, the frame period) and one whole read_pixel_burst frame.
  veltor_test::SensorRig rig;
  const veltor_test::ImageRun run = rig.run_image(0.45, {}, veltor_test::Program::Focus);
  std::printf("%s", run.report.summary().c_str());
  ASSERT_TRUE(run.report.powered_off) << run.report.summary();
  const auto spans = run.outcome.trace.cs_spans();
  const auto frame = std::find_if(spans.begin(), spans.end(), [](const CsSpan& span) {
    return !span.bytes.empty() && span.bytes.front().mosi == 0x40;
  });
  ASSERT_NE(frame, spans.end());
  ASSERT_NE(frame->end, kNever) << "the run ended inside the frame";
  EXPECT_EQ(frame->bytes.size(), 901u);
  EXPECT_EQ(run.report.stack_size_bytes, 512u);
  EXPECT_GT(run.report.stack_high_water_bytes, 0u);
  EXPECT_LE(run.report.stack_high_water_bytes + emu::ImageReport::kExceptionFrameBytes, 512u)
      << run.report.summary();
}

TEST(ImageStack, BothFrameCapturesKeepRoomForAnExceptionFrame) {
  if (!veltor_test::backend_available(Backend::Image, veltor_test::Program::CaptureProbe)) {
    GTEST_SKIP() << "no capture-probe image; build the target preset";
  }
  // Boot, then read_pixel (900 register reads, the start check's printf and
  // the reset) and read_pixel_burst, each once.
  veltor_test::SensorRig rig;
  const veltor_test::ImageRun run = rig.run_image(0.6, {}, veltor_test::Program::CaptureProbe);
  ASSERT_TRUE(run.report.powered_off) << run.report.summary();
  const auto spans = run.outcome.trace.cs_spans();
  const auto pixel_reads = std::count_if(spans.begin(), spans.end(), [](const CsSpan& span) {
    return span.bytes.size() == 2 && span.bytes.front().mosi == 0x13;
  });
  EXPECT_EQ(pixel_reads, 900);
  const auto burst = std::find_if(spans.begin(), spans.end(), [](const CsSpan& span) {
    return !span.bytes.empty() && span.bytes.front().mosi == 0x40;
  });
  ASSERT_NE(burst, spans.end());
  ASSERT_NE(burst->end, kNever) << "the run ended inside the burst capture";
  EXPECT_EQ(burst->bytes.size(), 901u);
  EXPECT_LE(run.report.stack_high_water_bytes + emu::ImageReport::kExceptionFrameBytes, 512u)
      << run.report.summary();
}

TEST(ImageBoot, BackendSeamRunsBoth) {
  SKIP_WITHOUT_IMAGE();
  for (const Backend backend : {Backend::Host, Backend::Image}) {
    SCOPED_TRACE(veltor_test::to_string(backend));
    ScriptedSpiDevice device;
    const RunOutcome run = veltor_test::run_on(backend, config_for(from_seconds(0.35)),
                                               [&](Board& b) { b.spi1().attach(&device); });
    EXPECT_TRUE(run.powered_off) << run.error;
    EXPECT_GT(run.trace.spi.size(), 3990u);
    EXPECT_GE(run.trace.end_time, from_seconds(0.35));
  }
}

#endif
