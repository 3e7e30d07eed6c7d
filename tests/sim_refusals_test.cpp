// veltor-sim (and, for read-only files, veltor-view) refusing hostile input
// before anything runs: files a scenario names given as outputs, images
// that are not images, numbers that are not numbers, patterns a linear
// matcher refuses, files the user may not write. Every row: exit status 2,
// a message naming the place, and every file of the scratch directory as it
// was (same bytes, same mode, nothing new).
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_binary.h"
#include "support/sim_scratch.h"
#include "support/tiny_elf.h"

using sim_test::read_file;
using sim_test::run_sim;

namespace {

namespace fs = std::filesystem;

struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string message;  // a part of standard error
};

// Every entry under `dir`: its bytes and mode (a directory: its mode).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string state = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) state += ":" + read_file(entry.path());
    entries[entry.path().string()] = state;
  }
  return entries;
}

class SimRefusals : public sim_test::SimScratch {
 protected:
  void write(const char* name, const std::string& text) { std::ofstream(file(name)) << text; }

  // Each row refused with exit 2 and its message, the directory untouched.
  void expect_refused(const std::vector<Row>& rows, const std::vector<std::string>& prefix = {}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      const auto before = snapshot(dir_);
      std::vector<std::string> argv = prefix;
      argv.insert(argv.end(), r.args.begin(), r.args.end());
      const auto run = prefix.empty() ? run_sim(r.args) : sim_test::run_command(argv);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.find("unexpected error"), std::string::npos) << run.err;
      EXPECT_EQ(snapshot(dir_), before);
    }
  }
};

#if defined(VELTOR_HAS_EMU)
constexpr std::uint32_t kFlash = 0x08000000;

// A tiny image (vector table, reset handler `b .`) with one field of its
// headers changed: `at` is the byte offset in the file, from its start.
void write_image(const fs::path& to, std::size_t at = 0, std::uint32_t value = 0,
                 std::size_t size = 0) {
  std::vector<std::uint8_t> flash(0x44, 0);
  const auto word = [&](std::size_t i, std::uint32_t v) { std::memcpy(&flash[i], &v, 4); };
  word(0, 0x20000400);
  word(4, kFlash + 0x41);
  flash[0x40] = 0xFE;  // b .
  flash[0x41] = 0xE7;
  const fs::path made = veltor_test::write_tiny_elf(
      flash, {{"__stack_start", 0x20000200}, {"__initial_sp", 0x20000400}}, "refusal");
  std::string bytes = read_file(made);
  fs::remove(made);
  if (size != 0) std::memcpy(bytes.data() + at, &value, size);
  std::ofstream(to, std::ios::binary) << bytes;
}

// Offsets of the one program header's fields, and of e_phnum.
constexpr std::size_t kPhdr = sizeof(Elf32_Ehdr);
constexpr std::size_t kType = kPhdr + offsetof(Elf32_Phdr, p_type);
constexpr std::size_t kVaddr = kPhdr + offsetof(Elf32_Phdr, p_vaddr);
constexpr std::size_t kPaddr = kPhdr + offsetof(Elf32_Phdr, p_paddr);
constexpr std::size_t kMemsz = kPhdr + offsetof(Elf32_Phdr, p_memsz);
constexpr std::size_t kPhnum = offsetof(Elf32_Ehdr, e_phnum);
#endif

}  // namespace

