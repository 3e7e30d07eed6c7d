#include "board/scenario/line_pattern.h"

#include <re2/re2.h>

#include "board/scenario/description.h"

namespace board::scenario {

namespace {

// What RE2 may spend compiling one pattern; a line is at most 256 bytes.
constexpr std::int64_t kMaxPatternMemory = 8 << 20;

constexpr std::size_t kShownPatternBytes = 120;

}  // namespace

std::string quoted_pattern(std::string_view pattern) {
  if (pattern.size() <= kShownPatternBytes) return "\"" + std::string(pattern) + "\"";
  return "\"" + std::string(pattern.substr(0, kShownPatternBytes)) + "...\" (" +
         std::to_string(pattern.size()) + " characters)";
}

LinePattern LinePattern::compile(std::string_view pattern, std::string_view where) {
  RE2::Options options;
  options.set_log_errors(false);
  // A line is bytes (a garbage sensor prints any): each byte is one
  // character, so that "." and "[^,]" match every byte, as they would in
  // UTF-8 text only for valid sequences.
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_max_mem(kMaxPatternMemory);
  auto re =
      std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) {
    const std::string& why = re->error();  // names the bad part, which may be long
    throw ScenarioError(std::string(where) + (where.empty() ? "" : ": ") +
                        "invalid regular expression " + quoted_pattern(pattern) + " (" +
                        why.substr(0, kShownPatternBytes) +
                        (why.size() > kShownPatternBytes ? "...)" : ")"));
  }
  LinePattern compiled;
  compiled.re_ = std::move(re);
  return compiled;
}

bool LinePattern::matches(std::string_view line) const {
  return re_ && RE2::FullMatch(re2::StringPiece(line.data(), line.size()), *re_);
}

}  // namespace board::scenario
