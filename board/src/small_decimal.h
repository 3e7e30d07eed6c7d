// A short run of decimal digits in a name (a process id, a descriptor
// number): its value, or none for anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace board {

inline std::optional<int> small_decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoi(std::string(digits));
}

}  // namespace board
