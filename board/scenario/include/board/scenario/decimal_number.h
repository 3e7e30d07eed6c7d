// The scenario's numbers are finite decimals as a person writes them, the
// parser veltor-view's options use too (board/text).
#pragma once

#include "board/text/decimal_number.h"

namespace board::scenario {

using board::text::decimal_number;
using board::text::why_not_decimal;

}  // namespace board::scenario
