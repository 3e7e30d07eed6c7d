/*
 * Turns a short text such as "circle:radius=20", or a JSON object with a "type", into a Spec: a
 * kind plus either named numbers or, for csv and pgm, a file path. Parsing does not know which
 * parameters a kind takes. A SpecReader settles that later: its user calls get for each parameter
 * the kind knows, then finish, which refuses whatever was never asked for. Errors are thrown as
 * ScenarioError and mostly quote the description through describe.
 */
#include "board/scenario/spec.h"

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace board::scenario {

namespace {

std::string describe(const Spec& spec) {
  return spec.what + " '" + spec.text + "'";
}

// strtod needs a terminated string, which a view into a longer text is not, hence the copy. The
// number must fill the whole text: "20mm" stops at the "m" and is refused. errno is cleared first
// because strtod leaves it alone on success, and isfinite catches "inf" and "nan", which strtod
// accepts.
double parse_number(std::string_view text, const Spec& spec, const std::string& key) {
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || errno != 0 || !std::isfinite(value)) {
    throw ScenarioError(describe(spec) + ": parameter '" + key + "' needs a number, not '" + copy +
                        "'");
  }
  return value;
}

// An absolute file, or an empty base, leaves the path as given.
std::filesystem::path resolve(const std::filesystem::path& file,
                              const std::filesystem::path& base) {
  if (file.is_relative() && !base.empty()) return base / file;
  return file;
}

}  // namespace

bool takes_file(std::string_view kind) {
  return kind == "csv" || kind == "pgm";
}

Spec parse_spec(std::string_view text, std::string_view what, const std::filesystem::path& base) {
  Spec spec;
  spec.what = what;
  spec.text = text;
  const std::size_t colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text as the kind.
  spec.kind = text.substr(0, colon);
  if (spec.kind.empty()) throw ScenarioError(std::string(what) + " is empty");
  if (colon == std::string_view::npos) {
    if (takes_file(spec.kind))
      throw ScenarioError(describe(spec) + ": needs a file, " + spec.kind + ":FILE");
    return spec;
  }
  std::string_view rest = text.substr(colon + 1);
  if (takes_file(spec.kind)) {
    if (rest.empty())
      throw ScenarioError(describe(spec) + ": needs a file, " + spec.kind + ":FILE");
    // All text after the first colon is the path, so a file name may itself hold commas, colons or
    // "=".
    spec.file = resolve(std::filesystem::path(std::string(rest)), base);
    return spec;
  }
  // For "radius=20,x=1" the first pass stores radius and leaves "x=1"; the second finds no comma
  // and breaks. A trailing comma leaves rest empty and ends the loop quietly, while an empty item
  // between two commas has no "=" and is refused.
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      throw ScenarioError(describe(spec) + ": expected key=value, got '" + std::string(item) + "'");
    }
    const std::string key(item.substr(0, equals));
    if (spec.values.count(key) != 0)
      throw ScenarioError(describe(spec) + ": '" + key + "' given twice");
    spec.values[key] = parse_number(item.substr(equals + 1), spec, key);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return spec;
}

Spec spec_from_json(const nlohmann::json& value, std::string_view what,
                    const std::filesystem::path& base) {
  if (value.is_string()) return parse_spec(value.get<std::string>(), what, base);
  if (!value.is_object()) {
    throw ScenarioError(std::string(what) +
                        " must be a string such as \"circle:radius=20\" or an object");
  }
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) {
    throw ScenarioError(std::string(what) + " object needs a \"type\" string");
  }
  Spec spec;
  spec.what = what;
  spec.kind = type->get<std::string>();
  // Set before the loop, since describe quotes it in the errors thrown there.
  spec.text = value.dump();
  for (const auto& [key, item] : value.items()) {
    if (key == "type") continue;
    if (key == "file") {
      if (!item.is_string()) throw ScenarioError(describe(spec) + ": \"file\" must be a string");
      spec.file = resolve(std::filesystem::path(item.get<std::string>()), base);
      continue;
    }
    if (!item.is_number())
      throw ScenarioError(describe(spec) + ": parameter '" + key + "' needs a number");
    spec.values[key] = item.get<double>();
  }
  if (takes_file(spec.kind) && spec.file.empty()) {
    throw ScenarioError(describe(spec) + ": needs a \"file\"");
  }
  if (!takes_file(spec.kind) && !spec.file.empty()) {
    throw ScenarioError(describe(spec) + ": takes no \"file\"");
  }
  return spec;
}

// The name is noted before the lookup, so finish can list it even when the parameter was not
// given. The fallback is returned without a range check; a given value may equal min or max.
double SpecReader::get(const std::string& key, double fallback, double min, double max) {
  known_ += (known_.empty() ? "" : ", ") + key;
  const auto found = spec_.values.find(key);
  if (found == spec_.values.end()) return fallback;
  const double value = found->second;
  if (value < min || value > max) {
    char range[96];
    std::snprintf(range, sizeof range, "%g to %g", min, max);
    throw ScenarioError(describe(spec_) + ": '" + key + "' must be " + range);
  }
  return value;
}

// Call after the last get, or valid parameters are reported as unknown.
void SpecReader::finish() const {
  for (const auto& entry : spec_.values) {
    // The list and the name are both wrapped in separators so that only whole names match: with
    // "radius" known, "rad" is found by the first test but ", rad," is not in ", radius,".
    if (known_.find(entry.first) == std::string::npos ||
        (", " + known_ + ",").find(", " + entry.first + ",") == std::string::npos) {
      throw ScenarioError(
          describe(spec_) + ": unknown parameter '" + entry.first + "'" +
          (known_.empty() ? std::string(" (it takes none)") : " (known: " + known_ + ")"));
    }
  }
}

}  // namespace board::scenario
