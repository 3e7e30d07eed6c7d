// What counts as a number where a person writes one: decimals only (the
// scenario files, veltor-sim's and veltor-view's options).
#include <gtest/gtest.h>

#include "board/text/decimal_number.h"

namespace {

using board::text::decimal_number;
using board::text::why_not_decimal;

// The two functions must agree on every row: a text with a value gives an empty reason, a refused
// one gives no value and a reason.
TEST(DecimalNumber, OnlyFiniteDecimalsAreNumbers) {
  // Too small is not an error, unlike too large: 1e-400 underflows to 0 and is accepted, and
  // 4e-320 stays a subnormal.
  const struct {
    const char* text;
    double value;
  } numbers[] = {{"20", 20},    {"-0.5", -0.5},
                 {"+3", 3},     {".25", 0.25},
                 {"5.", 5},     {"1e-3", 1e-3},
                 {"1e-400", 0}, {"4e-320", 4e-320},
                 {"2E+2", 200}, {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.text);
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(decimal_number(n.text));
    EXPECT_DOUBLE_EQ(*decimal_number(n.text), n.value);
    EXPECT_EQ(why_not_decimal(n.text), "");
  }
  // A sign or capitals must not hide the cause: -0X1p3 is still reported as hexadecimal.
  const struct {
    const char* text;
    const char* why;
  } refused[] = {
      {"0x10", "hexadecimal"},   {"-0X1p3", "hexadecimal"},  {"nan", "not a number"},
      {"-NaN", "not a number"},  {"inf", "infinite"},        {"-Infinity", "infinite"},
      {"1e400", "out of range"}, {"-1e309", "out of range"}, {"", "not a decimal"},
      {"1e", "not a decimal"},   {"1 ", "not a decimal"},    {"0b11", "not a decimal"},
      {".", "not a decimal"},    {"--1", "not a decimal"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    EXPECT_FALSE(decimal_number(r.text));
    // Matches a fragment, so the rest of the message may change; an empty reason fails.
    EXPECT_NE(why_not_decimal(r.text).find(r.why), std::string::npos) << why_not_decimal(r.text);
  }
}

}  // namespace
