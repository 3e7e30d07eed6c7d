/*
 * Parses a scenario's JSON into a Scenario and converts the sensor states and image byte lists
 * found in it. load_scenario reads the file and passes its directory on as the base for relative
 * names. parse_scenario goes through the top-level keys, refuses unknown ones and leaves path,
 * surface and steps to their own parsers. Errors from these do not know the scenario, so its name
 * is put in front in one place. At the end the files that the scenario names are collected, each
 * with a label saying where it was named.
 */
#include "board/scenario/scenario.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "board/scenario/input_file.h"

namespace board::scenario {

namespace {

// In the order of SensorState's values: the lookups below cast between an index here and the enum,
// so both must change together.
constexpr const char* kSensorNames[] = {"present", "absent-low", "absent-high", "busy", "garbage"};

// `item` is what the user wrote (a range, or a negative number), for the
// message.
int parse_index(std::string_view text, std::string_view what, std::string_view item) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters, as in "12x"; a number too large for int sets error
  // instead of wrapping.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value >= kImageBytes) {
    throw ScenarioError(std::string(what) + ": '" + std::string(item) +
                        "' is not an image byte index 0 to " + std::to_string(kImageBytes - 1) +
                        " or a range of them such as 10-19");
  }
  return value;
}

std::vector<int> index_list_from_json(const nlohmann::json& value, const std::string& what) {
  if (value.is_string()) return parse_index_list(value.get<std::string>(), what);
  if (!value.is_array()) throw ScenarioError(what + " must be a list of image byte indices");
  // The set sorts and drops repeats, so [5, 3, 5] gives 3, 5.
  std::set<int> out;
  for (const auto& item : value) {
    if (!item.is_number_integer()) throw ScenarioError(what + " must hold integers");
    // Going through text sends the integer to the same check as the string form, and a huge one is
    // refused there rather than cut down to an int.
    const std::string text = item.dump();
    out.insert(parse_index(text, what, text));
  }
  return {out.begin(), out.end()};
}

}  // namespace

std::optional<SensorState> sensor_state_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kSensorNames); ++i) {
    if (name == kSensorNames[i]) return static_cast<SensorState>(i);
  }
  return std::nullopt;
}

// A value that is not a string takes the same way out as an unknown name, so both get the message
// that lists the choices.
SensorState sensor_state_from_json(const nlohmann::json& value, std::string_view key) {
  const auto state =
      value.is_string() ? sensor_state_named(value.get<std::string>()) : std::nullopt;
  if (!state) {
    throw ScenarioError("\"" + std::string(key) +
                        "\" must be present, absent-low, absent-high, busy or garbage");
  }
  return *state;
}

// The state must be one of the listed ones; the index is not checked.
const char* name_of(SensorState state) {
  return kSensorNames[static_cast<std::size_t>(state)];
}

// Accepts single indices and inclusive ranges in any order, overlapping or not: "10-12,5,11" gives
// 5, 10, 11, 12.
std::vector<int> parse_index_list(std::string_view text, std::string_view what) {
  std::set<int> out;
  if (text.empty()) throw ScenarioError(std::string(what) + ": empty list of image byte indices");
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // A leading minus is a (negative) number, not a range.
    const std::size_t dash = item.find('-', 1);
    // An empty item, as between two commas, also comes here, because a search from beyond its end
    // finds nothing; parse_index then refuses it.
    if (dash == std::string_view::npos) {
      out.insert(parse_index(item, what, item));
    } else {
      const int first = parse_index(item.substr(0, dash), what, item);
      const int last = parse_index(item.substr(dash + 1), what, item);
      if (last < first)
        throw ScenarioError(std::string(what) + ": range '" + std::string(item) +
                            "' runs backwards");
      for (int i = first; i <= last; ++i) out.insert(i);
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma the text is empty, and the next round refuses it as an empty item.
    text = text.substr(comma + 1);
  }
  return {out.begin(), out.end()};
}

