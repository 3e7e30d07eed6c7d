// veltor-sim --log unimp: a bad category is refused before anything runs,
// and the shipped firmware's run on each back-end names what it touches of
// the chip that the board's models do not implement, with its serial
// output the same as without the log.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_scratch.h"
#include "support/target_image_scratch.h"

namespace {

class SimLogUnimp : public sim_test::SimScratch {};

TEST_F(SimLogUnimp, BadCategoriesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--log", "unimp,guest_errors"},
       "--log 'unimp,guest_errors': no category 'guest_errors' (categories: unimp)"},
      {{"--log", ""}, "--log '': an empty category (categories: unimp)"},
      {{"--log", "unimp,"}, "--log 'unimp,': an empty category"},
      {{"--log", "unimp", "--bench"}, "--log and --bench do not go together"},
  };
  for (const Case& c : cases) {
    const sim_test::SimResult r = sim_test::run_sim(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << c.message;
  }
}

// The PERIPHERAL.REGISTER[.FIELD] of each line, which must all be unimp
// lines ("unimp: TIME read|write NAME ADDRESS = VALUE").
std::set<std::string> logged_names(const std::string& err) {
  std::set<std::string> names;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string tag, time, access, name, address, equals, value;
    words >> tag >> time >> access >> name >> address >> equals >> value;
    EXPECT_EQ(tag, "unimp:") << line;
    EXPECT_TRUE(access == "read" || access == "write") << line;
    EXPECT_EQ(address.size(), 10u) << line;
    EXPECT_EQ(equals, "=") << line;
    names.insert(access + " " + name);
  }
  return names;
}

// The shipped firmware reads RCC's CR while it waits for the crystal and
// the PLL, and so HSICAL, which the model gives as 0 where the chip has its
// factory calibration; it touches nothing else the models lack.
const std::set<std::string> kFirmwareTouches = {"read RCC.CR.HSICAL"};

TEST_F(SimLogUnimp, TheHostFirmwareTouchesOnlyWhatIsKnown) {
  const sim_test::SimResult plain = sim_test::run_sim({"--duration", "1"});
  const sim_test::SimResult logged = sim_test::run_sim({"--duration", "1", "--log", "unimp"});
  ASSERT_EQ(logged.status, 0) << logged.err;
  EXPECT_EQ(logged.out, plain.out);
  EXPECT_EQ(logged_names(logged.err), kFirmwareTouches) << logged.err;
  EXPECT_TRUE(plain.err.empty()) << plain.err;
}

#if defined(VELTOR_TARGET_ELF)
class SimLogUnimpImage : public sim_test::TargetImageScratch {};

TEST_F(SimLogUnimpImage, TheImageTouchesWhatTheHostFirmwareTouches) {
  const std::vector<std::string> run = {"--image", sim_test::target_elf(), "--duration", "1"};
  std::vector<std::string> with_log = run;
  with_log.insert(with_log.end(), {"--log", "unimp"});
  const sim_test::SimResult plain = sim_test::run_sim(run);
  const sim_test::SimResult logged = sim_test::run_sim(with_log);
  ASSERT_EQ(logged.status, 0) << logged.err;
  EXPECT_EQ(logged.out, plain.out);
  EXPECT_EQ(logged_names(logged.err), kFirmwareTouches) << logged.err;
  EXPECT_TRUE(plain.err.empty()) << plain.err;
}
#endif

}  // namespace