// A file the scenario names anywhere (its path, surface, a set-path step)
// is an input: no output may replace it, in one run or in many.
TEST_F(SimRefusals, EveryFileAScenarioNamesIsAnInput) {
  write("p.csv", "0,0,0\n1,1,1\n");
  write("q.csv", "0,0,0\n1,2,2\n");
  write("floor.pgm", "P2\n2 2\n255\n0 255\n255 0\n");
  write("steps.json", R"({"duration": 0.5, "steps": [{"at": 0.2, "set-path": "csv:p.csv"}]})");
  write("both.json", R"({"path": "csv:q.csv", "surface": "pgm:floor.pgm", "duration": 0.3})");
  write("other.json", R"({"duration": 0.3})");
  expect_refused({
      {"set-path file as --track",
       {"--scenario", file("steps.json"), "--track", file("p.csv")},
       "step 1 (set-path) " + file("p.csv")},
      {"overridden path file as --report",
       {"--scenario", file("both.json"), "--path", "still", "--report", file("q.csv")},
       "the input scenario " + file("both.json") + " path"},
      {"surface file as --vcd",
       {"--scenario", file("both.json"), "--vcd", file("floor.pgm")},
       "surface " + file("floor.pgm")},
      {"set-path file as --junit",
       {"--scenario", file("steps.json"), "--scenario", file("other.json"), "--junit",
        file("p.csv")},
       "step 1 (set-path)"},
  });
}

#if defined(VELTOR_HAS_EMU)
// The image given and the one run (the focus program's, beside it) are
// inputs; an image that does not fit the chip is refused when it is read,
// before any output is opened (--report and --vcd stay as they were).
TEST_F(SimRefusals, ImagesAreInputsAndMustFitTheChip) {
  write_image(file("VELTOR.elf"));
  write_image(file("VELTOR-focus.elf"));
  write_image(file("outside.elf"), kPaddr, 0x30000000, 4);
  write_image(file("runs_outside.elf"), kVaddr, 0x1FFFFF00, 4);
  write_image(file("huge.elf"), kMemsz, 0xFFFFFFFF, 4);
  write_image(file("phnum.elf"), kPhnum, 0xFFFF, 2);
  write_image(file("no_load.elf"), kType, PT_NULL, 4);
  write_image(file("no_vectors.elf"), kPaddr, kFlash + 0x100, 4);
  write("focus.json", R"({"program": "focus", "duration": 0.2})");
  write("r.json", "old");
  const std::vector<std::string> outputs = {"--report", file("r.json"), "--vcd", file("t.vcd")};
  std::vector<Row> rows = {
      {"scenario focus: --report on the image given",
       {"--scenario", file("focus.json"), "--image", file("VELTOR.elf"), "--report",
        file("VELTOR.elf")},
       "the input --image " + file("VELTOR.elf")},
      {"scenario focus: --track on the image run",
       {"--scenario", file("focus.json"), "--image", file("VELTOR.elf"), "--track",
        file("VELTOR-focus.elf")},
       "the focus program's image"},
      {"--program focus: --vcd on the image run",
       {"--program", "focus", "--image", file("VELTOR.elf"), "--vcd", file("VELTOR-focus.elf")},
       "the focus program's image"},
  };
  const struct {
    const char* image;
    const char* message;
  } images[] = {
      {"outside.elf", "program header 0: load address 0x30000000"},
      {"runs_outside.elf", "runs outside flash"},
      {"huge.elf", "4294967295 bytes in memory) runs outside flash"},
      {"phnum.elf", "no load segment"},
      {"no_load.elf", "no load segment"},
      {"no_vectors.elf", "no vector table"},
  };
  for (const auto& i : images) {
    std::vector<std::string> args = {"--image", file(i.image)};
    args.insert(args.end(), outputs.begin(), outputs.end());
    rows.push_back({i.image, args, std::string("--image ") + file(i.image) + ": "});
    rows.push_back({i.image, args, i.message});
  }
  expect_refused(rows);
}
#endif

