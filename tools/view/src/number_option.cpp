/*
 * Checks an option's text against a rule and returns an empty string if it is accepted, otherwise
 * the message to show.
 */
#include "veltor_view/number_option.h"

#include <cstdio>
#include <optional>

#include "board/text/decimal_number.h"

namespace veltor::view {

std::string check_number(const std::string& text, const NumberRule& rule) {
  std::optional<double> value = board::text::decimal_number(text);
  // A whole number is written without a point or an exponent.
  if (rule.whole && text.find_first_of(".eE") != std::string::npos) value.reset();
  // Both bounds are inclusive. A whole-number rule has already dropped "5.0" and "1e3" here,
  // although their values are whole.
  if (value && *value >= rule.min && *value <= rule.max) return {};
  char range[96];
  std::snprintf(range, sizeof range, "%s from %.15g to %.15g",
                rule.whole ? "a whole decimal number" : "a finite decimal number", rule.min,
                rule.max);
  return std::string("must be ") + rule.what + " (" + range + "), not '" + text + "'";
}

}  // namespace veltor::view
