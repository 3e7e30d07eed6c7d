// set-sensor and set-path mid-run, on both back-ends, seen on the trace:
// the sensor's answers to the motion bursts change at the step's time.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "board/scenario/path.h"
#include "board/scenario/path_chain.h"
#include "board/scenario/path_motion.h"
#include "board/scenario/scenario.h"
#include "board/sensor/sensor_model.h"
#include "steps/step_runner.h"
#include "support/backend.h"
#include "support/sensor_rig.h"

using namespace board;
using veltor_test::Backend;

namespace {

// A sensor on a path that can change, and the steps' runner, on one board.
// Declared in the order they may be destroyed backwards.
struct StepRig {
  // The initialisers run in member order, so chain and sensor already exist when controls() is
  // called for the runner. Its callbacks hold this rig's address, so the rig must stay where it
  // was built.
  StepRig(Board& board, const std::string& path, const std::string& steps)
      : chain(scenario::make_path(scenario::parse_description(path, "path"), 1)),
        motion(chain),
        sensor(board, sensor_config()),
        runner(board, scenario::parse_steps(nlohmann::json::parse(steps), "."), controls()) {
    sensor.set_motion_source(&motion);
    board.trace().attach(runner);
    board.bus().schedule(runner, "steps");
  }

  // Static, so the initialiser list can call it without relying on any member being ready.
  static SensorConfig sensor_config() {
    SensorConfig c;
    c.expected_image = veltor_test::built_image();
    return c;
  }

  sim::StepControls controls() {
    sim::StepControls c;
    c.set_sensor = [this](scenario::SensorState state, Ticks at) {
      // Any state other than AbsentHigh counts as Present here.
      sensor.set_presence(state == scenario::SensorState::AbsentHigh ? SensorPresence::AbsentHigh
                                                                     : SensorPresence::Present,
                          false, at);
    };
    c.set_path = [this](const scenario::SetPath& step, Ticks at) {
      // The step's time arrives in ticks while the path chain works in seconds, hence the
      // conversion.
      chain.continue_with(step.built_path, scenario::to_seconds(at));
    };
    return c;
  }

  scenario::PathChain chain;
  scenario::PathMotion motion;
  SensorModel sensor;
  sim::StepRunner runner;
};

// The one-second run leaves room on both sides of steps at 0.5 s and 0.7 s. The setup lambda
// copies both strings and hands the rig back by shared pointer, so the caller can keep it alive.
RunOutcome run_steps(Backend backend, const std::string& path, const std::string& steps) {
  BoardConfig config;
  config.duration = from_seconds(1.0);
  return veltor_test::run_on(backend, config, [path, steps](Board& board) {
    return std::make_shared<StepRig>(board, path, steps);
  });
}

// The motion bursts that got all four bytes.
std::vector<CsSpan> bursts(const RecordedTrace& trace) {
  std::vector<CsSpan> out;
  for (const CsSpan& s : veltor_test::spans_starting(trace, 0x50)) {
    // Shorter spans are dropped, so callers may index bytes 1 to 3 unchecked.
    if (s.bytes.size() == 4) out.push_back(s);
  }
  return out;
}

int count(std::uint8_t byte) {
  // Reads the byte as two's complement: 0xFE is 254 - 256 = -2, while 0x7F stays 127.
  return byte & 0x80 ? byte - 256 : byte;
}

class StepsOnTrace : public testing::TestWithParam<Backend> {};

TEST_P(StepsOnTrace, ASensorOffTheBusAndBackIsOneJustPowered) {
  VELTOR_REQUIRE_BACKEND(GetParam());
  const RunOutcome run = run_steps(GetParam(), "line:speed=20",
                                   R"([{"at": 0.5, "set-sensor": "absent-high"},
                                       {"at": 0.7, "set-sensor": "present"}])");
  ASSERT_TRUE(run.powered_off) << run.error;
  const auto marks = run.trace.marks_named("sensor.presence");
  ASSERT_EQ(marks.size(), 2u);
  // Compared in ticks with no tolerance: the change must fall exactly on the step's time.
  EXPECT_EQ(marks[0].time, from_seconds(0.5));
  EXPECT_EQ(marks[0].value, static_cast<int>(SensorPresence::AbsentHigh));
  EXPECT_EQ(marks[1].time, from_seconds(0.7));
  EXPECT_EQ(marks[1].value, static_cast<int>(SensorPresence::Present));
  int before = 0, off = 0, after = 0;
  for (const CsSpan& b : bursts(run.trace)) {
    const auto miso = b.miso();
    // The first MISO byte is shifted out while the command itself is sent, so it is no part of the
    // answer.
    const std::vector<std::uint8_t> answer(miso.begin() + 1, miso.end());
    // A burst that straddles 0.5 s or 0.7 s matches none of the three branches, as its bytes may
    // mix two states.
    if (b.end < from_seconds(0.5)) {
      EXPECT_EQ(miso[1] & 0x01, 0x01) << "configured, at " << b.begin;
      ++before;
    } else if (b.begin > from_seconds(0.5) && b.end < from_seconds(0.7)) {
      EXPECT_EQ(answer, std::vector<std::uint8_t>(3, 0xFF))
          << "nothing drives MISO, at " << b.begin;
      ++off;
    } else if (b.begin > from_seconds(0.7)) {
      // Back, but with no image: nothing reported until the next download.
      EXPECT_EQ(answer, std::vector<std::uint8_t>(3, 0x00)) << "at " << b.begin;
      ++after;
    }
  }
  // These minimums keep the loop's checks from passing merely because a phase had no bursts.
  EXPECT_GT(before, 10);
  EXPECT_GT(off, 15);
  EXPECT_GT(after, 25);
  // A single image mark for the whole run means no second download followed the sensor's return,
  // which is why the last phase expects zeros.
  EXPECT_EQ(run.trace.marks_named("sensor.image").size(), 1u);
}

