// Scenario steps run by veltor-sim on both back-ends: each action passes
// and fails when it should, the failure names the step, the time, what it
// waited for or saw and the last lines; the command-line forms; a
// directory of scenarios with its summary and JUnit file, and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_binary.h"
#include "support/sim_scratch.h"

using sim_test::read_file;
using sim_test::run_sim;

namespace {

// The emulated image's arguments, or nullopt when it is not built.
std::optional<std::vector<std::string>> backend_args(const std::string& backend,
                                                     const char* program = "VELTOR.elf") {
  // An empty vector is a usable answer here, the simulator run with no back-end options, so
  // callers must test the optional and not the vector's size. Any program name but VELTOR.elf
  // selects focus on the host.
  if (backend == "host") {
    if (std::string(program) == "VELTOR.elf") return std::vector<std::string>{};
    return std::vector<std::string>{"--program", "focus"};
  }
#ifdef VELTOR_TARGET_ELF
  const char* elf = std::getenv("VELTOR_TARGET_ELF");
  std::filesystem::path image = elf != nullptr ? elf : VELTOR_TARGET_ELF;
  // Only the directory of the configured image counts: /b/VELTOR.elf with program VELTOR-focus.elf
  // gives /b/VELTOR-focus.elf. The images therefore have to lie side by side.
  image.replace_filename(program);
  if (std::filesystem::exists(image)) return std::vector<std::string>{"--image", image.string()};
#endif
  return std::nullopt;
}

class SimSteps : public sim_test::SimScratch, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    SimScratch::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function, so a skip has to be looked for
    // here before going on.
    if (IsSkipped()) return;
    if (!backend_args(GetParam())) GTEST_SKIP() << "no target image here";
  }
  // Writes a scenario with these steps (over a circle, 1 s) and runs it.
  sim_test::SimResult run_steps(const std::string& steps, std::vector<std::string> extra = {},
                                const char* program = "VELTOR.elf") {
    // The steps text is pasted in as it stands, so it must be a whole JSON array. The unnamed
    // stream closes the file at the semicolon, before the run reads it.
    const std::string scenario = file("s.json");
    std::ofstream(scenario) << R"({"duration": 1, "path": "circle:radius=10,period=2", "steps": )"
                            << steps << "}";
    // SetUp has checked the default image only; a caller that names another program must check
    // backend_args for it first, as dereferencing an empty optional is undefined.
    std::vector<std::string> args = *backend_args(GetParam(), program);
    args.insert(args.end(), {"--quiet", "--scenario", scenario});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_sim(args);
  }
};

// The first line a run prints: after the power-up and the image download.
const std::string kFirstLine = R"({"wait-line": "^-?[0-9]+,-?[0-9]+$", "timeout": 0.6})";

// failure must open the first line of the message, and detail may stand anywhere in that line.
// Where the time is known beforehand it is part of failure, as in "failed at 1.0000 s"; otherwise
// failure stops before the time and expect_failure checks only its form.
struct ActionRow {
  const char* name;
  std::string steps;
  const char* failure;  // nullptr: passes; else the message's start after "veltor-sim: "
  const char* detail;   // part of the rest of the message
};

