#include "veltor_view/number_option.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace veltor::view {

namespace {

// The whole of `text` as a decimal number, or nothing (trailing text, out
// of range of a double, not a number at all).
bool parse_decimal(const std::string& text, bool whole, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  if (whole) {
    long long integer = 0;
    const auto [end, error] = std::from_chars(first, last, integer, 10);
    value = static_cast<double>(integer);
    return error == std::errc() && end == last && first != last;
  }
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  return error == std::errc() && end == last && first != last && std::isfinite(value);
}

}  // namespace

std::string check_number(const std::string& text, const NumberRule& rule) {
  double value = 0;
  if (parse_decimal(text, rule.whole, value) && value >= rule.min && value <= rule.max) return {};
  char range[96];
  std::snprintf(range, sizeof range, "%s from %.15g to %.15g",
                rule.whole ? "a whole decimal number" : "a finite decimal number", rule.min,
                rule.max);
  return std::string("must be ") + rule.what + " (" + range + "), not '" + text + "'";
}

}  // namespace veltor::view