// Hex, NaN, infinities and figures beyond a double are refused wherever a
// number is read, naming the option, file and key.
TEST_F(SimRefusals, NumbersThatAreNotNumbers) {
  write("huge.json", R"({"duration": 1e400})");
  write("step_at.json", R"({"steps": [{"at": 1e400, "end": true}]})");
  write("object.json", R"({"path": {"type": "line", "speed": -1e999}})");
  write("big.csv", "0,0,0\n1,1e400,0\n");
  write("nan.csv", "nan,inf,inf\n1,1,1\n");
  write("hex.csv", "0,0,0\n0x10,1,1\n");
  write("wide.pgm", "P2\n1234567890 1\n255\n0\n");
  write("a.json", R"({"duration": 0.2})");
  write("b.json", R"({"duration": 0.2})");
  expect_refused({
      {"--duration hex", {"--duration", "0x10"}, "--duration: '0x10'"},
      {"--duration nan", {"--duration", "nan"}, "(not a number)"},
      {"--duration overflow", {"--duration", "1e400"}, "(out of range)"},
      {"--timeout hex", {"--timeout", "0x10"}, "--timeout: '0x10' is not a decimal number"},
      {"--timeout inf", {"--timeout", "inf"}, "--timeout: 'inf'"},
      {"--jobs hex",
       {"-j", "0x2", "--scenario", file("a.json"), "--scenario", file("b.json")},
       "'0x2' is not a whole number of at most 9 decimal digits"},
      {"path parameter hex", {"--path", "line:speed=0x10"}, "parameter 'speed' needs a number"},
      {"path parameter nan", {"--path", "circle:radius=nan"}, "parameter 'radius'"},
      {"surface parameter overflow", {"--surface", "texture:scale=1e400"}, "parameter 'scale'"},
      {"scenario overflow", {"--scenario", file("huge.json")}, "\"duration\": a number beyond"},
      {"step overflow", {"--scenario", file("step_at.json")}, "\"steps\" > \"at\": a number"},
      {"path object overflow", {"--scenario", file("object.json")}, "\"path\" > \"speed\""},
      {"path file overflow", {"--path", "csv:" + file("big.csv")}, "big.csv:2: '1e400'"},
      {"path file nan", {"--path", "csv:" + file("nan.csv")}, "nan.csv:1: 'nan'"},
      {"path file hex", {"--path", "csv:" + file("hex.csv")}, "hex.csv:2: '0x10'"},
      {"surface ten digits", {"--surface", "pgm:" + file("wide.pgm")}, "more than 9 digits"},
  });
}

// A pattern RE2 refuses (a look-ahead, a back-reference, an unclosed
// group) is named by its place; hostile ones neither crash nor hang.
TEST_F(SimRefusals, PatternsAreCheckedWhereTheyAreGiven) {
  write("back.json", R"({"steps": [{"wait-line": "(a)\\1"}]})");
  expect_refused({
      {"--expect-line look-ahead", {"--expect-line", "(?=x)"}, "--expect-line: invalid regular"},
      {"--fail-line unclosed", {"--fail-line", "(x"}, "--fail-line: invalid regular"},
      {"wait-line back-reference",
       {"--scenario", file("back.json")},
       "scenario " + file("back.json") + ": step 1 (wait-line): invalid regular expression"},
  });
  const std::string nested = std::string(20000, '(') + "x" + std::string(20000, ')');
  std::string backtracking;
  for (int i = 0; i < 30; ++i) backtracking += "(.*)*";
  backtracking += "x";
  const auto run = run_sim({"--duration", "1", "--quiet", "--expect-line", nested, "--fail-line",
                            backtracking, "--report", file("r.json")});
  EXPECT_EQ(run.status, 1) << run.err;  // no line is "x": the expected line never comes
  EXPECT_NE(run.err.find("(40001 characters)"), std::string::npos) << run.err;
  EXPECT_GT(read_file(file("r.json")).size(), 0u);
  // Matching them every line, the run still ends at a signal with its
  // outputs complete.
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(signal);
    const auto child =
        sim_test::start_sim({"--duration", "100000", "--quiet", "--expect-line", nested,
                             "--fail-line", backtracking, "--report", file("r.json")},
                            dir_);
    ASSERT_TRUE(sim_test::wait_for_stop_handlers(child));
    ::kill(child.pid, signal);
    EXPECT_EQ(sim_test::wait_sim(child), status) << read_file(dir_ / "stderr");
    EXPECT_TRUE(nlohmann::json::accept(read_file(file("r.json"))));
  }
}

