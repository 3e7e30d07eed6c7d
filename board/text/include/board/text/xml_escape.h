// Text for an XML element or attribute value, as the SVD file and the JUnit
// report write it.
#pragma once

#include <string>
#include <string_view>

namespace board::text {

// `text` with markup escaped (& < > " '); bytes XML 1.0 cannot carry, and
// any outside printable ASCII but line feed and tab, become '?' (a board
// may print anything, not always UTF-8).
std::string xml_escaped(std::string_view text);

}  // namespace board::text
