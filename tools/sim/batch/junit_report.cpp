/*
 * Turns the results of a batch into one XML string. junit_xml groups the cases by classname and
 * tallies them with Counts, once over everything for the root element and once per folder for its
 * suite. Each case's element comes from testcase, which takes its system-out text from system_out.
 * Text from the results stays raw until it is put into the XML, where it is escaped once.
 */
#include "junit_report.h"

#include <cstdio>

#include "board/text/xml_escape.h"

namespace sim {

namespace {

using board::text::xml_escaped;

// Rounds to three decimals, so 1.23456 gives 1.235; snprintf keeps the text within the buffer.
std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

struct Counts {
  std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
  double time = 0;

  // Must sort outcomes as testcase does, or the totals would disagree with the elements below
  // them: Stopped counts as a failure, and Passed adds only to tests and time. A case passed in
  // 1.5 s and one stopped after 0.25 s give 2 tests, 1 failure and a time of 1.750.
  void add(const CaseResult& c) {
    tests += 1;
    failures += c.outcome == Outcome::Failed || c.outcome == Outcome::Stopped ? 1 : 0;
    errors += c.outcome == Outcome::Errored ? 1 : 0;
    skipped += c.outcome == Outcome::NotRun ? 1 : 0;
    time += c.wall_s;
  }
  // The schema has no `skipped` on testsuites.
  std::string attributes(bool with_skipped) const {
    std::string a = "tests=\"" + std::to_string(tests) + "\" failures=\"" +
                    std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\"";
    if (with_skipped) a += " skipped=\"" + std::to_string(skipped) + "\"";
    return a + " time=\"" + figure(time) + "\"";
  }
};

std::string system_out(const CaseResult& c) {
  std::string text;
  // With no virtual time for these two outcomes, a case that also has no artefacts and no serial
  // lines yields empty text, and testcase then leaves system-out away.
  if (c.outcome != Outcome::Errored && c.outcome != Outcome::NotRun)
    text += "virtual time " + figure(c.virtual_s) + " s\n";
  if (!c.artifacts.empty()) {
    text += "artefacts:";
    for (const std::string& a : c.artifacts) text += " " + a;
    text += "\n";
  }
  // The note comes before the serial text because the lines missing are the earliest. The pointer
  // to serial.log is given only when artefacts were kept; otherwise 120 dropped lines read "(the
  // first 120 serial lines left out)".
  if (c.serial_lines_left_out != 0) {
    text += "(the first " + std::to_string(c.serial_lines_left_out) + " serial lines left out";
    text += c.artifacts.empty() ? ")\n" : "; all in serial.log)\n";
  }
  return text + c.serial;
}

std::string testcase(const CaseResult& c) {
  std::string xml = "    <testcase name=\"" + xml_escaped(c.name) + "\" classname=\"" +
                    xml_escaped(c.classname) + "\" time=\"" + figure(c.wall_s) + "\">\n";
  // Failed and Stopped both reach the last branch, as would an outcome added later. nullptr stands
  // for a pass, which gets no result element.
  const char* element = c.outcome == Outcome::NotRun    ? "skipped"
                        : c.outcome == Outcome::Errored ? "error"
                        : c.outcome == Outcome::Passed  ? nullptr
                                                        : "failure";
  if (element != nullptr) {
    xml += std::string("      <") + element + " message=\"" + xml_escaped(c.reason) + "\"";
    if (!c.type.empty()) xml += " type=\"" + xml_escaped(c.type) + "\"";
    // Without detail the element closes itself; with it, the detail becomes the element's body.
    xml += c.detail.empty() ? "/>\n" : ">" + xml_escaped(c.detail) + "</" + element + ">\n";
  }
  const std::string out = system_out(c);
  if (!out.empty()) xml += "      <system-out>" + xml_escaped(out) + "</system-out>\n";
  if (!c.output.empty()) xml += "      <system-err>" + xml_escaped(c.output) + "</system-err>\n";
  return xml + "    </testcase>\n";
}

}  // namespace

std::string junit_xml(const std::vector<CaseResult>& cases, const SuiteInfo& info) {
  // One suite per folder, in the order the folders first come.
  std::vector<std::string> folders;
  // A linear search keeps first-seen order, which a sorted set would lose; its cost grows with
  // cases times folders.
  for (const CaseResult& c : cases) {
    bool known = false;
    for (const std::string& f : folders) known = known || f == c.classname;
    if (!known) folders.push_back(c.classname);
  }
  Counts all;
  for (const CaseResult& c : cases) all.add(c);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"veltor-sim " + xml_escaped(info.backend) + "\" " +
         all.attributes(false) + ">\n";
  for (const std::string& folder : folders) {
    // The suite's opening tag carries the counts, so the cases are gathered in `body` first and
    // appended after the tag and the properties.
    Counts counts;
    std::string body;
    for (const CaseResult& c : cases) {
      if (c.classname != folder) continue;
      counts.add(c);
      body += testcase(c);
    }
    xml += "  <testsuite name=\"" + xml_escaped(folder + " (" + info.backend + ")") + "\" " +
           counts.attributes(true) + " timestamp=\"" + xml_escaped(info.timestamp) +
           "\" hostname=\"" + xml_escaped(info.hostname) + "\">\n";
    xml += "    <properties>\n";
    for (const auto& [name, value] : info.properties) {
      xml += "      <property name=\"" + xml_escaped(name) + "\" value=\"" + xml_escaped(value) +
             "\"/>\n";
    }
    xml += "    </properties>\n" + body + "  </testsuite>\n";
  }
  return xml + "</testsuites>\n";
}

}  // namespace sim
