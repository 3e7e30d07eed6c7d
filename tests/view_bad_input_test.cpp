// veltor-view given what it must refuse or keep: numbers that are not
// numbers, a frame directory that is a dangling link, a directory as the
// source, and a CSV whose earlier file no line came to replace. One row a
// case: the command, the exit status, what it says, and what becomes of
// every file involved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "support/view_harness.h"

using namespace view_harness;

namespace {

constexpr const char* kEarlierText = "earlier\n";
constexpr const char* kHeader = "host_time,x,y,x_mm,y_mm,gap\n";
// The scratch directory's files, as the cases name them.
const std::set<std::string> kNames{"rec.txt", "none.txt", "frame.txt", "old.csv",
                                   "new.csv", "adir",     "png",       "dangling"};

// What a file of the scratch directory holds afterwards.
struct Fate {
  const char* name;
  enum class Is { kAbsent, kEarlier, kHeaderOnly, kRows, kDanglingLink } is;
};
using Is = Fate::Is;

void expect_fate(const fs::path& dir, const Fate& fate) {
  SCOPED_TRACE(fate.name);
  const fs::path path = dir / fate.name;
  const std::string text = read_text(path);
  switch (fate.is) {
    case Is::kAbsent:
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
      break;
    case Is::kEarlier:
      EXPECT_EQ(text, kEarlierText);
      break;
    case Is::kHeaderOnly:
      EXPECT_EQ(text, kHeader);
      break;
    case Is::kRows:  // the recording's two lines
      EXPECT_EQ(text.rfind(kHeader, 0), 0u) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
      break;
    case Is::kDanglingLink:
      EXPECT_TRUE(fs::is_symlink(path));
      EXPECT_FALSE(fs::exists(path));
      break;
  }
}

TEST(ViewBadInput, TableOfCases) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // names are of the scratch directory
    int status;
    const char* said;  // on standard error
    std::vector<Fate> after;
  };
  const std::vector<Fate> untouched{{"old.csv", Is::kEarlier}, {"new.csv", Is::kAbsent}};
  const Case cases[] = {
      {"--cpi nan", {"rec.txt", "--csv", "old.csv", "--cpi", "nan"}, 2, "--cpi", untouched},
      {"--cpi -inf", {"rec.txt", "--csv", "old.csv", "--cpi", "-inf"}, 2, "--cpi", untouched},
      {"--cpi overflowing",
       {"rec.txt", "--csv", "old.csv", "--cpi", "1e400"},
       2,
       "--cpi",
       untouched},
      {"--cpi in hexadecimal",
       {"rec.txt", "--csv", "old.csv", "--cpi", "0x10"},
       2,
       "--cpi",
       untouched},
      {"--baud nan", {"rec.txt", "--csv", "old.csv", "--baud", "nan"}, 2, "--baud", untouched},
      {"--baud overflowing",
       {"rec.txt", "--csv", "old.csv", "--baud", "99999999999"},
       2,
       "--baud: must be a positive bit rate",
       untouched},
      {"--baud 1e400", {"rec.txt", "--csv", "old.csv", "--baud", "1e400"}, 2, "--baud", untouched},
      {"--scale in hexadecimal",
       {"frame.txt", "--frames", "--png-dir", "png", "--scale", "0x4"},
       2,
       "--scale",
       {{"png", Is::kAbsent}}},
      {"--scale with a fraction",
       {"frame.txt", "--frames", "--png-dir", "png", "--scale", "2.5"},
       2,
       "--scale",
       {{"png", Is::kAbsent}}},
      {"--png-dir a dangling link",
       {"frame.txt", "--frames", "--png-dir", "dangling"},
       2,
       "--png-dir",
       {{"dangling", Is::kDanglingLink}, {"nowhere", Is::kAbsent}}},
      {"a directory as the frames source",
       {"adir", "--frames", "--png-dir", "png"},
       2,
       "is a directory",
       {{"png", Is::kAbsent}}},
      {"a directory as the source", {"adir", "--csv", "old.csv"}, 2, "is a directory", untouched},
      {"no line over an earlier CSV",
       {"none.txt", "--csv", "old.csv"},
       1,
       "left as it was",
       untouched},
      {"no line on a new name",
       {"none.txt", "--csv", "new.csv"},
       0,
       "",
       {{"new.csv", Is::kHeaderOnly}}},
      {"lines over an earlier CSV",
       {"rec.txt", "--csv", "old.csv"},
       0,
       "",
       {{"old.csv", Is::kRows}}},
  };
  ScratchDir scratch;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch / std::to_string(i);
    fs::create_directories(dir / "adir");
    { std::ofstream(dir / "rec.txt", std::ios::binary) << "1,2\n3,4\n"; }
    { std::ofstream(dir / "none.txt", std::ios::binary) << "no line\n"; }
    { std::ofstream(dir / "frame.txt", std::ios::binary) << "FRAME 0\n" + std::string(900, '@'); }
    { std::ofstream(dir / "old.csv", std::ios::binary) << kEarlierText; }
    fs::create_symlink(dir / "nowhere" / "frames", dir / "dangling");
    std::vector<std::string> argv{view_program().string(), "--quiet"};
    for (const auto& a : c.args) argv.push_back(kNames.count(a) != 0 ? (dir / a).string() : a);
    Child view(argv, dir / "out", dir / "err");
    EXPECT_EQ(view.wait(), c.status);
    const std::string err = read_text(dir / "err");
    if (*c.said != '\0') {
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    // A refused command runs no session: no summary.
    EXPECT_EQ(read_text(dir / "out").empty(), c.status == 2) << read_text(dir / "out");
    for (const Fate& fate : c.after) expect_fate(dir, fate);
    EXPECT_EQ(read_text(dir / "rec.txt"), "1,2\n3,4\n");
  }
}

