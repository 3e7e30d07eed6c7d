// A sensor that is absent, answers garbage, gets a damaged image, or sees
// transactions that break its timing rules: the firmware keeps polling and
// loses no count it received (on both back-ends); the sensor reports what
// went wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/backend.h"
#include "support/firmware_api.h"
#include "support/sensor_rig.h"
#include "support/sensor_seam.h"
#include "support/service_run.h"

// Runs the firmware and its driver against a simulated sensor that is absent, sends garbage or
// received a damaged image, and against transactions that break timing rules. Full runs are judged
// by their trace: the bytes in each chip-select span, the serial text and the marked values. The
// expected serial text is worked out again from the received bytes, so it holds even for garbage.
// The timing cases call the driver's functions directly and compare the violations recorded in the
// trace.
void writr_register(u8 adress, u8 vlue);
u8 read_register(u8 adress);

using namespace board;
using veltor_test::Backend;
using veltor_test::hex;
using veltor_test::SensorRig;

namespace {

// Reads a byte as an 8-bit two's complement number: 0x28 is 40, and 0xD8 is 216 - 256 = -40.
int signed_count(std::uint8_t byte) {
  return byte & 0x80 ? byte - 256 : byte;
}

// The lines the firmware owes for the bursts it received, in order.
std::string lines_owed(const std::vector<CsSpan>& bursts) {
  std::string text;
  int sum_x = 0;
  int sum_y = 0;
  for (const CsSpan& burst : bursts) {
    // The counts are in the bytes with index 2 and 3, so a shorter burst cannot be read.
    if (burst.bytes.size() < 4) continue;  // cut short by the power-off
    const std::vector<std::uint8_t> miso = burst.miso();
    sum_x = veltor_host_wrapping_add(sum_x, signed_count(miso[2]));
    sum_y = veltor_host_wrapping_add(sum_y, signed_count(miso[3]));
    // Both bits of 0x81 must be set for a line to be owed. The counts are added before this check,
    // so motion received without a line still shows in the next line's sums.
    if ((miso[1] & 0x81) == 0x81) {
      text += std::to_string(veltor_host_distance_of(sum_x)) + "," +
              std::to_string(veltor_host_distance_of(sum_y)) + "\n";
    }
  }
  return text;
}

struct PresenceCase {
  const char* name;
  SensorPresence presence;
};

// Each test of this suite runs once per back-end, with the back-end as its parameter.
class SensorFaultRun : public testing::TestWithParam<Backend> {};

TEST_P(SensorFaultRun, AbsentOrGarbageSensorKeepsThePollGoing) {
  VELTOR_REQUIRE_BACKEND(GetParam());
  const PresenceCase rows[] = {{"absent, MISO low", SensorPresence::AbsentLow},
                               {"absent, MISO high", SensorPresence::AbsentHigh},
                               {"garbage", SensorPresence::Garbage}};
  for (const PresenceCase& row : rows) {
    // A new rig for each row, so nothing carries over from the sensor state before.
    SensorRig rig;
    rig.config.presence = row.presence;
    rig.config.seed = 7;
    const RunOutcome run = rig.run_main(0.45, GetParam());
    // Never hangs: the run goes on until the power-off.
    ASSERT_TRUE(run.powered_off) << row.name << ": " << run.error;
    // The polls: after the power-up, only bursts, 10 ms apart.
    const std::vector<CsSpan> spans = run.trace.cs_spans();
    const std::vector<CsSpan> bursts = veltor_test::spans_starting(run.trace, 0x50);
    ASSERT_FALSE(bursts.empty()) << row.name;
    // The first burst must sit exactly as many places from the end as there are bursts. With 20
    // spans and 15 bursts it has to be number 5, counting from 0; any other transaction between or
    // after the bursts would move it forward in the list.
    EXPECT_EQ(bursts.front().begin, spans[spans.size() - bursts.size()].begin) << row.name;
    ASSERT_GE(bursts.size(), 15u) << row.name;
    for (std::size_t i = 1; i < bursts.size(); ++i) {
      // The pause is measured from the end of one burst to the start of the next, so the time a
      // burst takes doesn't count towards the 10 ms.
      ASSERT_GE(gap_us(bursts[i - 1].end, bursts[i].begin), 10000.0) << row.name;
    }
    // No count lost: the lines are those the received bytes call for; the
    // last may still be on its way at the power-off.
    const std::string owed = lines_owed(bursts);
    const std::string sent = run.trace.serial_text();
    // What was sent must be a prefix of what is owed. If more was sent than owed, the shortened
    // text is too short and the comparison fails as well.
    EXPECT_EQ(owed.substr(0, sent.size()), sent) << row.name;
    EXPECT_LE(owed.size(), sent.size() + 22) << row.name;
    // With the line held low each byte reads 0x00, the 0x81 bits are never set and no line is
    // owed.
    if (row.presence == SensorPresence::AbsentLow) {
      EXPECT_EQ(sent, "") << row.name;
    }
    // With the line held high each byte reads 0xFF: both bits are set and each count is -1. The
    // sums -1 and -2 are still less than one unit of distance, so the first two lines are both
    // 0,0.
    if (row.presence == SensorPresence::AbsentHigh) {
      EXPECT_EQ(sent.substr(0, 8), "0,0\n0,0\n") << row.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SensorFaultRun, veltor_test::all_backends(),
                         veltor_test::backend_name);

// drop and corrupt hold byte positions in the image, counted from 0; good says whether the sensor
// should accept what arrives.
struct ImageCase {
  const char* name;
  std::vector<int> drop;
  std::vector<int> corrupt;
  bool good;
};

TEST(SensorFault, DamagedImageMeansNoMotionReport) {
  const ImageCase rows[] = {{"whole", {}, {}, true},
                            {"byte 5 lost", {5}, {}, false},
                            {"last byte lost", {1985}, {}, false},
                            {"byte 100 corrupt", {}, {100}, false}};
  for (const ImageCase& row : rows) {
    SensorRig rig;
    rig.config.expected_image = veltor_test::built_image();
    rig.config.drop_image_bytes = row.drop;
    rig.config.corrupt_image_bytes = row.corrupt;
    rig.motion.counts(40, -40);
    const RunOutcome run = rig.run_main(0.33);
    ASSERT_TRUE(run.powered_off) << row.name << ": " << run.error;
    EXPECT_EQ(veltor_test::marked_value(run.trace, "sensor.image"), row.good ? 1 : 0) << row.name;
    EXPECT_EQ(veltor_test::marked_value(run.trace, "sensor.configured"), row.good ? 1 : -1)
        << row.name;
    // 40 counts come out as a distance of 10. The text must match in full, so the motion is
    // reported once, and a damaged image gives no line at all.
    EXPECT_EQ(run.trace.serial_text(), row.good ? "10,-10\n" : "") << row.name;
    const std::vector<CsSpan> bursts = veltor_test::spans_starting(run.trace, 0x50);
    ASSERT_FALSE(bursts.empty()) << row.name;
    // The firmware polls in both cases. A good image answers with 0x81 and the counts 40 and -40
    // as 28 and D8; a damaged one answers with zeros.
    EXPECT_EQ(hex(bursts[0].miso()), row.good ? "00 81 28 D8" : "00 00 00 00") << row.name;
  }
}

// rules lists the violations in the order they are recorded, with repeats, so an extra one fails
// the row too.
struct RuleCase {
  const char* name;
  void (*body)();
  std::vector<std::string> rules;
};

// Sends the write by hand: 0x8A is register 0x0A with the top bit set to mark a write. The read
// then selects the sensor again with no pause after OFF_CS.
void write_then_select_at_once() {
  ON_CS();
  SPI_SendReceive(0x8A);
  SPI_SendReceive(0x10);
  OFF_CS();
  read_register(0x05);
}

void read_without_its_wait() {
  ON_CS();
  SPI_SendReceive(0x05);
  SPI_SendReceive(0xFF);
  OFF_CS();
}

// The wait is there but too short for this register, so the same rule is reported as for a read
// with no wait.
void pixel_sum_after_75_us() {
  ON_CS();
  SPI_SendReceive(0x06);
  delay_us(75);
  SPI_SendReceive(0xFF);
  OFF_CS();
}

// Three data bytes follow the address without a pause, yet only one violation is expected for the
// whole burst.
void motion_burst_without_its_wait() {
  ON_CS();
  for (const u8 b : {u8{0x50}, u8{0xFF}, u8{0xFF}, u8{0xFF}}) SPI_SendReceive(b);
  OFF_CS();
}

// The same write and read appear in the driver's own sequence below with 1010 µs between them,
// where nothing is reported.
void capture_read_too_soon() {
  writr_register(0x13, 0x83);
  read_register(0x13);
}

// The pauses before the first write to 0x60 have to stay, because a rule broken on the way there
// would add an entry to the list. Only the two writes to 0x60 follow each other too closely.
void image_bytes_too_close() {
  writr_register(0x20, 0x44);
  delay_us(51);
  writr_register(0x23, 0x07);
  delay_us(51);
  writr_register(0x24, 0x88);
  delay_us(391);
  writr_register(0x14, 0x18);
  delay_us(41);
  writr_register(0x60, 0x01);
  writr_register(0x60, 0x02);
}

// The control case: register calls with no pause between them must report nothing, which shows
// that the driver's functions keep the gaps themselves. Only the capture needs a wait from the
// caller.
void transactions_as_the_driver_makes_them() {
  writr_register(0x0a, 0x10);
  read_register(0x05);
  read_register(0x05);
  writr_register(0x13, 0x83);
  delay_us(1010);
  read_register(0x13);
}

TEST(SensorFault, EachBrokenTimingRuleIsInTheTrace) {
  const RuleCase rows[] = {
      {"write, then select at once", write_then_select_at_once, {"write-gap"}},
      {"read without its wait", read_without_its_wait, {"read-wait"}},
      {"Pixel_Sum after 75 us", pixel_sum_after_75_us, {"read-wait"}},
      {"motion burst without its wait", motion_burst_without_its_wait, {"read-wait"}},
      {"capture read too soon", capture_read_too_soon, {"capture-wait"}},
      {"image bytes too close", image_bytes_too_close, {"image-byte-spacing"}},
      {"the driver's own transactions", transactions_as_the_driver_makes_them, {}},
  };
  for (const RuleCase& row : rows) {
    SensorRig rig;
    const RunOutcome run = rig.run_driver([&row] {
      // Sets up the bus, releases chip select and lets 100 µs pass, so that the body starts from
      // an idle bus and the setup adds no violation of its own.
      SPI_init(256);
      OFF_CS();
      delay_us(100);
      row.body();
    });
    ASSERT_TRUE(run.error.empty()) << row.name << ": " << run.error;
    std::vector<std::string> rules;
    for (const Violation& v : run.trace.violations) {
      rules.push_back(v.rule);
      EXPECT_FALSE(v.detail.empty()) << row.name;
      EXPECT_GT(v.time, 0u) << row.name;
    }
    EXPECT_EQ(rules, row.rules) << row.name;
  }
}

}  // namespace
