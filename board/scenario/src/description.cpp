/*
 * Turns a text such as "circle:radius=20" or the JSON object for it into a Description, and later
 * reads the parameters back with range checks. Both forms fill the same two maps, one of numbers
 * and one of the numbers' texts, so the code that builds from a Description need not know which
 * was written. Parsing accepts any parameter name. The builder then asks a DescriptionReader for
 * the parameters it takes, and finish(), called last, refuses what nobody asked for.
 */
#include "board/scenario/description.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "board/text/decimal_number.h"

namespace board::scenario {

namespace {

std::string describe(const Description& description) {
  return description.what + " '" + description.text + "'";
}

double parse_number(std::string_view text, const Description& description, const std::string& key) {
  const std::optional<double> value = board::text::decimal_number(text);
  if (!value) {
    throw ScenarioError(describe(description) + ": parameter '" + key + "' needs a number, not '" +
                        std::string(text) + "' (" + board::text::why_not_decimal(text) + ")");
  }
  return *value;
}

// One key=value parameter: its number, and its text as given (a seed is
// read from the text, exactly).
void add_value(Description& description, const std::string& key, std::string_view text) {
  if (description.values.count(key) != 0)
    throw ScenarioError(describe(description) + ": '" + key + "' given twice");
  // The number is parsed even for a seed, whose exact value comes from value_texts, so text that
  // is no number is refused here under its key.
  description.values[key] = parse_number(text, description, key);
  description.value_texts[key] = std::string(text);
}

std::filesystem::path resolve(const std::filesystem::path& file,
                              const std::filesystem::path& base) {
  // With base "runs", "a.csv" becomes "runs/a.csv"; an absolute file is kept. An empty base leaves
  // the file relative to the working directory.
  if (file.is_relative() && !base.empty()) return base / file;
  return file;
}

}  // namespace

// Reads straight into 64 bits, because a double would round large seeds: 9007199254740993 would
// become 9007199254740992. For "12x" from_chars stops at the x, so stop differs from end; one more
// than the largest value sets error.
std::uint64_t parse_seed(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign but a minus; digits only, then.
  if (text.empty() || text.front() == '-' || error != std::errc() || stop != end) {
    throw ScenarioError(std::string(what) + ": '" + std::string(text) +
                        "' is not a seed (a whole number 0 to 18446744073709551615)");
  }
  return value;
}

// Decides how both parsers treat the kind: in text, what follows the colon starts with a file
// name, and in JSON "file" is required. Any other kind is refused a file.
bool takes_file(std::string_view kind) {
  return kind == "csv" || kind == "pgm";
}

Description parse_description(std::string_view text, std::string_view what,
                              const std::filesystem::path& base) {
  Description description;
  description.what = what;
  description.text = text;
  const std::size_t colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text, so "still" is a kind with no
  // parameters.
  description.kind = text.substr(0, colon);
  if (description.kind.empty()) throw ScenarioError(std::string(what) + " is empty");
  if (colon == std::string_view::npos) {
    if (takes_file(description.kind))
      throw ScenarioError(describe(description) + ": needs a file, " + description.kind + ":FILE");
    return description;
  }
  std::string_view rest = text.substr(colon + 1);
  if (takes_file(description.kind)) {
    // Trailing ",key=value" items are parameters: pgm:floor.pgm,pixel_mm=0.1.
    for (std::size_t comma = rest.rfind(','); comma != std::string_view::npos;
         comma = rest.rfind(',')) {
      // Items come off the right end, so a comma inside the file name survives: in "csv:a,b.csv"
      // the last item "b.csv" has no equals sign, the loop stops and the file is "a,b.csv".
      const std::string_view item = rest.substr(comma + 1);
      const std::size_t equals = item.find('=');
      if (equals == std::string_view::npos || equals == 0) break;
      add_value(description, std::string(item.substr(0, equals)), item.substr(equals + 1));
      rest = rest.substr(0, comma);
    }
    // Parameters alone are not enough: "pgm:,pixel_mm=1" leaves nothing in front of its comma.
    if (rest.empty())
      throw ScenarioError(describe(description) + ": needs a file, " + description.kind + ":FILE");
    description.file = resolve(std::filesystem::path(std::string(rest)), base);
    return description;
  }
  // "circle:" has no items and is accepted, as is one trailing comma, which leaves rest empty. Two
  // commas in a row give an empty item, which is refused below.
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      throw ScenarioError(describe(description) + ": expected key=value, got '" +
                          std::string(item) + "'");
    }
    add_value(description, std::string(item.substr(0, equals)), item.substr(equals + 1));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return description;
}

