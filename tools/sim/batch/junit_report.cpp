#include "junit_report.h"

#include <cstdio>

namespace sim {

namespace {

// Text for an attribute or element: markup escaped; bytes XML 1.0 cannot
// carry, and any outside ASCII (the board may print anything), become '?'.
std::string escaped(const std::string& text) {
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
        out += (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' ? ch : '?';
        break;
    }
  }
  return out;
}

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::string junit_xml(const std::vector<CaseResult>& cases) {
  std::size_t failures = 0;
  std::size_t skipped = 0;
  double wall = 0;
  for (const CaseResult& c : cases) {
    failures += c.outcome == Outcome::Failed || c.outcome == Outcome::Stopped ? 1 : 0;
    skipped += c.outcome == Outcome::NotRun ? 1 : 0;
    wall += c.wall_s;
  }
  const std::string counts = "tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                             std::to_string(skipped) + "\" time=\"" + figure(wall) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites " + counts + ">\n";
  xml += "  <testsuite name=\"veltor-sim\" " + counts + ">\n";
  for (const CaseResult& c : cases) {
    xml += "    <testcase name=\"" + escaped(c.name) + "\" classname=\"" + escaped(c.classname) +
           "\" time=\"" + figure(c.wall_s) + "\">\n";
    xml += "      <properties><property name=\"virtual_s\" value=\"" + figure(c.virtual_s) +
           "\"/></properties>\n";
    if (c.outcome == Outcome::NotRun) {
      xml += "      <skipped message=\"" + escaped(c.reason) + "\"/>\n";
    } else if (c.outcome != Outcome::Passed) {
      xml += "      <failure message=\"" + escaped(c.reason) + "\">" + escaped(c.output) +
             "</failure>\n";
    }
    if (c.outcome == Outcome::Passed && !c.output.empty())
      xml += "      <system-err>" + escaped(c.output) + "</system-err>\n";
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace sim
