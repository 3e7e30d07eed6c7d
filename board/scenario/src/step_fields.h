// Reading the fields of a scenario step; each throws ScenarioError saying
// what the field must be.
#pragma once

#include <initializer_list>

#include <nlohmann/json_fwd.hpp>

namespace board::scenario {

// A number of seconds, up to the longest run; 0 only where allowed.
double seconds_field(const nlohmann::json& value, const char* what, bool zero_allowed);

// An object holding only the keys given, each checked by the caller.
void only_keys(const nlohmann::json& value, std::initializer_list<const char*> keys,
               const char* action);

}  // namespace board::scenario
