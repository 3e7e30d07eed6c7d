// A number as a person writes it in decimal: an optional sign, digits with
// an optional point, an optional exponent ("20", "-0.5", "1e-3"). Hex
// ("0x10"), NaN, infinities and figures beyond a double's range are not
// numbers here: each would silently mean something else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace board::text {

// The value, or nullopt for anything but a finite decimal.
std::optional<double> decimal_number(std::string_view text);

// Why `text` is not a finite decimal, for a message ("hexadecimal is not
// taken", "out of range"); empty when it is one.
std::string why_not_decimal(std::string_view text);

}  // namespace board::text
