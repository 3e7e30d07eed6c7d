// A batch of scenarios as CI systems take it: every scenario a case
// (passing, failing, malformed, unreadable) in a JUnit file that the
// schema of Jenkins' xUnit plugin accepts, the artefacts of each case,
// shards that partition a folder, bad batch options refused with nothing
// lost, the shipped scenarios as ctest tests, --version, and a host run
// that does not load the emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/junit_reader.h"
#include "support/sim_binary.h"
#include "support/sim_scratch.h"

using sim_test::read_file;
using sim_test::run_sim;

namespace {

namespace fs = std::filesystem;

// Needs one printed line of two signed integers, such as "-3,12", within 0.6 s; the path keeps the
// board moving in a circle.
constexpr const char* kPasses =
    R"({"duration": 0.6, "path": "circle:radius=10,period=2",
        "steps": [{"wait-line": "^-?[0-9]+,-?[0-9]+$"}]})";
// Fails because the board does print a line within the first 0.5 s.
constexpr const char* kFails = R"({"duration": 0.6, "steps": [{"expect-no-line": 0.5}]})";
// Passes although its step is like the one of kFails, because 0.2 s is over before the first line
// is printed. Its "vcd" is what makes a passing case keep its trace.
constexpr const char* kTraced =
    R"({"duration": 0.4, "vcd": true, "steps": [{"expect-no-line": 0.2}]})";
// No steps and 10 ms of board time, for tests that only care which scenarios are picked or
// refused.
constexpr const char* kQuick = R"({"duration": 0.01})";

// The scenario names of a batch's lines ("name passed ...").
std::set<std::string> names_run(const std::string& out) {
  std::set<std::string> names;
  std::istringstream lines(out);
  std::smatch m;
  // The character after the outcome must be a space or a colon, which keeps the closing summary
  // out: in "2 passed, 1 failed" a comma follows "passed", so "2" is not taken for a scenario
  // name.
  const std::regex line("^(\\S+) +(passed|failed|error)[ :].*");
  for (std::string l; std::getline(lines, l);) {
    // The match refers into l, so the name is copied into the set before the next getline
    // overwrites the line.
    if (std::regex_match(l, m, line)) names.insert(m[1]);
  }
  return names;
}

// Every file under a folder with its text.
std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Folders get an entry too, so an empty folder that appears or vanishes changes the map as
    // much as an edited file does.
    out[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "(folder)";
  }
  return out;
}

