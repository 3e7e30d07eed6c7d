#include <gtest/gtest.h>

#include "board/fresh_process_run.h"
#include "board/scripted_spi_device.h"
#include "support/firmware_entry.h"

using namespace board;

TEST(Smoke, FirmwareRunsAndPrints) {
  BoardConfig config;
  config.duration = from_seconds(0.35);
  ScriptedSpiDevice device;
  const RunOutcome run = run_in_fresh_process(
      config, [&](Board& b) { b.spi1().attach(&device); }, [] { veltor_firmware_main(); });
  EXPECT_TRUE(run.powered_off) << run.error;
  EXPECT_GT(run.trace.spi.size(), 3990u);
  // The idle device answers 0xFF: status 0xFF prints, counts -1 each poll.
  EXPECT_NE(run.trace.serial_text().find(",0\n"), std::string::npos) << run.trace.serial_text();
}
