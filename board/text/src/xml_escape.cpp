/*
 * Builds the escaped copy byte by byte, replacing what XML text cannot hold as it stands.
 */
#include "board/text/xml_escape.h"

namespace board::text {

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Bytes are judged singly, so a two-byte UTF-8 character becomes two question marks.
        out += (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' ? ch : '?';
        break;
    }
  }
  return out;
}

}  // namespace board::text
