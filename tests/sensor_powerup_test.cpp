// The whole power-up as the sensor's lines see it: reset pulse, control
// line, the download's spans and gaps, the configuration in both branches
// of the busy bit, and the sensor's verdict on the image; on both back-ends.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/backend.h"
#include "support/sensor_rig.h"
#include "support/service_run.h"

using namespace board;
using veltor_test::Backend;
using veltor_test::byte_gap_us;
using veltor_test::hex;

namespace {

struct ExpectedSpan {
  std::vector<std::uint8_t> mosi;
  double min_gap_after_us;  // chip-select rise to the next fall
};

std::vector<ExpectedSpan> power_up_spans(bool busy) {
  const std::vector<std::uint8_t> image = veltor_test::built_image();
  std::vector<ExpectedSpan> spans = {
      {{0xA0, 0x44}, 102}, {{0xA3, 0x07}, 102}, {{0xA4, 0x88}, 442}, {{0x94, 0x18}, 92}};
  for (std::size_t i = 0; i < image.size(); ++i) {
    spans.push_back({{0xE0, image[i]}, i + 1 == image.size() ? 167.0 : 62.0});
  }
  spans.push_back({{0x8A, 0x10}, 3051});
  spans.push_back({{0x8B, 0x01}, 3051});
  spans.push_back({{0x0B, 0xFF}, busy ? 0.0 : 2000.0});
  if (busy) {
    spans.push_back({{0x92, 0xFF}, 0});
  } else {
    spans.push_back({{0x99, 0x40, 0x9A, 0x1F, 0x92, 0xFF}, 0});
  }
  return spans;
}

struct PowerUpCase {
  const char* name;
  bool busy;
  std::uint8_t busy_reply;  // what the busy read's data byte carries
};

void PrintTo(const PowerUpCase& row, std::ostream* out) {
  *out << "busy bit " << row.name;
}

class SensorPowerUp : public testing::TestWithParam<std::tuple<Backend, PowerUpCase>> {};

TEST_P(SensorPowerUp, LinesFollowThePowerUpTable) {
  const auto& [backend, row] = GetParam();
  VELTOR_REQUIRE_BACKEND(backend);
  veltor_test::SensorRig rig;
  rig.config.busy = row.busy;
  rig.config.expected_image = veltor_test::built_image();
  const RunOutcome run = rig.run_main(0.32, backend);
  ASSERT_TRUE(run.powered_off) << run.error;
  const RecordedTrace& t = run.trace;
  EXPECT_TRUE(t.violations.empty())
      << t.violations.front().rule << ": " << t.violations.front().detail;
  EXPECT_EQ(veltor_test::marked_value(t, "sensor.image"), 1);
  EXPECT_EQ(veltor_test::marked_value(t, "sensor.configured"), 1);

  // Reset line: low from its set-up for at least 5 ms, high for 5 ms, low.
  const std::vector<PinConfig> pc7_config = t.configs_of('C', 7);
  const std::vector<PinChange> pc7 = t.changes_of('C', 7);
  ASSERT_FALSE(pc7_config.empty());
  ASSERT_EQ(pc7.size(), 2u);
  EXPECT_TRUE(pc7[0].level);
  EXPECT_FALSE(pc7[1].level);
  EXPECT_GE(gap_us(pc7_config.front().time, pc7[0].time), 5000.0);
  EXPECT_GE(gap_us(pc7[0].time, pc7[1].time), 5000.0);
  EXPECT_LT(gap_us(pc7[0].time, pc7[1].time), 5010.0);

  // The control line rises once, as the reset line falls.
  const std::vector<PinChange> pc6 = t.changes_of('C', 6);
  ASSERT_EQ(pc6.size(), 1u);
  EXPECT_TRUE(pc6[0].level);
  EXPECT_GE(pc6[0].time, pc7[1].time);
  EXPECT_LT(gap_us(pc7[1].time, pc6[0].time), 5.0);

  // Chip select: low from the pin set-up, first rising at the end of the
  // first preamble write.
  const std::vector<CsSpan> spans = t.cs_spans();
  const std::vector<PinConfig> pa4_config = t.configs_of('A', 4);
  const std::vector<PinChange> pa4 = t.changes_of('A', 4);
  ASSERT_FALSE(pa4_config.empty());
  ASSERT_FALSE(pa4.empty());
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans[0].begin, pa4_config.front().time);
  EXPECT_TRUE(pa4[0].level);
  EXPECT_EQ(pa4[0].time, spans[0].end);
  EXPECT_GE(gap_us(pc6[0].time, spans[0].bytes.at(0).start), 10000.0);

  const std::vector<ExpectedSpan> expected = power_up_spans(row.busy);
  ASSERT_GT(spans.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(hex(spans[i].mosi()), hex(expected[i].mosi)) << "span " << i;
    if (expected[i].min_gap_after_us > 0 || i + 1 == expected.size()) {
      EXPECT_GE(gap_us(spans[i].end, spans[i + 1].begin), expected[i].min_gap_after_us)
          << "gap after span " << i << " (" << hex(expected[i].mosi) << ")";
    }
  }
  // The busy read: 75 us from its command to its data byte, and its reply.
  const CsSpan& busy_read = spans[expected.size() - 2];
  EXPECT_GE(byte_gap_us(busy_read, 0, 1), 75.0);
  EXPECT_EQ(busy_read.bytes[1].miso, row.busy_reply);
  // Busy bit set: the motion clear follows at once (software time only).
  if (row.busy) {
    EXPECT_LT(gap_us(busy_read.end, spans[expected.size() - 1].begin), 10.0);
  }
  // After the power-up, only motion bursts.
  for (std::size_t i = expected.size(); i < spans.size(); ++i) {
    ASSERT_EQ(hex(spans[i].mosi()), "50 FF FF FF") << "span " << i;
  }
  // The download took at least 237.2 ms; the power-up at least 265.7 / 263.6 ms.
  const CsSpan& last = spans[expected.size() - 1];
  EXPECT_GE(gap_us(spans[0].bytes[0].start, spans[1990].begin), 237200.0);
  EXPECT_GE(gap_us(pc7[0].time - from_microseconds(5000), last.end),
            row.busy ? 263588.0 : 265702.0);
}

INSTANTIATE_TEST_SUITE_P(BusyBit, SensorPowerUp,
                         testing::Combine(veltor_test::all_backends(),
                                          testing::Values(PowerUpCase{"Clear", false, 0x01},
                                                          PowerUpCase{"Set", true, 0x81})),
                         [](const testing::TestParamInfo<SensorPowerUp::ParamType>& param) {
                           return veltor_test::to_string(std::get<0>(param.param)) + "_" +
                                  std::get<1>(param.param).name;
                         });

}  // namespace
