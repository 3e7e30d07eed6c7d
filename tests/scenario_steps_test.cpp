// Scenario steps as written: what each parses to, and the message a bad one
// gets (naming the file, the step and what is wrong).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/scenario/scenario.h"
#include "board/scenario/steps.h"

using board::scenario::parse_scenario;
using board::scenario::ScenarioError;

namespace {

// Checks how the steps of a scenario are parsed, from JSON text to typed steps or to an error
// message. A table covers good and bad step lists: good ones are turned back into one line of text
// and compared, bad ones must throw a message with the expected fragment. A second test walks the
// registry of step kinds, so a kind added there is covered without a new table row. The last test
// covers how a wait-line pattern is matched.
std::string summaries(const std::vector<board::scenario::Step>& steps) {
  std::string text;
  for (const auto& s : steps) {
    // The separator goes in front of each step except the first, when the text is still empty.
    text += text.empty() ? "" : " | ";
    // to_string prints six decimals, so four characters keep two of them for times below 10 s: 0.5
    // becomes 0.500000 and then 0.50. A time of 10 s or more would keep only one decimal.
    if (s.at_s) text += "at " + std::to_string(*s.at_s).substr(0, 4) + ": ";
    if (s.after_s) text += "after " + std::to_string(*s.after_s).substr(0, 4) + ": ";
    text += s.summary();
    // get_if gives null for the other kinds. The timeout is added here because a wait-line's own
    // summary leaves it out.
    const auto* wait = std::get_if<board::scenario::WaitLine>(&s.kind);
    if (wait != nullptr && wait->timeout_s)
      text += " within " + std::to_string(*wait->timeout_s).substr(0, 4);
  }
  return text;
}

// A row fills in either parsed or message and leaves the other empty; an empty parsed is what
// marks the row as one that must fail.
struct Row {
  const char* steps;    // the "steps" value
  const char* parsed;   // the steps' summaries, or "" when it must fail
  const char* message;  // part of the message, when it must fail
};

// A no-line step takes up its whole time when the next "at" is checked: starting at 2 s and
// lasting 1 s, it allows a step at 3 s but not one at 2.5 s. A path given as an object is printed
// with its keys in alphabetical order, as the JSON library stores them, so radius comes before
// type whatever order was written.
const Row kRows[] = {
    {R"([{"wait-line": "^-?[0-9]+,-?[0-9]+$", "timeout": 0.4}])",
     R"(wait-line "^-?[0-9]+,-?[0-9]+$" within 0.40)", ""},
    {R"([{"at": 1, "set-sensor": "absent-low"}, {"after": 0.5, "expect-no-line": 1.5}])",
     "at 1.00: set-sensor absent-low | after 0.50: expect-no-line 1.5 s", ""},
    {R"([{"expect-pin": {"pin": "PC6", "level": 1}}, {"expect-pin": {"pin": "CS", "level": false}}])",
     "expect-pin PC6=1 | expect-pin CS=0", ""},
    {R"([{"expect-no-violation": true}, {"expect-no-violation": "read-wait"}])",
     "expect-no-violation | expect-no-violation read-wait", ""},
    {R"([{"expect-position": {"tolerance_mm": 1}}, {"expect-stack-below": 400}, {"end": true}])",
     "expect-position | expect-stack-below 400 | end", ""},
    {R"([{"set-path": "line:speed=10"}, {"set-path": {"type": "circle", "radius": 5}}])",
     R"(set-path line:speed=10 | set-path {"radius":5,"type":"circle"})", ""},
    {R"([{"at": 2, "expect-no-line": 1}, {"at": 3, "end": true}])",
     "at 2.00: expect-no-line 1 s | at 3.00: end", ""},

    {R"({"wait-line": "x"})", "", R"(scenario t.json: "steps" must be a list of steps)"},
    {R"([{"wait": "x"}])", "", R"(scenario t.json: step 1: unknown field "wait")"},
    {R"([{}])", "", "step 1: no action (one of wait-line, "},
    {R"([{"end": true, "wait-line": "x"}])", "", "step 1: two actions"},
    {R"([{"end": true}, {"wait-line": "("}])", "",
     R"(step 2 (wait-line): invalid regular expression "(")"},
    {R"([{"wait-line": 5}])", "",
     R"(step 1 (wait-line): "wait-line" must be a regular expression)"},
    {R"([{"expect-no-line": "1"}])", "",
     R"(step 1 (expect-no-line): "expect-no-line" must be a number of seconds above 0)"},
    {R"([{"expect-no-line": 0}])", "", "must be a number of seconds above 0"},
    {R"([{"at": 2, "expect-no-line": 1}, {"at": 2.5, "end": true}])", "",
     R"(step 2 (end): "at": 2.5 s is earlier than the step before allows (3 s))"},
    {R"([{"at": -1, "end": true}])", "",
     R"(step 1 (end): "at" must be a number of seconds, 0 or more)"},
    {R"([{"at": 1, "after": 1, "end": true}])", "", R"("at" and "after" do not go together)"},
    {R"([{"timeout": 1, "end": true}])", "", R"("timeout" belongs to wait-line only)"},
    {R"([{"end": true, "colour": 1}])", "", R"(step 1: unknown field "colour")"},
    {R"([{"expect-pin": {"pin": "PB1", "level": 1}}])", "",
     R"(step 1 (expect-pin): "pin" must be one of CS, PA4, PC6, PC7, PA8, PD2)"},
    {R"([{"expect-pin": {"pin": "PC6", "level": 2}}])", "", R"("level" must be 0 or 1)"},
    {R"([{"expect-pin": "PC6"}])", "", R"("expect-pin" must be an object with "pin", "level")"},
    {R"([{"expect-position": {"tolerance": 1}}])", "",
     R"(unknown field "tolerance" in "expect-position")"},
    {R"([{"expect-no-violation": false}])", "",
     "must be true or a rule name, read-wait, write-gap"},
    {R"([{"expect-no-violation": "slow"}])", "", "must be true or a rule name"},
    {R"([{"expect-stack-below": -4}])", "", "must be a number of bytes, 1 to 65536"},
    {R"([{"set-sensor": "off"}])", "",
     R"(step 1 (set-sensor): "set-sensor" must be present, absent-low, absent-high, busy or garbage)"},
    {R"([{"set-path": "spiral"}])", "", "step 1 (set-path): "},
    {R"([{"end": false}])", "", R"(step 1 (end): "end" must be true)"},
};

TEST(ScenarioSteps, EachStepTextParsesOrIsNamedWithItsProblem) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.steps);
    // The row's text is pasted in as the whole value of "steps", so a row can also supply
    // something that isn't a list.
    const std::string text = std::string(R"({"steps": )") + row.steps + "}";
    if (*row.parsed != '\0') {
      const auto scenario = parse_scenario(text, ".", "t.json");
      EXPECT_EQ(summaries(scenario.steps), row.parsed);
      continue;
    }
    try {
      // The result is dropped because only the exception matters; reaching the next line means the
      // bad text was accepted.
      static_cast<void>(parse_scenario(text, ".", "t.json"));
      ADD_FAILURE() << "parsed, but must fail with: " << row.message;
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
      // rfind with position 0 can match only at the very start, so this tests for a prefix. Each
      // message must open with the name of the scenario file.
      EXPECT_EQ(std::string(e.what()).rfind("scenario t.json: ", 0), 0u) << e.what();
    }
  }
}

