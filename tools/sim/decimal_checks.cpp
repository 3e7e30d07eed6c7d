/*
 * Builds the CLI11 validators for numeric options, which accept a text by returning an empty
 * string and refuse it by returning the message to show.
 */
#include "decimal_checks.h"

#include <string>

#include "board/text/decimal_number.h"

namespace sim {

CLI::Validator decimal_check() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::string why = board::text::why_not_decimal(text);
        return why.empty() ? "" : "'" + text + "' is not a decimal number (" + why + ")";
      },
      "DECIMAL");
}

CLI::Validator whole_number_check() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Nine digits reach 999999999, which fits in 32 bits. Leading zeros count towards the
        // nine, and signs are refused.
        if (!text.empty() && text.size() <= 9 &&
            text.find_first_not_of("0123456789") == std::string::npos) {
          return "";
        }
        return "'" + text + "' is not a whole number of at most 9 decimal digits";
      },
      "N");
}

}  // namespace sim
