// What --report and --track say about the sensor: its reported totals
// beside every printed line, and no true position for a sensor that never
// tracked.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/sim_binary.h"
#include "support/sim_scratch.h"

using sim_test::read_file;
using sim_test::run_sim;

namespace {

class SimReport : public sim_test::SimScratch {};

int figure(long long total) {
  return static_cast<int>(static_cast<double>(static_cast<float>(total)) * 25.4 * 200 / 19200);
}

// Rows of the track by column name; an empty cell has no entry.
std::vector<std::map<std::string, long long>> track_rows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::istringstream header(line);
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  std::vector<std::map<std::string, long long>> rows;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::map<std::string, long long> row;
    std::string cell;
    for (std::size_t i = 0; std::getline(cells, cell, ',') && i < names.size(); ++i) {
      if (!cell.empty()) row[names[i]] = static_cast<long long>(std::stod(cell));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// At 1.5 m/s a burst holds more than the sensor's +-127 counts, so the
// sensor holds motion back: the counts it was given run ahead of what it
// reported, and every printed figure is the scaling of what it reported.
TEST_F(SimReport, EachTrackRowCarriesTheTotalsTheSensorReported) {
  const auto run = run_sim({"--duration", "1", "--quiet", "--path", "line:speed=1500,angle=30",
                            "--track", file("t.csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = track_rows(read_file(file("t.csv")));
  ASSERT_GT(rows.size(), 50u);
  int held_back = 0;
  for (const auto& row : rows) {
    EXPECT_EQ(row.at("line_x"), figure(row.at("reported_count_x")));
    EXPECT_EQ(row.at("line_y"), figure(row.at("reported_count_y")));
    if (row.at("sensor_count_x") != row.at("reported_count_x")) ++held_back;
  }
  EXPECT_GT(held_back, 0);
}

TEST_F(SimReport, ASensorThatNeverTrackedHasNoTruePosition) {
  for (const char* fault : {"absent-high", "absent-low"}) {
    SCOPED_TRACE(fault);
    const auto run = run_sim({"--duration", "1", "--quiet", "--path", "line:speed=20", "--sensor",
                              fault, "--report", file("r.json"), "--track", file("t.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto truth = nlohmann::json::parse(read_file(file("r.json")))["true"];
    EXPECT_TRUE(truth["tracking_from_s"].is_null()) << truth.dump();
    EXPECT_TRUE(truth["end_mm"].is_null()) << truth.dump();
    if (truth.contains("last_line_mm")) {
      EXPECT_TRUE(truth["last_line_mm"].is_null());
    }
    // absent-high prints lines (all ones on MISO); none has a position, nor
    // totals the sensor reported.
    for (const auto& row : track_rows(read_file(file("t.csv")))) {
      EXPECT_EQ(row.count("path_x_mm") + row.count("path_y_mm"), 0u);
      EXPECT_EQ(row.count("reported_count_x") + row.count("reported_count_y"), 0u);
    }
  }
  const auto tracked = run_sim({"--duration", "1", "--quiet", "--path", "line:speed=20", "--report",
                                file("r.json"), "--track", file("t.csv")});
  ASSERT_EQ(tracked.status, 0) << tracked.err;
  const auto truth = nlohmann::json::parse(read_file(file("r.json")))["true"];
  EXPECT_GT(truth["end_mm"]["x"].get<double>(), 10);
  const auto rows = track_rows(read_file(file("t.csv")));
  ASSERT_FALSE(rows.empty());
  EXPECT_GT(rows.back().at("path_x_mm"), 10);
}