Scenario parse_scenario(std::string_view json_text, const std::filesystem::path& base,
                        std::string_view name) {
  const std::string where = "scenario " + std::string(name);
  nlohmann::json doc;
  // The keys down to the value being read, so that a number too large for
  // a double (1e400) is reported under its key.
  std::vector<std::string> keys;
  // Keeps one slot for each open object or array, and a key overwrites the slot of its object. For
  // {"path": {"radius": 1e400}} the slots read path, radius when parsing fails, and the message
  // starts with "path" > "radius". An array's own slot stays empty and is left out.
  const nlohmann::json::parser_callback_t track = [&keys](int, nlohmann::json::parse_event_t event,
                                                          nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) keys.emplace_back();
    if ((event == Event::object_end || event == Event::array_end) && !keys.empty()) {
      keys.pop_back();
    }
    if (event == Event::key && !keys.empty()) keys.back() = parsed.get<std::string>();
    // Returning false would drop the value from the document.
    return true;
  };
  // parse_error derives from the library's general exception, so its handler must stand first, or
  // bad syntax would be reported as a number out of range.
  try {
    doc = nlohmann::json::parse(json_text.begin(), json_text.end(), track);
  } catch (const nlohmann::json::parse_error& e) {
    throw ScenarioError(where + ": not valid JSON (" + e.what() + ")");
  } catch (const nlohmann::json::exception& e) {
    std::string under;
    for (const std::string& key : keys) {
      if (!key.empty()) under += (under.empty() ? "\"" : " > \"") + key + "\"";
    }
    throw ScenarioError(where + ": " + (under.empty() ? "" : under + ": ") +
                        "a number beyond a double's range (" + e.what() + ")");
  }
  if (!doc.is_object()) throw ScenarioError(where + ": must be a JSON object");
  Scenario s;
  try {
    for (const auto& [key, value] : doc.items()) {
      if (key == "duration") {
        // Zero is refused here, while the vcd times below may be 0.
        if (!value.is_number() || !(value.get<double>() > 0) || value.get<double>() > kMaxDuration)
          throw ScenarioError("\"duration\" must be a positive number of seconds, at most 1e8");
        s.duration_s = value.get<double>();
      } else if (key == "seed") {
        // The library stores a whole number without a sign as unsigned if it fits 64 bits, and as
        // a double if it does not. So -1, 1.0 and 18446744073709551616 all fail this test.
        if (!value.is_number_unsigned())
          throw ScenarioError("\"seed\": " + value.dump() +
                              " is not a seed (a whole number 0 to 18446744073709551615)");
        s.seed = value.get<std::uint64_t>();
      } else if (key == "path") {
        // Only the description is stored, so it does not matter that the seed may be read after
        // the path.
        s.path = description_from_json(value, "path", base);
      } else if (key == "surface") {
        s.surface = description_from_json(value, "surface", base);
      } else if (key == "crystal") {
        // Comparing with a string is false for any other JSON type, so a number or true is refused
        // here too.
        if (value != "present" && value != "absent")
          throw ScenarioError("\"crystal\" must be \"present\" or \"absent\"");
        s.crystal_present = value == "present";
      } else if (key == "sensor") {
        s.sensor = sensor_state_from_json(value, "sensor");
      } else if (key == "drop_image_bytes") {
        s.drop_image_bytes = index_list_from_json(value, "\"drop_image_bytes\"");
      } else if (key == "corrupt_image_bytes") {
        s.corrupt_image_bytes = index_list_from_json(value, "\"corrupt_image_bytes\"");
      } else if (key == "counts_per_inch") {
        if (!value.is_number() || value.get<double>() <= 0 || value.get<double>() > 100000) {
          throw ScenarioError("\"counts_per_inch\" must be a positive number");
        }
        s.counts_per_inch = value.get<double>();
      } else if (key == "program") {
        if (value != "main" && value != "focus")
          throw ScenarioError("\"program\" must be \"main\" or \"focus\"");
        s.program = value.get<std::string>();
      } else if (key == "vcd_from" || key == "vcd_until") {
        if (!value.is_number() || !(value.get<double>() >= 0) || value.get<double>() > kMaxDuration)
          throw ScenarioError("\"" + key + "\" must be a number of seconds from 0 to 1e8");
        (key == "vcd_from" ? s.vcd_from_s : s.vcd_until_s) = value.get<double>();
      } else if (key == "vcd_on") {
        if (!value.is_string())
          throw ScenarioError("\"vcd_on\" must be an event as --vcd-on takes it");
        s.vcd_on = value.get<std::string>();
      } else if (key == "vcd") {
        if (!value.is_boolean()) throw ScenarioError("\"vcd\" must be true or false");
        s.keep_vcd = value.get<bool>();
      } else if (key == "steps") {
        s.steps = parse_steps(value, base);
      } else {
        throw ScenarioError(
            "unknown key \"" + key +
            "\" (known: duration, seed, path, surface, crystal, sensor, "
            "drop_image_bytes, corrupt_image_bytes, counts_per_inch, program, vcd, vcd_from, "
            "vcd_until, vcd_on, steps)");
      }
    }
  } catch (const ScenarioError& e) {
    // The messages caught here name the key or the step; the scenario's name is added once, for
    // all of them.
    throw ScenarioError(where + ": " + e.what());
  }
  // A path or surface that needs no file has an empty one and is passed over.
  for (const Description* d : {&s.path, &s.surface}) {
    if (!d->file.empty()) s.named_files.push_back({where + " " + d->what, d->file});
  }
  // Steps are numbered from 1 in the label, as in parse_steps's messages.
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    // The visitor is generic, so each kind of step must offer named_file(), which returns null
    // when the step names no file.
    const std::filesystem::path* file =
        std::visit([](const auto& k) { return k.named_file(); }, step.kind);
    if (file != nullptr) {
      s.named_files.push_back(
          {where + " step " + std::to_string(i + 1) + " (" + std::string(step.name()) + ")",
           *file});
    }
  }
  return s;
}

// Relative files inside the scenario are looked for beside it, not in the working directory. A
// bare "run.json" has an empty parent, which leaves them relative to the working directory, the
// same place.
Scenario load_scenario(const std::filesystem::path& file) {
  constexpr std::size_t kMaxScenarioBytes = 1 << 24;
  const std::string text = read_input_file(file, "scenario", kMaxScenarioBytes);
  return parse_scenario(text, file.parent_path(), file.string());
}

}  // namespace board::scenario
