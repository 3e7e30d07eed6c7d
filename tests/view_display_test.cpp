// veltor-view's live screens in a real terminal (tmux): the distance
// display and the frame display fit the terminal's size and follow a resize.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/focus_stream.h"
#include "support/view_harness.h"

using namespace view_harness;

namespace {

// tmux: a real terminal whose screen we can read back, its server on a
// socket in the scratch directory.
class Tmux {
 public:
  explicit Tmux(const ScratchDir& dir) : dir_(dir.path()), socket_(dir / "tmux.sock") {}
  // The viewer is ended by ^C and let finish before the server goes: a
  // terminal hung up under a program that is exiting can leave it stuck in
  // the sanitizer's leak check at exit.
  ~Tmux() {
    const std::string errors = " 2>> '" + (dir_ / "tmux.err").string() + "'";
    run("send-keys C-c" + errors);
    eventually(
        [&] {
          return run("has-session" + errors) != 0 ||
                 output_of("display-message -p '#{pane_dead}'" + errors).find('1') == 0;
        },
        std::chrono::seconds(5));
    run("kill-server" + errors);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool available() { return std::system("command -v tmux > /dev/null 2>&1") == 0; }
  int run(const std::string& args) const {
    return std::system(("tmux -S '" + socket_.string() + "' " + args).c_str());
  }
  std::string output_of(const std::string& args) const {
    run(args + " > '" + (dir_ / "tmux.out").string() + "'");
    return read_text(dir_ / "tmux.out");
  }
  // The pane's rows, trailing blanks dropped as tmux does.
  std::vector<std::string> rows() const {
    std::vector<std::string> rows;
    std::istringstream in(output_of("capture-pane -p"));
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }

 private:
  fs::path dir_;
  fs::path socket_;
};

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += row + "\n";
  return text;
}

// The screen fits `columns` x `rows`: no row wrapped onto the next (the
// plot's box is whole, its sides at the edges), every figure on it.
void expect_screen_fits(const std::vector<std::string>& shown, int columns, int rows) {
  const std::string text = joined(shown);
  EXPECT_LE(shown.size(), static_cast<std::size_t>(rows)) << text;
  const std::string border = "+" + std::string(static_cast<std::size_t>(columns) - 2, '-') + "+";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), border), 2) << text;
  for (const auto& row : shown) {
    EXPECT_LE(row.size(), static_cast<std::size_t>(columns)) << text;
    if (!row.empty() && row[0] == '|') {
      EXPECT_EQ(row.size(), static_cast<std::size_t>(columns)) << text;
    }
  }
  for (const char* part : {"x 4.80 mm (20)", "y 2.40 mm (10)", "travelled 7.2 mm", "mm/s",
                           "lines 4", "bad 1", "gaps", "o start", "last bad: not a distance"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '@'), 2) << text;  // the mark and its legend
}

TEST(ViewEndToEnd, LiveDisplayFitsItsTerminalAndFollowsAResize) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Tmux tmux(dir);
  const std::string command = "'" + view_program().string() + "' '" + (dir / "board").string() +
                              "' --png '" + (dir / "t.png").string() + "'";
  ASSERT_EQ(tmux.run("-f /dev/null new-session -d -x 80 -y 24 \"" + command + "\""), 0);
  tmux.run("set-option -g remain-on-exit on");
  ASSERT_TRUE(eventually([&] { return joined(tmux.rows()).find("lines 0") != std::string::npos; }))
      << joined(tmux.rows());
  pty.write_all("\n0,0\n10,0\n10,10\nhello\n20,10\n");
  ASSERT_TRUE(eventually([&] { return joined(tmux.rows()).find("bad 1") != std::string::npos; }))
      << joined(tmux.rows());
  expect_screen_fits(tmux.rows(), 80, 24);

  for (const auto& [columns, rows] : {std::pair{40, 12}, std::pair{100, 30}}) {
    SCOPED_TRACE(columns);
    tmux.run("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    const std::string border = "+" + std::string(static_cast<std::size_t>(columns) - 2, '-') + "+";
    ASSERT_TRUE(eventually([&] {
      const auto shown = tmux.rows();
      return std::count(shown.begin(), shown.end(), border) == 2;
    })) << joined(tmux.rows());
    expect_screen_fits(tmux.rows(), columns, rows);
  }

  tmux.run("send-keys C-c");
  ASSERT_TRUE(eventually([&] {
    return tmux.output_of("display-message -p '#{pane_dead}'").find('1') == 0;
  })) << joined(tmux.rows());
  // The terminal is given back, then the summary comes from a clean stop.
  const std::string after = joined(tmux.rows());
  EXPECT_NE(after.find("veltor-view: 4 lines, 1 bad lines, 0 gaps"), std::string::npos) << after;
  EXPECT_NE(after.find("last 20,10 (4.80 mm, 2.40 mm), 7.2 mm travelled"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("+---"), std::string::npos) << after;
  EXPECT_TRUE(fs::exists(dir / "t.png"));
}

// Characters on a captured row (UTF-8 code points).
std::size_t width_of(const std::string& row) {
  return static_cast<std::size_t>(std::count_if(row.begin(), row.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The frame screen fits `columns` x `rows`: every row within the width, the
// picture's rows whole and alike, the figures and the sharpness bar shown.
// Returns the picture's width.
std::size_t expect_frame_screen_fits(const std::vector<std::string>& shown, int columns, int rows) {
  const std::string text = joined(shown);
  EXPECT_LE(shown.size(), static_cast<std::size_t>(rows)) << text;
  std::size_t picture = 0;
  for (const auto& row : shown) {
    EXPECT_LE(width_of(row), static_cast<std::size_t>(columns)) << text;
    if (row.rfind("|", 0) != 0) continue;
    if (picture == 0) picture = width_of(row);
    EXPECT_EQ(width_of(row), picture) << text;
    EXPECT_EQ(row.back(), '|') << text;
  }
  EXPECT_GE(picture, 10u) << text;
  for (const char* part :
       {"frames ", "mean ", "max ", "sharpness ", "% of best", "shades of 0-63"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  return picture;
}

TEST(ViewEndToEnd, FrameDisplayFitsItsTerminalAndFollowsAResize) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string stream = focus_stream();
  ASSERT_FALSE(stream.empty());
  ScratchDir dir;
  PtyPair pty(dir / "board");
  ASSERT_TRUE(pty.ok());
  Tmux tmux(dir);
  const std::string command =
      "'" + view_program().string() + "' --frames '" + (dir / "board").string() + "'";
  ASSERT_EQ(tmux.run("-f /dev/null new-session -d -x 80 -y 24 \"" + command + "\""), 0);
  ASSERT_TRUE(eventually([&] {
    return joined(tmux.rows()).find("waiting for a frame") != std::string::npos;
  })) << joined(tmux.rows());
  pty.write_all(stream);
  ASSERT_TRUE(eventually([&] {
    return joined(tmux.rows()).find("% of best") != std::string::npos;
  })) << joined(tmux.rows());
  const std::size_t wide = expect_frame_screen_fits(tmux.rows(), 80, 24);

  tmux.run("resize-window -x 40 -y 12");
  ASSERT_TRUE(eventually([&] {
    const auto shown = tmux.rows();
    return shown.size() <= 12 && std::all_of(shown.begin(), shown.end(), [](const std::string& r) {
             return width_of(r) <= 40;
           });
  })) << joined(tmux.rows());
  EXPECT_LT(expect_frame_screen_fits(tmux.rows(), 40, 12), wide);
}

}  // namespace
