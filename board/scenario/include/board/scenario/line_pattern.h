// A regular expression a printed line must match whole (RE2's syntax).
// RE2 matches in time linear in the line and in bounded memory whatever
// the pattern, and refuses what it cannot bound (deep nesting, huge
// repeats), so no pattern can hang, exhaust the stack of or crash a run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace board::scenario {

// The pattern in quotes for a message, cut short when long ("…" and its
// length), so that a huge pattern does not flood standard error.
std::string quoted_pattern(std::string_view pattern);

class LinePattern {
 public:
  // Matches nothing until compiled.
  LinePattern() = default;
  // Throws ScenarioError: "WHERE: invalid regular expression "P" (why)"
  // (WHERE left out when empty: the caller names the place).
  static LinePattern compile(std::string_view pattern, std::string_view where);

  bool matches(std::string_view line) const;

 private:
  std::shared_ptr<const re2::RE2> re_;  // shared: steps are copied, RE2 is not
};

}  // namespace board::scenario
