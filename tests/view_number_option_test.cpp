// veltor-view's number options: finite decimals only, whole where the
// option counts something, within the option's range; the message names
// the rule and the text given.
#include <gtest/gtest.h>

#include "veltor_view/number_option.h"

namespace {

using veltor::view::check_number;
using veltor::view::NumberRule;

TEST(ViewNumberOption, DecimalsWithinTheRuleOnly) {
  // The last field demands a whole number in plain digits: pixels refuses "4.0" and "4e0" although
  // both equal 4, while cpi takes "4e2" and "400.5".
  const NumberRule pixels{"a pixel count", 1, 64, true};
  const NumberRule cpi{"the sensor's resolution", 1, 1e6, false};
  const struct {
    const NumberRule* rule;
    const char* text;
    bool taken;
  } cases[] = {
      {&pixels, "4", true},    {&pixels, "+4", true},   {&pixels, "064", true},
      {&pixels, "65", false},  {&pixels, "0", false},   {&pixels, "4.0", false},
      {&pixels, "4e0", false}, {&pixels, "0x4", false}, {&pixels, "+-4", false},
      {&pixels, " 4", false},  {&cpi, "400", true},     {&cpi, "4e2", true},
      {&cpi, "400.5", true},   {&cpi, "1.", true},      {&cpi, "1e6", true},
      {&cpi, "1e7", false},    {&cpi, ".5", false},     {&cpi, "1e-400", false},
      {&cpi, "1e400", false},  {&cpi, "nan", false},    {&cpi, "inf", false},
      {&cpi, "0x10", false},   {&cpi, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule->what) + " " + c.text);
    // An empty result means the text is taken; otherwise the result is the message itself, so a
    // failed check prints it too.
    EXPECT_EQ(check_number(c.text, *c.rule).empty(), c.taken) << check_number(c.text, *c.rule);
  }
  EXPECT_EQ(check_number("2.5", pixels),
            "must be a pixel count (a whole decimal number from 1 to 64), not '2.5'");
  // Comparisons such as nan < 1 and nan > 1e6 are both false, so two range checks of that form
  // would let "nan" through. The limit 1e6 is printed as 1000000, not with an exponent.
  EXPECT_EQ(check_number("nan", cpi),
            "must be the sensor's resolution (a finite decimal number from 1 to 1000000), not "
            "'nan'");
}

}  // namespace