Description description_from_json(const nlohmann::json& value, std::string_view what,
                                  const std::filesystem::path& base) {
  if (value.is_string()) return parse_description(value.get<std::string>(), what, base);
  if (!value.is_object()) {
    throw ScenarioError(std::string(what) +
                        " must be a string such as \"circle:radius=20\" or an object");
  }
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) {
    throw ScenarioError(std::string(what) + " object needs a \"type\" string");
  }
  Description description;
  description.what = what;
  description.kind = type->get<std::string>();
  // Messages quote the description by its text, so the object is kept as compact JSON; it must be
  // set before the loop, which can throw.
  description.text = value.dump();
  for (const auto& [key, item] : value.items()) {
    if (key == "type") continue;
    if (key == "file") {
      if (!item.is_string())
        throw ScenarioError(describe(description) + ": \"file\" must be a string");
      description.file = resolve(std::filesystem::path(item.get<std::string>()), base);
      continue;
    }
    if (!item.is_number())
      throw ScenarioError(describe(description) + ": parameter '" + key + "' needs a number");
    description.values[key] = item.get<double>();
    // dump() writes an integer with all its digits, so a large seed stays exact here although the
    // double in values is rounded. A seed of 5.0 is dumped with its point and refused by
    // parse_seed.
    description.value_texts[key] = item.dump();
  }
  if (takes_file(description.kind) && description.file.empty()) {
    throw ScenarioError(describe(description) + ": needs a \"file\"");
  }
  if (!takes_file(description.kind) && !description.file.empty()) {
    throw ScenarioError(describe(description) + ": takes no \"file\"");
  }
  return description;
}

// Notes the key as known even when it is absent, since finish() compares against these names and
// lists them in its message. The bounds are inclusive and apply to a given value only; the
// fallback is returned unchecked.
double DescriptionReader::get(const std::string& key, double fallback, double min, double max) {
  known_ += (known_.empty() ? "" : ", ") + key;
  const auto found = description_.values.find(key);
  if (found == description_.values.end()) return fallback;
  const double value = found->second;
  if (value < min || value > max) {
    char range[96];
    std::snprintf(range, sizeof range, "%g to %g", min, max);
    throw ScenarioError(describe(description_) + ": '" + key + "' must be " + range);
  }
  return value;
}

// Takes the text instead of the number, so that all 64 bits arrive as written.
std::uint64_t DescriptionReader::get_seed(const std::string& key, std::uint64_t fallback) {
  known_ += (known_.empty() ? "" : ", ") + key;
  const auto found = description_.value_texts.find(key);
  if (found == description_.value_texts.end()) return fallback;
  return parse_seed(found->second, describe(description_) + ": '" + key + "'");
}

// Call it after the last get() or get_seed(); a parameter not yet asked for counts as unknown.
void DescriptionReader::finish() const {
  for (const auto& entry : description_.values) {
    // The second search wraps names in separators to match whole ones. With "speed, angle" known,
    // "peed" passes the first search, but ", peed," is not in ", speed, angle,".
    if (known_.find(entry.first) == std::string::npos ||
        (", " + known_ + ",").find(", " + entry.first + ",") == std::string::npos) {
      throw ScenarioError(
          describe(description_) + ": unknown parameter '" + entry.first + "'" +
          (known_.empty() ? std::string(" (it takes none)") : " (known: " + known_ + ")"));
    }
  }
}

}  // namespace board::scenario