// A recording read from a file has no arrival times: no duration (nor
// speed: see ViewTimePlot).
TEST(ViewBadInput, AFileHasNoDurationButAStreamDoes) {
  ScratchDir dir;
  { std::ofstream(dir / "rec.txt", std::ios::binary) << "1,2\n3,4\n"; }
  Child view({view_program().string(), "--quiet", (dir / "rec.txt").string(), "--plot-time",
              (dir / "t.svg").string()},
             dir / "out", dir / "err");
  EXPECT_EQ(view.wait(), 0) << read_text(dir / "err");
  EXPECT_EQ(read_text(dir / "out"),
            "veltor-view: 2 lines, 0 bad lines, 0 gaps, last 3,4 (0.72 mm, 0.96 mm), 0.7 mm "
            "travelled\n");
  EXPECT_TRUE(fs::exists(dir / "t.svg"));

  // Through a pipe the lines arrive as they are sent: a duration.
  const std::string command = "printf '1,2\\n3,4\\n' | '" + view_program().string() + "' - > '" +
                              (dir / "piped").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(read_text(dir / "piped").find("0.7 mm travelled in "), std::string::npos)
      << read_text(dir / "piped");
}

// A FIFO as the CSV with nobody reading it: the viewer says what it waits
// for, and writes once a reader comes.
TEST(ViewBadInput, ACsvFifoWithoutAReaderIsWaitedForAndSaidSo) {
  ScratchDir dir;
  { std::ofstream(dir / "rec.txt", std::ios::binary) << "1,2\n3,4\n"; }
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  Child view({view_program().string(), "--quiet", (dir / "rec.txt").string(), "--csv",
              (dir / "fifo").string()},
             dir / "out", dir / "err");
  ASSERT_TRUE(eventually([&] { return !read_text(dir / "err").empty(); }));
  EXPECT_NE(read_text(dir / "err").find("is a FIFO with no reader; waiting for one"),
            std::string::npos)
      << read_text(dir / "err");
  const std::string received = read_text(dir / "fifo");
  EXPECT_EQ(view.wait(), 0) << read_text(dir / "err");
  EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 3) << received;
}

}  // namespace
