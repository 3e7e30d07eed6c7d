// The XML escape the SVD file and the JUnit report share: markup escaped,
// and bytes XML 1.0 cannot carry (or that may not be UTF-8) made '?'.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "board/text/xml_escape.h"

namespace {

TEST(XmlEscape, MarkupEscapedAndUncarriableBytesReplaced) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"GPIO port A, 0x40010800 (CRL: 4-7)", "GPIO port A, 0x40010800 (CRL: 4-7)"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\"", "&quot;"},
      {"'", "&apos;"},
      {"a<b && c>'d' \"e\"", "a&lt;b &amp;&amp; c&gt;&apos;d&apos; &quot;e&quot;"},
      {"&amp;", "&amp;amp;"},                    // escaped again, not taken for markup
      {"line\nnext\tcell", "line\nnext\tcell"},  // line feed and tab are kept
      {"a\rb", "a?b"},
      {"a\0b"sv, "a?b"},
      {"\x01\x1f", "??"},
      {"\x7f", "?"},
      {"\x80\xff", "??"},
      {"caf\xc3\xa9", "caf??"},  // UTF-8 as well: the board's bytes need not be
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(board::text::xml_escaped(c.text), c.escaped);
  }
}

}  // namespace