// The times rest on the power-up, which takes roughly 0.29 s: a quiet check of 0.15 s ends inside
// it, and the 0.6 s limit of kFirstLine leaves room after it. The run lasts 1 s, so a wait without
// a timeout fails at 1.0000 s and a step set for 3 s is never reached.
std::vector<ActionRow> action_rows() {
  return {
      {"wait-line passes", "[" + kFirstLine + "]", nullptr, ""},
      {"wait-line times out", "[" + kFirstLine + R"(, {"wait-line": "^x$", "timeout": 0.2}])",
       R"(step 2 of 2 (wait-line "^x$") failed at )", "other lines in that time"},
      {"wait-line until the end", R"([{"wait-line": "^x$"}])",
       R"(step 1 of 1 (wait-line "^x$") failed at 1.0000 s: no line matching "^x$" from 0.0000 s)",
       "to the run's end at 1.0000 s"},
      {"expect-no-line passes during the power-up", R"([{"expect-no-line": 0.15}])", nullptr, ""},
      {"expect-no-line sees a line", "[" + kFirstLine + R"(, {"expect-no-line": 0.2}])",
       "step 2 of 2 (expect-no-line 0.2 s) failed at ", "printed at"},
      {"expect-position within 1 mm",
       "[" + kFirstLine + R"(, {"at": 0.9, "expect-position": {"tolerance_mm": 1}}])", nullptr, ""},
      {"expect-position too strict",
       "[" + kFirstLine + R"(, {"expect-position": {"tolerance_mm": 0.0001}}])",
       "step 2 of 2 (expect-position) failed at ", "mm apart, tolerance 0.0001 mm"},
      {"expect-position before any line", R"([{"expect-position": {"tolerance_mm": 1}}])",
       "step 1 of 1 (expect-position) failed at 0.0000 s: no line printed yet", ""},
      {"expect-pin lit", "[" + kFirstLine + R"(, {"expect-pin": {"pin": "PC6", "level": 1}}])",
       nullptr, ""},
      {"expect-pin dark", "[" + kFirstLine + R"(, {"expect-pin": {"pin": "PC6", "level": 0}}])",
       "step 2 of 2 (expect-pin PC6=0) failed at ", "PC6 is 1, expected 0"},
      {"expect-no-violation", "[" + kFirstLine + R"(, {"expect-no-violation": true}])", nullptr,
       ""},
      {"end before the duration", R"([{"at": 0.5, "end": true}])", nullptr, ""},
      {"end never reached", R"([{"at": 3, "end": true}])",
       "step 1 of 1 (end) failed at 1.0000 s: the run ended at 1.0000 s, before the step's start "
       "at 3.0000 s",
       ""},
      {"set-sensor absent, then no line",
       "[" + kFirstLine +
           R"(, {"set-sensor": "absent-low"}, {"after": 0.02, "expect-no-line": 0.3}])",
       nullptr, ""},
      {"set-sensor present changes nothing",
       "[" + kFirstLine + R"(, {"set-sensor": "present"}, {"after": 0.02, "expect-no-line": 0.3}])",
       "step 3 of 3 (expect-no-line 0.3 s) failed at ", "printed at"},
  };
}

// The failure message: its first line, then the last lines printed.
void expect_failure(const sim_test::SimResult& run, const ActionRow& row) {
  ASSERT_EQ(run.status, 1) << run.err;
  const std::string first = run.err.substr(0, run.err.find('\n'));
  EXPECT_EQ(first.rfind(std::string("veltor-sim: ") + row.failure, 0), 0u) << run.err;
  EXPECT_NE(first.find(row.detail), std::string::npos) << run.err;
  // The virtual time it failed at, in seconds.
  EXPECT_TRUE(std::regex_search(first, std::regex(R"(failed at [0-9]+\.[0-9]{4} s)"))) << first;
  // Skips the newline after the first line. substr throws when its start lies past the end, so the
  // message has to end its first line with a newline.
  const std::string rest = run.err.substr(first.size() + 1);
  // A failure before the first line says that nothing was printed; otherwise the rest must list
  // one to three lines, each indented by two spaces, and nothing after them.
  if (rest.find("no line was printed") != 0) {
    EXPECT_TRUE(
        std::regex_match(rest, std::regex("the last lines printed:\n(  -?[0-9]+,-?[0-9]+\n){1,3}")))
        << rest;
  }
}

TEST_P(SimSteps, EachActionPassesAndFailsWhenItShould) {
  for (const ActionRow& row : action_rows()) {
    SCOPED_TRACE(row.name);
    const auto run = run_steps(row.steps, {"--report", file("r.json")});
    if (row.failure == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      expect_failure(run, row);
    }
  }
}

