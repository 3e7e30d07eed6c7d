/*
 * Field checks shared by the step parsers: seconds_field returns a duration within bounds, and
 * only_keys refuses a value that is not an object or has a key outside the list.
 */
#include "step_fields.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "board/scenario/scenario.h"

namespace board::scenario {

double seconds_field(const nlohmann::json& value, const char* what, bool zero_allowed) {
  if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0 ||
      (!zero_allowed && value.get<double>() == 0) || value.get<double>() > kMaxDuration) {
    throw ScenarioError(std::string("\"") + what + "\" must be a number of seconds" +
                        (zero_allowed ? ", 0 or more" : " above 0"));
  }
  return value.get<double>();
}

// Missing keys pass, so an empty object is accepted here and the caller must test for presence.
// Once this returns, the caller can rely on value being an object.
void only_keys(const nlohmann::json& value, std::initializer_list<const char*> keys,
               const char* action) {
  if (!value.is_object()) {
    std::string list;
    for (const char* k : keys) list += (list.empty() ? "\"" : ", \"") + std::string(k) + "\"";
    throw ScenarioError(std::string("\"") + action + "\" must be an object with " + list);
  }
  for (const auto& [key, item] : value.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) throw ScenarioError("unknown field \"" + key + "\" in \"" + action + "\"");
  }
}

}  // namespace board::scenario
