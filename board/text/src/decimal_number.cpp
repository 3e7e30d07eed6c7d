#include "board/text/decimal_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace board::text {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// [+-] digits [. digits] [e [+-] digits], at least one digit before the
// exponent: the shape alone, checked before any conversion.
bool decimal_shape(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = 0;
    while (at < text.size() && digit(text[at])) ++at, ++exponent;
    if (exponent == 0) return false;
  }
  return at == text.size();
}

}  // namespace

std::optional<double> decimal_number(std::string_view text) {
  if (!decimal_shape(text)) return std::nullopt;
  // from_chars takes no leading plus.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too small for a normal double is a figure near zero, which strtod
    // gives (a subnormal, or 0); too large is no figure at all.
    const std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
  }
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string why_not_decimal(std::string_view text) {
  if (decimal_number(text)) return "";
  if (decimal_shape(text)) return "out of range";
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string_view bare = lower.empty() || (lower[0] != '+' && lower[0] != '-')
                                    ? std::string_view(lower)
                                    : std::string_view(lower).substr(1);
  if (bare.starts_with("0x")) return "hexadecimal is not taken; write it in decimal";
  if (bare.starts_with("nan")) return "not a number";
  if (bare.starts_with("inf")) return "infinite";
  return "not a decimal number";
}

}  // namespace board::text