TEST_P(SimSteps, AnEndStepEndsTheRunThere) {
  const auto run = run_steps(R"([{"at": 0.5, "end": true}])", {"--report", file("r.json")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = nlohmann::json::parse(read_file(file("r.json")));
  EXPECT_NEAR(report["end_s"].get<double>(), 0.5, 0.001);
}

TEST_P(SimSteps, TimingRulesAreCheckedAsTheyStand) {
  // VELTOR-focus reads the frame period without the read wait: read-wait
  // is broken, the download's rules are kept.
  if (!backend_args(GetParam(), "VELTOR-focus.elf")) GTEST_SKIP() << "no focus image";
  // The array is left open here; each run adds its own second step and the closing bracket. The
  // pattern .* accepts any first line, whatever this program prints.
  const std::string header = R"([{"wait-line": ".*", "timeout": 0.6})";
  auto run =
      run_steps(header + R"(, {"expect-no-violation": "download-gap"}])", {}, "VELTOR-focus.elf");
  // The two runs differ only in the rule they name, so one passing and the other failing shows
  // that the step looks at the named rule alone.
  EXPECT_EQ(run.status, 0) << run.err;
  run = run_steps(header + R"(, {"expect-no-violation": "read-wait"}])", {}, "VELTOR-focus.elf");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("(expect-no-violation read-wait) failed at"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(": read-wait broken at "), std::string::npos) << run.err;
}

TEST_P(SimSteps, TheStackIsCheckedOnTheImageOnly) {
  const std::string steps =
      "[" + kFirstLine + R"(, {"expect-stack-below": 512}, {"expect-stack-below": 16}])";
  const auto run = run_steps(steps);
  // On the host the steps are passed over with a notice, so even the limit of 16 does not fail the
  // run. On the image 512 must hold and 16 must not: a message naming step 3 proves that step 2
  // passed.
  if (GetParam() == "host") {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("step 2 (expect-stack-below 512) not checked"), std::string::npos)
        << run.err;
  } else {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("step 3 of 3 (expect-stack-below 16) failed at "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("bytes, expected below 16"), std::string::npos) << run.err;
  }
}

struct OptionRow {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;  // part of standard error
};

TEST_P(SimSteps, CommandLineFormsPassAndFail) {
  // A scenario's end comes after --expect-line, not before it.
  std::ofstream(file("ends.json")) << R"({"steps": [{"at": 0.5, "end": true}]})";
  // Each row is added to a 1 s run over a circle. In ends.json the end step at 0.5 s would stop
  // the run if it came first; a failure at 1.0000 s as step 1 of 2 shows that the wait stands
  // ahead of it and lasts the whole run. --timeout 0.4 ends such a wait at 0.4000 s instead.
  const OptionRow rows[] = {
      {"--expect-line passes", {"--expect-line", "^-?[0-9]+,-?[0-9]+$"}, 0, ""},
      {"--expect-line before the scenario's end",
       {"--scenario", file("ends.json"), "--expect-line", "^x$"},
       1,
       R"(step 1 of 2 (--expect-line "^x$") failed at 1.0000 s)"},
      {"--expect-line with nothing printed",
       {"--expect-line", ".*", "--sensor", "absent-low"},
       1,
       R"(step 1 of 2 (--expect-line ".*") failed at 1.0000 s)"},
      {"--fail-line", {"--fail-line", "-?[0-9]+,.*"}, 1, R"(matches --fail-line "-?[0-9]+,.*")"},
      {"--timeout",
       {"--expect-line", "^x$", "--timeout", "0.4"},
       1,
       "failed at 0.4000 s: still waiting at the --timeout of 0.4000 s"},
      {"bad regular expression",
       {"--fail-line", "[a-"},
       2,
       "--fail-line: invalid regular expression"},
  };
  for (const OptionRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = *backend_args(GetParam());
    args.insert(args.end(), {"--quiet", "--duration", "1", "--path", "circle:radius=10,period=2"});
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto run = run_sim(args);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
  }
}

// A directory of scenarios: one line each, the summary, the exit status,
// and the JUnit file as an XML parser reads it.
TEST_P(SimSteps, ADirectoryRunSummarisesAndWritesJUnit) {
  if (!sim_test::have_program("python3")) GTEST_SKIP() << "no python3 to read the XML";
  const std::filesystem::path dir = dir_ / "scenarios";
  std::filesystem::create_directory(dir);
  const std::string head = R"({"duration": 0.6, "path": "circle:radius=10,period=2", "steps": )";
  std::ofstream(dir / "lines.json") << head << "[" << kFirstLine << "]}";
  // The first line comes at about 0.29 s, inside the 0.5 s of silence asked for, so this scenario
  // fails while lines.json passes.
  std::ofstream(dir / "quiet.json") << head << R"([{"expect-no-line": 0.5}]})";
  std::ofstream(dir / "notes.txt") << "not a scenario";
  std::vector<std::string> args = *backend_args(GetParam());
  args.insert(args.end(), {"--scenario-dir", dir.string(), "-j", "2", "--junit", file("j.xml")});
  const auto run = run_sim(args);
  EXPECT_EQ(run.status, 1) << run.err;
  // With two jobs the scenarios may finish in either order, so the pattern takes either line,
  // twice. The same line twice would fit the {2} as well; the totals of 1 passed and 1 failed pin
  // down one of each. lines.json has no end step and so runs its full 0.600 s.
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex("(lines passed +0\\.600 s virtual +[0-9.]+ s wall\n"
                          "|quiet failed +0\\.[0-9]{3} s virtual +[0-9.]+ s wall: step 1 of 1 "
                          "\\(expect-no-line 0\\.5 s\\) failed at 0\\.[0-9]{4} s: line \"[^\"]*\" "
                          "printed at [^\n]*\n){2}"
                          "1 passed, 1 failed\n")))
      << run.out;
  const std::string parsed = sim_test::capture(
      "python3 -c \"import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "s = r.find('testsuite')\n"
      "print(r.tag, s.get('tests'), s.get('failures'))\n"
      "for c in s.iter('testcase'):\n"
      "  f = c.find('failure')\n"
      "  print(c.get('name'), c.get('classname'), 'failed: ' + f.get('message') if f is not None "
      "else 'passed')\n"
      "\" '" +
      file("j.xml") + "'");
  // The classname is the scenario's folder.
  const std::string classname = dir.string();
  EXPECT_TRUE(std::regex_match(parsed, std::regex("testsuites 2 1\n"
                                                  "lines " +
                                                  classname +
                                                  " passed\n"
                                                  "quiet " +
                                                  classname +
                                                  " failed: step 1 of 1 \\(expect-no-line 0\\.5 "
                                                  "s\\) failed at [^\n]* printed at [^\n]*\n")))
      << parsed;
}