#if defined(VELTOR_SIM_PATH)
// A file the user may not write is refused, not replaced, by both tools:
// as root (held to the mode bits) and as an unprivileged user.
TEST_F(SimRefusals, ReadOnlyFilesAreNotReplaced) {
  const fs::path view = fs::path(VELTOR_SIM_PATH).parent_path() / "veltor-view";
  if (!fs::exists(view)) GTEST_SKIP() << "veltor-view is not built";
  fs::permissions(dir_, fs::perms::all);
  write("rec.txt", "1,2\n3,4\n");
  fs::create_directory(file("closed"));
  fs::permissions(file("closed"), static_cast<fs::perms>(0755));
  for (const char* name : {"r.json", "t.png", "t.svg", "t.csv"}) {
    write(name, "old");
    fs::permissions(file(name), static_cast<fs::perms>(0444));
  }
  const std::string v = view.string();
  const std::vector<Row> rows = {
      {"veltor-sim --report", {"--quiet", "--report", file("r.json")}, "may not be written"},
      {"veltor-view --png",
       {v, "--quiet", "--png", file("t.png"), file("rec.txt")},
       "--png " + file("t.png") + ": may not be written (mode 0444)"},
      {"veltor-view --svg",
       {v, "--quiet", "--svg", file("t.svg"), file("rec.txt")},
       "may not be written"},
      {"veltor-view --csv",
       {v, "--quiet", "--csv", file("t.csv"), file("rec.txt")},
       "may not be written"},
  };
  const auto with_program = [&](const Row& r) {
    Row full = r;
    if (full.args.front() != v) full.args.insert(full.args.begin(), VELTOR_SIM_PATH);
    return full;
  };
  std::vector<Row> as_root;
  for (const Row& r : rows) as_root.push_back(with_program(r));
  expect_refused(as_root, {"env"});

  if (::geteuid() != 0 || !sim_test::have_program("setpriv")) {
    GTEST_SKIP() << "the unprivileged rows need root and setpriv to run as nobody";
  }
  std::vector<Row> as_nobody = as_root;
  as_nobody.push_back({"new name in a directory nobody may write",
                       {VELTOR_SIM_PATH, "--quiet", "--report", file("closed") + "/r.json"},
                       "cannot write into directory"});
  expect_refused(as_nobody, {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
}
#endif

#if defined(VELTOR_HAS_EMU)
// --program focus with --image runs the focus image beside it, as the
// scenario's "program" does.
TEST_F(SimRefusals, ProgramFocusWithAnImageRunsTheFocusImage) {
  const fs::path built = VELTOR_TARGET_ELF;
  const fs::path focus = fs::path(built).replace_filename("VELTOR-focus.elf");
  if (!fs::exists(built) || !fs::exists(focus)) GTEST_SKIP() << "the target build is missing";
  const auto run = run_sim({"--program", "focus", "--image", built.string(), "--duration", "0.6",
                            "--quiet", "--expect-line", "^VELTOR-focus .*"});
  EXPECT_EQ(run.status, 0) << run.err;
}
#endif

// An output FIFO no one reads yet: the run says what it waits for, then
// writes once a reader comes.
TEST_F(SimRefusals, AFifoWithoutAReaderSaysWhatTheRunWaitsFor) {
  ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0644), 0);
  const auto child =
      sim_test::start_sim({"--duration", "0.3", "--quiet", "--report", file("fifo")}, dir_);
  bool said = false;
  for (int i = 0; i < 1000 && !said; ++i) {
    said = read_file(dir_ / "stderr")
               .find("--report " + file("fifo") + ": waiting for a reader to open the FIFO") !=
           std::string::npos;
    if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(said) << read_file(dir_ / "stderr");
  const std::string report = read_file(file("fifo"));
  EXPECT_EQ(sim_test::wait_sim(child), 0) << read_file(dir_ / "stderr");
  EXPECT_NE(report.find("\"lines\""), std::string::npos);
}