// The text a step with these keys gets as its message, or "" when it parses.
std::string message_for(const nlohmann::json& step) {
  // Only ScenarioError becomes a message; another exception goes on to the caller and fails the
  // test there.
  try {
    static_cast<void>(parse_scenario(R"({"steps": [)" + step.dump() + "]}", ".", "t.json"));
    return "";
  } catch (const ScenarioError& e) {
    return e.what();
  }
}

// Every kind the registry holds reads its own example into itself (its row
// and parser agree), names every kind and key when a field is unknown, and
// its own keys are refused in the other kinds.
TEST(ScenarioSteps, EveryKindReadsItsExampleAndOnlyItsOwnKeys) {
  const auto kinds = board::scenario::step_kinds();
  // Counts by index because the position in the registry is compared with the variant's index
  // below.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const board::scenario::StepKindInfo& kind = kinds[i];
    SCOPED_TRACE(kind.name);
    const nlohmann::json example = nlohmann::json::parse(kind.example);
    // Fatal, since the rest of the loop reads the step parsed from this example and would have
    // nothing to read if it were refused.
    ASSERT_EQ(message_for(example), "");
    const auto scenario = parse_scenario(R"({"steps": [)" + example.dump() + "]}", ".", "t.json");
    ASSERT_EQ(scenario.steps.size(), 1u);
    // The registry's rows must be in the same order as the alternatives of the step variant. A
    // kind inserted in one place only shifts the indices and fails here.
    EXPECT_EQ(scenario.steps[0].kind.index(), i);
    EXPECT_EQ(scenario.steps[0].name(), kind.name);
    EXPECT_EQ(scenario.steps[0].summary().rfind(kind.name, 0), 0u) << scenario.steps[0].summary();

    // Works on a copy, because the untouched example is needed again for the key checks below.
    nlohmann::json unknown = example;
    unknown["colour"] = 1;
    const std::string refused = message_for(unknown);
    EXPECT_EQ(refused.rfind(R"(scenario t.json: step 1: unknown field "colour" (actions: )", 0), 0u)
        << refused;
    for (const board::scenario::StepKindInfo& other : kinds) {
      EXPECT_NE(refused.find(other.name), std::string::npos) << refused;
      // Looks for each key with a comma and a space in front, so a key that is merely part of
      // another word in the message doesn't count as listed.
      for (std::string_view key : other.keys) {
        EXPECT_NE(refused.find(", " + std::string(key)), std::string::npos) << refused;
      }
    }

    for (std::string_view key : kind.keys) {
      const std::string name(key);
      // An example must use each key of its kind, since the value is borrowed from it a few lines
      // further down.
      EXPECT_TRUE(example.contains(name)) << "the example shows " << name;
      for (const board::scenario::StepKindInfo& other : kinds) {
        // Passes over the kind itself and any other that accepts the same key, where the key would
        // be no mistake.
        if (std::find(other.keys.begin(), other.keys.end(), key) != other.keys.end()) continue;
        nlohmann::json elsewhere = nlohmann::json::parse(other.example);
        // The value comes from the key's own example and is valid there, so the only thing wrong
        // with the new step is where the key stands. The message must then name the kind it
        // belongs to.
        elsewhere[name] = example[name];
        EXPECT_NE(
            message_for(elsewhere).find("\"" + name + "\" belongs to " + std::string(kind.name)),
            std::string::npos)
            << other.name << ": " << message_for(elsewhere);
      }
    }
  }
}

TEST(ScenarioSteps, AWaitLineMatchesTheWholeLine) {
  const auto scenario = parse_scenario(R"({"steps": [{"wait-line": "[0-9]+,[0-9]+"}]})", ".", "t");
  // A reference into the parsed scenario, which therefore has to stay alive while the pattern is
  // used.
  const board::scenario::LinePattern& line =
      std::get<board::scenario::WaitLine>(scenario.steps.front().kind).line;
  EXPECT_TRUE(line.matches("12,3"));
  // A search would find "12,3" inside both of these lines. The extra space at the end and the
  // minus sign in front must make them fail, although the pattern has no ^ or $.
  EXPECT_FALSE(line.matches("12,3 "));
  EXPECT_FALSE(line.matches("-12,3"));
  // A line holds any bytes: each is one character.
  const auto any = parse_scenario(R"({"steps": [{"wait-line": "a.b"}]})", ".", "t");
  // 0xFF never occurs in valid UTF-8, so the dot matches it only if the line is treated as single
  // bytes and not decoded as text.
  EXPECT_TRUE(std::get<board::scenario::WaitLine>(any.steps.front().kind)
                  .line.matches(std::string{'a', '\xFF', 'b'}));
}

}  // namespace