// A file among many that is not a scenario is an error case of its own
// (see sim_batch_test.cpp for the JUnit file); the others run all the same.
TEST_P(SimSteps, ABadScenarioAmongManyIsAnErrorAndTheOthersRun) {
  const std::filesystem::path dir = dir_ / "scenarios";
  std::filesystem::create_directory(dir);
  std::ofstream(dir / "a.json") << R"({"duration": 0.2, "steps": [{"end": true}]})";
  // Step 1 is valid and would end the run at once, yet the bad expression in step 2 still has to
  // be reported, so the steps must be checked before any of them runs.
  std::ofstream(dir / "b.json") << R"({"steps": [{"end": true}, {"at": 1, "wait-line": "(x"}]})";
  std::vector<std::string> args = *backend_args(GetParam());
  args.insert(args.end(), {"--scenario-dir", dir.string()});
  const auto run = run_sim(args);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("b error: scenario " + (dir / "b.json").string() +
                         ": step 2 (wait-line): invalid regular expression \"(x\""),
            std::string::npos)
      << run.out;
  // The leading newline means that some line stands before this one: the error of b is printed
  // ahead of the result of a.
  EXPECT_NE(run.out.find("\na passed "), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("1 passed, 0 failed, 1 error\n")) << run.out;
}

// Files of one name from two directories: each line says which ran.
TEST_P(SimSteps, ScenariosOfOneNameGoByTheirPaths) {
  for (const char* sub : {"x", "y"}) std::filesystem::create_directory(dir_ / sub);
  // x ends at once and passes; y waits for an end at 1 s in a run of 0.2 s and fails, so the two
  // result lines cannot be mistaken for each other.
  std::ofstream(dir_ / "x" / "same.json") << R"({"duration": 0.2, "steps": [{"end": true}]})";
  std::ofstream(dir_ / "y" / "same.json")
      << R"({"duration": 0.2, "steps": [{"at": 1, "end": true}]})";
  std::vector<std::string> args = *backend_args(GetParam());
  args.insert(args.end(), {"--scenario", file("x/same.json"), "--scenario", file("y/same.json")});
  const auto run = run_sim(args);
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string x = file("x/same"), y = file("y/same");
  EXPECT_NE(run.out.find(x + " passed "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(y + " failed "), std::string::npos) << run.out;
}

// ^C in a run of many: the run under way stops, none starts after it, each
// scenario has its line, the summary counts them, and nothing is left.
TEST_P(SimSteps, ASignalStopsTheRunsAndLeavesNothingRunning) {
  if (!sim_test::have_program("python3")) GTEST_SKIP() << "no python3 to read the XML";
  const std::filesystem::path dir = dir_ / "scenarios";
  std::filesystem::create_directory(dir);
  // 100000 s of virtual time and a line that never comes keep the first scenario busy until the
  // signal.
  for (const char* name : {"a_long.json", "b_long.json"})
    std::ofstream(dir / name) << R"({"duration": 100000, "steps": [{"wait-line": "^never$"}]})";
  std::vector<std::string> args = *backend_args(GetParam());
  args.insert(args.end(), {"--scenario-dir", dir.string(), "-j", "1", "--junit", file("j.xml")});
  const auto parent = sim_test::start_sim(args, dir_);
  std::vector<int> runs;
  // Waits up to 3000 x 5 ms = 15 s for the parent to start its child process; a signal sent sooner
  // would find no run under way.
  for (int attempt = 0; attempt < 3000 && runs.empty(); ++attempt) {
    runs = sim_test::children_of(parent.pid);
    if (runs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(runs.size(), 1u);
  // Until its handlers are in place the child would die of the signal's default action and could
  // not report a stopped run. The signal below goes to the parent alone, unlike a terminal's ^C,
  // so the parent has to stop the child.
  ASSERT_TRUE(sim_test::wait_for_stop_handlers({runs[0]}));
  ::kill(parent.pid, SIGINT);
  // 130 is 128 + 2, the shell's status for a program ended by SIGINT.
  EXPECT_EQ(sim_test::wait_sim(parent), 130) << read_file(dir_ / "stderr");
  // /proc keeps an entry for a dead child until it is waited for, so this shows that the child was
  // both ended and reaped.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(runs[0])));
  const std::string out = read_file(dir_ / "stdout");
  EXPECT_TRUE(std::regex_match(
      out, std::regex("a_long stopped +[0-9.]+ s virtual +[0-9.]+ s wall: SIGINT: stopped at "
                      "[0-9.]+ s virtual time\n"
                      "b_long not run: stopped by SIGINT before it began\n"
                      "0 passed, 0 failed, 1 stopped, 1 not run\n")))
      << out;
  // In the JUnit file the run that was cut off counts as a failure and the one that never began as
  // skipped, hence 2 tests, 1 failure and 1 skipped.
  EXPECT_EQ(sim_test::capture("python3 -c \"import sys, xml.etree.ElementTree as E\n"
                              "s = E.parse(sys.argv[1]).getroot().find('testsuite')\n"
                              "print(s.get('tests'), s.get('failures'), s.get('skipped'))\n"
                              "for c in s.iter('testcase'):\n"
                              "  print(c.get('name'), [e.tag for e in c][0])\n"
                              "\" '" +
                              file("j.xml") + "'"),
            "2 1 1\na_long failure\nb_long skipped\n");
}

// The project's own acceptance scenarios hold on this back-end.
TEST_P(SimSteps, TheAcceptanceScenariosPass) {
#ifdef VELTOR_SCENARIOS_DIR
  std::vector<std::string> args = *backend_args(GetParam());
  args.insert(args.end(), {"--scenario-dir", VELTOR_SCENARIOS_DIR, "-j", "4"});
  const auto run = run_sim(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // [1-9] asks for at least one passed scenario, so an empty folder does not pass, and the
  // anchored end leaves no room for an error count after the failures.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n[1-9][0-9]* passed, 0 failed\n$")))
      << run.out;
#else
  GTEST_SKIP() << "the scenarios folder is not known to this build";
#endif
}

// The parameter is also the end of the test's name, as in
// Backends/SimSteps.AnEndStepEndsTheRunThere/host. googletest allows only letters, digits and
// underscores there, so a back-end named with a hyphen would need another naming function.
INSTANTIATE_TEST_SUITE_P(Backends, SimSteps, testing::Values("host", "image"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