TEST_P(StepsOnTrace, ANewPathGoesOnFromWhereTheSensorIs) {
  VELTOR_REQUIRE_BACKEND(GetParam());
  const RunOutcome run = run_steps(GetParam(), "line:speed=20,angle=0",
                                   R"([{"at": 0.5, "set-path": "line:speed=20,angle=90"}])");
  ASSERT_TRUE(run.powered_off) << run.error;
  // Each burst reports the motion up to its first data byte.
  const std::vector<CsSpan> all = bursts(run.trace);
  auto taken = [](const CsSpan& b) { return b.bytes[1].start; };
  // k becomes the first burst taken after the switch. Its counts may mix x and y motion, so both
  // sums leave it out.
  std::size_t k = 0;
  while (k < all.size() && taken(all[k]) <= from_seconds(0.5)) ++k;
  // Guarantees that all[k] exists and that at least 20 bursts follow it.
  ASSERT_LT(k + 20, all.size());
  int x_before = 0;
  int y_before = 0;
  for (std::size_t i = 0; i < k; ++i) {
    x_before += count(all[i].miso()[2]);
    y_before += count(all[i].miso()[3]);
  }
  EXPECT_GT(x_before, 40);
  EXPECT_EQ(y_before, 0);
  // After the burst that spans the switch the sensor moves along y only, at
  // 20 mm/s, from where it was.
  int y_after = 0;
  for (std::size_t i = k + 1; i < all.size(); ++i) {
    EXPECT_EQ(count(all[i].miso()[2]), 0) << "at " << all[i].begin;
    y_after += count(all[i].miso()[3]);
  }
  // The sum starts at burst k + 1, so its motion runs from the moment k was taken to the last one:
  // 0.4 s would give 8 mm, times the counts per millimetre. The tolerance of one count covers the
  // whole sum, so a fraction lost in every burst would show.
  const double expected =
      20 * scenario::to_seconds(taken(all.back()) - taken(all[k])) * scenario::kCountsPerMillimetre;
  EXPECT_NEAR(y_after, expected, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StepsOnTrace, veltor_test::all_backends(),
                         veltor_test::backend_name);

}  // namespace