class SimBatch : public sim_test::SimScratch {
 protected:
  // This suite run in shards (GoogleTest's variables set) must not shard
  // the batches it starts; the tests that want them set them.
  void SetUp() override {
    SimScratch::SetUp();
    for (const char* name :
         {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"}) {
      // The value is copied into a string before the unset, since the pointer from getenv must not
      // be used once the variable is gone.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // Puts back just the variables that were set on entry; one that was absent has no entry here
    // and stays unset.
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    SimScratch::TearDown();
  }
  // Name and value of the sharding variables found by SetUp, held until TearDown.
  std::vector<std::pair<std::string, std::string>> saved_;
  // Makes a folder under the scratch folder and fills it with the given name and text pairs. Each
  // stream is a temporary that closes at the end of its statement, so the files are complete when
  // the path is returned.
  fs::path folder(const char* name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path dir = dir_ / name;
    fs::create_directory(dir);
    for (const auto& [file, text] : files) std::ofstream(dir / file) << text;
    return dir;
  }
};

TEST_F(SimBatch, EveryScenarioIsACaseOfTheJUnitFileWithItsArtefacts) {
  // Five scenarios, of which two pass, one fails and two cannot be loaded. notes.txt lacks the
  // .json ending and must not be counted, so the totals below are 5 and not 6.
  const fs::path cases = folder("cases", {{"a_passes.json", kPasses},
                                          {"b_fails.json", kFails},
                                          {"c_malformed.json", R"({"duration": )"},
                                          {"e_traced.json", kTraced},
                                          {"notes.txt", "not a scenario"}});
  // A dangling link is listed in the folder but cannot be opened by any user, whereas permission
  // bits would not stop a run as root.
  fs::create_symlink(dir_ / "nowhere.json", cases / "d_unreadable.json");
  const fs::path art = dir_ / "art";
  const auto run = run_sim({"--scenario-dir", cases.string(), "-j", "3", "--junit", file("j.xml"),
                            "--artifacts", art.string()});
  // Status 1 means the batch ran and some case did not pass; refused options give 2 instead.
  EXPECT_EQ(run.status, 1) << run.err;
  // Compared as a set, because with three jobs the order in which cases finish is not fixed.
  EXPECT_EQ(names_run(run.out), (std::set<std::string>{"a_passes", "b_fails", "c_malformed",
                                                       "d_unreadable", "e_traced"}))
      << run.out;
  // The leading newline makes the summary a line of its own at the very end of the output.
  EXPECT_TRUE(run.out.ends_with("\n2 passed, 1 failed, 2 errors\n")) << run.out;

  const junit_reader::Junit junit(file("j.xml"));
  ASSERT_TRUE(junit.ok()) << read_file(file("j.xml"));
  // An empty string means the schema found nothing to object to; otherwise the text shows up in
  // the failure message.
  EXPECT_EQ(junit.schema_errors(fs::path(VELTOR_TESTS_DIR) / "data" / "junit-10.xsd"), "");
  // What the readers look for beyond the schema.
  const std::string suite = "/testsuites/testsuite";
  EXPECT_EQ(junit.number("count(" + suite + ")"), 1);
  // The totals stand on both the root element and the suite, and must agree: 5 tests = 2 passed +
  // 1 failure + 2 errors.
  for (const char* counts : {"/testsuites", "/testsuites/testsuite"}) {
    SCOPED_TRACE(counts);
    EXPECT_EQ(junit.text(std::string(counts) + "/@tests"), "5");
    EXPECT_EQ(junit.text(std::string(counts) + "/@failures"), "1");
    EXPECT_EQ(junit.text(std::string(counts) + "/@errors"), "2");
  }
  EXPECT_EQ(junit.text(suite + "/@skipped"), "0");
  // The whole value must match, so a time zone or fractions of a second after the seconds would
  // fail here.
  EXPECT_TRUE(
      std::regex_match(junit.text(suite + "/@timestamp"),
                       std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")));
  EXPECT_NE(junit.text(suite + "/@hostname"), "");
  EXPECT_TRUE(std::regex_match(junit.text(suite + "/@time"), std::regex("[0-9]+\\.[0-9]{3}")));
  // No --image is given, so the batch runs on the host back-end.
  EXPECT_EQ(junit.text(suite + "/properties/property[@name='backend']/@value"), "host");
  EXPECT_EQ(junit.number("count(//testcase/properties)"), 0);

  // And as a packaged consumer reads it (Debian's python3-junitparser).
  if (sim_test::capture("/usr/bin/python3 -c 'import junitparser' 2>&1").empty()) {
    // Prints the suite's counts, then one line per case with the kind and type of each result. A
    // passing case has an empty list, and system-out does not count as a result.
    EXPECT_EQ(sim_test::capture(
                  "/usr/bin/python3 -c \"import sys\n"
                  "from junitparser import JUnitXml\n"
                  "for s in JUnitXml.fromfile(sys.argv[1]):\n"
                  "  print(s.tests, s.failures, s.errors, s.skipped, s.timestamp is not None)\n"
                  "  for c in s:\n"
                  "    print(c.name, [(type(r).__name__, r.type) for r in c.result])\n"
                  "\" '" +
                  file("j.xml") + "'"),
              "5 1 2 0 True\n"
              "a_passes []\n"
              "b_fails [('Failure', 'step')]\n"
              "c_malformed [('Error', 'scenario')]\n"
              "d_unreadable [('Error', 'scenario')]\n"
              "e_traced []\n");
  } else {
    // A missing package fails the test instead of skipping it, so this check cannot drop out
    // unnoticed.
    ADD_FAILURE() << "no python3-junitparser (scripts/bootstrap installs it)";
  }

  // What the table expects of one testcase element; an empty type marks a case that passed.
  struct Case {
    const char* name;
    const char* kind;  // the first element in the testcase
    const char* type;
    const char* message;  // the start of its message
  };
  // The message of b_fails stops at "0." because the step must fail within the first second, while
  // the exact fraction is left open.
  const std::vector<Case> table = {
      {"a_passes", "system-out", "", ""},
      {"b_fails", "failure", "step", "step 1 of 1 (expect-no-line 0.5 s) failed at 0."},
      {"c_malformed", "error", "scenario", "scenario "},
      {"d_unreadable", "error", "scenario", "scenario "},
      {"e_traced", "system-out", "", ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const std::string at = suite + "/testcase[@name='" + c.name + "']";
    EXPECT_EQ(junit.text(at + "/@classname"), cases.string());
    EXPECT_TRUE(std::regex_match(junit.text(at + "/@time"), std::regex("[0-9]+\\.[0-9]{3}")));
    const std::vector<std::string> children = junit.names(at + "/*");
    // Stops the test here if there are no children, as front() on an empty vector is undefined.
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(children.front(), c.kind);
    // A passing case has no failure or error element, so the checks of type, message and text do
    // not apply.
    if (std::string(c.type).empty()) continue;
    EXPECT_EQ(junit.text(at + "/" + c.kind + "/@type"), c.type);
    EXPECT_TRUE(junit.text(at + "/" + c.kind + "/@message").starts_with(c.message))
        << junit.text(at + "/" + c.kind + "/@message");
    EXPECT_NE(junit.text(at + "/" + c.kind), "");
  }
  EXPECT_NE(
      junit.text(suite + "/testcase[@name='c_malformed']/error/@message").find("not valid JSON"),
      std::string::npos);
  // The failing case: its detail and messages, and its serial lines and
  // artefacts named in system-out.
  const std::string failed = suite + "/testcase[@name='b_fails']";
  EXPECT_NE(junit.text(failed + "/failure").find("the last lines printed"), std::string::npos);
  EXPECT_NE(junit.text(failed + "/system-err").find("step 1 of 1 (expect-no-line"),
            std::string::npos);
  const std::string out = junit.text(failed + "/system-out");
  const fs::path failed_art = art / "b_fails";
  EXPECT_NE(out.find("artefacts: " + (failed_art / "serial.log").string()), std::string::npos)
      << out;
  EXPECT_NE(out.find((failed_art / "trace.vcd").string()), std::string::npos) << out;
  // At least one serial line, time and counts, must stand on a line of its own among the other
  // text; its time starts with "0." as the scenario lasts 0.6 s.
  EXPECT_TRUE(std::regex_search(out, std::regex("\n0\\.[0-9]{6} -?[0-9]+,-?[0-9]+\n"))) << out;

  // Each case that ran keeps its serial log, report and track; the VCD
  // when it failed or its scenario asks for it.
  EXPECT_TRUE(fs::exists(art / "veltor-sim-batch.txt"));
  for (const auto& [name, vcd] : std::vector<std::pair<std::string, bool>>{
           {"a_passes", false}, {"b_fails", true}, {"e_traced", true}}) {
    SCOPED_TRACE(name);
    for (const char* kept : {"serial.log", "report.json", "track.csv"})
      EXPECT_TRUE(fs::exists(art / name / kept)) << kept;
    // Compares both ways: the trace must exist where expected and be absent for a_passes, which
    // neither failed nor asked for one.
    EXPECT_EQ(fs::exists(art / name / "trace.vcd"), vcd);
  }
  // A scenario that could not be parsed never ran, so it gets no folder.
  EXPECT_FALSE(fs::exists(art / "c_malformed"));
  // The log: one "t_s line" per printed line, in board time.
  const std::string log = read_file(art / "a_passes" / "serial.log");
  // The pattern repeats over the whole file, so the log must hold at least one line and nothing of
  // another form.
  EXPECT_TRUE(std::regex_match(log, std::regex("([0-9]+\\.[0-9]{6} -?[0-9]+,-?[0-9]+\n)+"))) << log;
  const std::string report = read_file(art / "a_passes" / "report.json");
  const auto lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  // The comma after the number closes it: with 12 lines in the log, a report of 123 would not
  // match "12,".
  EXPECT_NE(report.find("\"lines\": " + std::to_string(lines) + ","), std::string::npos) << report;
}

// The shards of a folder are disjoint, cover it, and differ in size by one
// at most; GoogleTest's variables pick the same parts from 0.
TEST_F(SimBatch, ShardsPartitionAFolder) {
  // Seven files do not divide evenly by three, so the parts come to 3, 2 and 2 and the size rule
  // is put to the test.
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> all;
  for (const char* name : {"s1", "s2", "s3", "s4", "s5", "s6", "s7"}) {
    files.emplace_back(std::string(name) + ".json", kQuick);
    all.insert(name);
  }
  const fs::path dir = folder("many", files);
  for (const unsigned total : {1u, 3u}) {
    std::set<std::string> covered;
    // Starts at the opposite extremes, so the first shard sets both; after one shard largest is
    // not below smallest and the unsigned subtraction below cannot wrap.
    std::size_t smallest = all.size(), largest = 0;
    for (unsigned k = 1; k <= total; ++k) {
      const std::string shard = std::to_string(k) + "/" + std::to_string(total);
      SCOPED_TRACE(shard);
      const auto run =
          run_sim({"--scenario-dir", dir.string(), "--shard", shard, "--junit", file("j.xml")});
      EXPECT_EQ(run.status, 0) << run.err;
      const std::set<std::string> part = names_run(run.out);
      // insert reports false for a name an earlier shard already ran, which is how an overlap is
      // caught.
      for (const std::string& name : part) EXPECT_TRUE(covered.insert(name).second) << name;
      smallest = std::min(smallest, part.size());
      largest = std::max(largest, part.size());
      EXPECT_EQ(junit_reader::Junit(file("j.xml"))
                    .text("/testsuites/testsuite/properties/property[@name='shard']/@value"),
                shard);

      ::setenv("GTEST_SHARD_INDEX", std::to_string(k - 1).c_str(), 1);
      ::setenv("GTEST_TOTAL_SHARDS", std::to_string(total).c_str(), 1);
      ::setenv("GTEST_SHARD_STATUS_FILE", file("shard-status").c_str(), 1);
      // The same part chosen without --shard: shard 2/3 corresponds to index 1 of 3. The variables
      // are removed right after, so that the next --shard run does not see them.
      const auto by_environment = run_sim({"--scenario-dir", dir.string()});
      for (const char* name :
           {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
        ::unsetenv(name);
      EXPECT_EQ(names_run(by_environment.out), part) << by_environment.out << by_environment.err;
      EXPECT_TRUE(fs::exists(file("shard-status")));
    }
    // With no name covered twice, equality with the full set makes the shards a partition.
    EXPECT_EQ(covered, all);
    EXPECT_LE(largest - smallest, 1u);
  }
  // More parts than files: some run nothing, and that passes.
  const auto empty = run_sim({"--scenario-dir", dir.string(), "--shard", "9/9"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  // The errors are left out of the summary when there are none.
  EXPECT_EQ(empty.out, "0 passed, 0 failed\n");
}

// Bad batch options: exit 2 with a message, nothing run or written, and an
// artefacts folder as it was.
TEST_F(SimBatch, BadBatchOptionsAreRefusedAndNothingIsLost) {
  const fs::path dir = folder("cases", {{"a.json", kQuick}});
  const fs::path earlier = dir_ / "earlier";
  // Must succeed, as it leaves the marker file that the "earlier batch" row is refused for.
  ASSERT_EQ(run_sim({"--scenario-dir", dir.string(), "--artifacts", earlier.string()}).status, 0);
  const fs::path other = folder("other", {{"keep.txt", "mine"}});
  std::ofstream(file("plain")) << "a file";
  // Taken after all the set-up, so whatever differs later was done by a refused run.
  const auto before = contents_of(dir_);

  // One refused command: arguments added to the common ones, variables set only while it runs, and
  // a part of the message expected on standard error.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"part past the parts", {"--shard", "3/2"}, {}, "--shard: '3/2' is not K/N"},
      {"no parts", {"--shard", "0/0"}, {}, "--shard: '0/0' is not K/N"},
      {"parts count from 1", {"--shard", "0/2"}, {}, "--shard: '0/2' is not K/N"},
      {"junk", {"--shard", "two"}, {}, "--shard: 'two' is not K/N"},
      {"no slash", {"--shard", "2"}, {}, "--shard: '2' is not K/N"},
      {"index past the total",
       {},
       {{"GTEST_SHARD_INDEX", "2"}, {"GTEST_TOTAL_SHARDS", "2"}},
       "GTEST_SHARD_INDEX=2 GTEST_TOTAL_SHARDS=2: the index must be 0 to the total less 1"},
      {"index alone", {}, {{"GTEST_SHARD_INDEX", "0"}}, "only GTEST_SHARD_INDEX is set"},
      {"artefacts on a file", {"--artifacts", file("plain")}, {}, "plain: not a directory"},
      {"artefacts of an earlier batch",
       {"--artifacts", earlier.string()},
       {},
       "earlier: holds an earlier batch (veltor-sim-batch.txt); give a new or empty folder"},
      {"artefacts among other files", {"--artifacts", other.string()}, {}, "other: not empty"},
      {"an output of one run", {"--report", file("r.json")}, {}, "are for one run"},
      {"a bad option for all", {"--duration", "soon"}, {}, "--duration: 'soon' is not a number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& [name, value] : row.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // Every row also asks for a JUnit file in the scratch folder, so the comparison at the end
    // shows that not even this was created.
    std::vector<std::string> args = {"--scenario-dir", dir.string(), "--junit", file("j.xml")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto run = run_sim(args);
    // Unset before the checks and before the next row, which would otherwise inherit the variables
    // and could be refused for the wrong reason.
    for (const auto& [name, value] : row.environment) ::unsetenv(name.c_str());
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(contents_of(dir_), before);
  }
}

TEST_F(SimBatch, BothToolsSayTheirVersion) {
  const fs::path programs = fs::path(VELTOR_SIM_PATH).parent_path();
  // The git part is optional, so both " 1.2.3" and " 1.2.3 (git 0123456789ab-dirty)" match.
  const std::string number = " [0-9]+\\.[0-9]+\\.[0-9]+( \\(git [0-9a-f]{12}(-dirty)?\\))?\n";
  for (const auto& [program, args] : std::vector<std::pair<std::string, std::string>>{
           {"veltor-sim", "--version"},
           // Handed over to the image runner, which says the same.
           {"veltor-sim", "--image nowhere.elf --version"},
           {"veltor-view", "--version"}}) {
    SCOPED_TRACE(program + " " + args);
    // Only the program's path is quoted; the shell splits args, so "--image nowhere.elf --version"
    // arrives as three arguments.
    const std::string out = sim_test::capture("'" + (programs / program).string() + "' " + args);
    EXPECT_TRUE(std::regex_match(out, std::regex(program + number))) << out;
  }
}

// The project's scenarios are ctest tests on both back-ends.
TEST(SimCtest, ListsTheShippedScenariosOnBothBackEnds) {
#if defined(VELTOR_CTEST) && defined(VELTOR_BUILD_DIR) && defined(VELTOR_SCENARIOS_DIR)
  // -N lists the tests without running them, and -L keeps those whose label matches "scenario".
  const std::string listed =
      sim_test::capture("'" VELTOR_CTEST "' --test-dir '" VELTOR_BUILD_DIR "' -N -L scenario");
  std::set<std::string> tests;
  // ctest pads the number for alignment, hence one or more spaces before the "#".
  const std::regex test_line("Test +#[0-9]+: (\\S+)");
  for (std::sregex_iterator m(listed.begin(), listed.end(), test_line), end; m != end; ++m)
    tests.insert((*m)[1]);
  // Built from the folder itself: a file demo.json must give scenarios.demo.host and
  // scenarios.demo.image, so a scenario added without its tests fails here.
  std::set<std::string> expected;
  for (const auto& entry : fs::directory_iterator(VELTOR_SCENARIOS_DIR)) {
    if (entry.path().extension() != ".json") continue;
    for (const char* backend : {"host", "image"})
      expected.insert("scenarios." + entry.path().stem().string() + "." + backend);
  }
  // Without this, an empty folder and an empty listing would compare equal and pass.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(tests, expected) << listed;
#else
  GTEST_SKIP() << "ctest or the scenarios are not known to this build";
#endif
}

// Whether a running veltor-sim has the emulator library mapped.
bool maps_emulator(const sim_test::SimChild& child) {
  // Linux lists the files mapped by a live process here, so the child must be asked before it is
  // stopped. Searching for part of the name allows for any version suffix.
  return read_file("/proc/" + std::to_string(child.pid) + "/maps").find("libunicorn") !=
         std::string::npos;
}

// A host run leaves the emulator library unloaded; an image run has it.
TEST_F(SimBatch, OnlyAnImageRunLoadsTheEmulator) {
  // Pairs of extra arguments and whether the library must be mapped; the image row joins only when
  // the firmware has been built.
  std::vector<std::pair<std::vector<std::string>, bool>> runs = {{{}, false}};
#ifdef VELTOR_TARGET_ELF
  if (fs::exists(VELTOR_TARGET_ELF)) runs.push_back({{"--image", VELTOR_TARGET_ELF}, true});
#endif
  for (const auto& [extra, loads] : runs) {
    SCOPED_TRACE(loads ? "image" : "host");
    // Far longer than the test needs, so the run is still going when its mappings are read, and it
    // ends by the signal below.
    std::vector<std::string> args = {"--quiet", "--duration", "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto child = sim_test::start_sim(args, dir_);
    // Waits until the child handles signals; a SIGTERM sent earlier would kill it by default
    // instead of ending the run in order.
    ASSERT_TRUE(sim_test::wait_for_stop_handlers(child));
    EXPECT_EQ(maps_emulator(child), loads);
    ::kill(child.pid, SIGTERM);
    // 143 is 128 + 15, the exit status of a run stopped by SIGTERM.
    EXPECT_EQ(sim_test::wait_sim(child), 143) << read_file(dir_ / "stderr");
  }
}

}  // namespace
