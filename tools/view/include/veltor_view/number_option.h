// The numbers veltor-view's options take, checked before they are
// converted: decimal digits only (no hexadecimal, no leading space), a
// finite value (no nan, no infinity, nothing that overflows), a whole
// number where the option counts something, and within the option's range.
#pragma once

#include <string>

namespace veltor::view {

struct NumberRule {
  const char* what;  // "a positive bit rate", for the message
  double min;
  double max;
  bool whole;  // an integer: no fraction, no exponent
};

// Empty when `text` is a number the rule accepts; else the reason, for the
// command line's message ("must be ... from 1 to 64, not 'nan'").
std::string check_number(const std::string& text, const NumberRule& rule);

}  // namespace veltor::view
