// One simulator run: duration, seed, path, surface, resolution and faults.
// A scenario file holds the same in JSON; every key is optional:
//
//   { "duration": 5, "seed": 1,
//     "path": "circle:radius=20" | {"type": "circle", "radius": 20},
//     "surface": "texture" | {"type": "pgm", "file": "floor.pgm", "pixel_mm": 0.1},
//     "crystal": "present" | "absent",
//     "sensor": "present" | "absent-low" | "absent-high" | "busy" | "garbage",
//     "drop_image_bytes": [0, 5], "corrupt_image_bytes": "10-19,100",
//     "counts_per_inch": 400,
//     "program": "main" | "focus",          (the firmware program; --program overrides)
//     "vcd_from": 1, "vcd_until": 1.5,      (the span --vcd writes; the options override)
//     "vcd_on": "violation,before=0.01",    (or the event that opens it, as --vcd-on)
//     "steps": [...] }                        (see steps.h)
//
// File names inside are relative to the scenario file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/scenario/path_motion.h"
#include "board/scenario/description.h"
#include "board/scenario/steps.h"

namespace board::scenario {

enum class SensorState { Present, AbsentLow, AbsentHigh, Busy, Garbage };

// "present", "absent-low", ... ; nullopt for anything else.
std::optional<SensorState> sensor_state_named(std::string_view name);
// A sensor state given in a scenario file under `key`; throws ScenarioError
// naming the key and the states there are.
SensorState sensor_state_from_json(const nlohmann::json& value, std::string_view key);
const char* name_of(SensorState state);

// The longest run, in virtual seconds (about three years), well inside the
// clock's range.
constexpr double kMaxDuration = 1e8;

// The sensor image has this many bytes; fault indices must lie below it.
constexpr int kImageBytes = 1986;

// "3,10-19" -> {3, 10, 11, ..., 19}; sorted, without repeats.
std::vector<int> parse_index_list(std::string_view text, std::string_view what);

struct Scenario {
  double duration_s = 5.0;
  std::uint64_t seed = 1;
  Description path = parse_description("figure8", "path");
  Description surface = parse_description("texture", "surface");
  bool crystal_present = true;
  SensorState sensor = SensorState::Present;
  std::vector<int> drop_image_bytes;
  std::vector<int> corrupt_image_bytes;
  double counts_per_inch = kCountsPerInch;
  std::vector<Step> steps;
  std::optional<std::string> program;  // "main" or "focus"
  // Every file the scenario file names (its path, surface and set-path
  // steps), whatever options replace, so that no output overwrites one.
  struct NamedFile {
    std::string where;  // "scenario a.json step 2 (set-path)"
    std::filesystem::path file;
  };
  std::vector<NamedFile> named_files;
  std::optional<double> vcd_from_s;  // the VCD's window, when --vcd is given
  std::optional<double> vcd_until_s;
  std::optional<std::string> vcd_on;  // checked with the options
  bool keep_vcd = false;              // "vcd": true: a batch keeps its VCD when it passes too

  double counts_per_mm() const { return counts_per_inch / kMillimetresPerInch; }
};

// Throws ScenarioError naming the file and what is wrong.
Scenario load_scenario(const std::filesystem::path& file);
Scenario parse_scenario(std::string_view json_text, const std::filesystem::path& base,
                        std::string_view name);

}  // namespace board::scenario
