// veltor-view's outputs: checked before the session starts, a CSV that
// cannot take a row ends the session with whole rows, a reason and the
// summary, and no output takes a closed standard stream's place.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "support/view_harness.h"

using namespace view_harness;

namespace {

TEST(ViewSessionOutputs, BadOutputsAreRefusedBeforeTheSessionStarts) {
  ScratchDir dir;
  const std::string recording = "\n1,1\n2,2\n";
  { std::ofstream(dir / "rec.txt", std::ios::binary) << recording; }
  fs::create_symlink(dir / "rec.txt", dir / "rec-link");
  fs::create_directories(dir / "old");
  { std::ofstream(dir / "old" / "frame-00025.png") << "earlier"; }
  { std::ofstream(dir / "plain") << "x"; }
  const std::string rec = (dir / "rec.txt").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"missing directory", {rec, "--png", (dir / "no/such/x.png").string()}, "does not exist"},
      {"the input again as --csv", {rec, "--csv", rec}, "may not replace an input"},
      {"the input through a link", {rec, "--csv", (dir / "rec-link").string()}, "input"},
      {"--png x --svg x",
       {rec, "--png", (dir / "x").string(), "--svg", (dir / "x").string()},
       "give each output its own file"},
      {"--csv on a picture",
       {rec, "--csv", (dir / "t.png").string(), "--png", (dir / "t.png").string()},
       "its own file"},
      {"a directory as --csv", {rec, "--csv", dir.path().string()}, "is a directory"},
      {"frames of an earlier session",
       {rec, "--frames", "--png-dir", (dir / "old").string()},
       "earlier session"},
      {"a file as --png-dir",
       {rec, "--frames", "--png-dir", (dir / "plain").string()},
       "not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{view_program().string(), "--quiet"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child view(argv, dir / "out", dir / "err");
    EXPECT_EQ(view.wait(), 2);
    const std::string err = read_text(dir / "err");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(read_text(dir / "out"), "") << "the session ran";
    EXPECT_EQ(read_text(dir / "rec.txt"), recording);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "t.png"));
    EXPECT_EQ(read_text(dir / "old" / "frame-00025.png"), "earlier");
  }
}

// Runs veltor-view with files limited to `limit` bytes (a disk that fills
// up); the exit status.
int run_with_file_limit(const std::vector<std::string>& args, rlim_t limit, const ScratchDir& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit fsize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    std::vector<char*> argv;
    const std::string program = view_program().string();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ViewSessionOutputs, ACsvThatFillsUpKeepsWholeRowsAndSaysWhy) {
  ScratchDir dir;
  { std::ofstream(dir / "rec.txt", std::ios::binary) << "1,1\n1,2\n1,3\n1,4\n1,5\n"; }
  // The header (28 bytes) and rows of 46 bytes: room for two and a half.
  const int status = run_with_file_limit(
      {(dir / "rec.txt").string(), "--csv", (dir / "t.csv").string(), "--quiet"}, 28 + 2 * 46 + 23,
      dir);
  EXPECT_EQ(status, 1);
  const std::string csv = read_text(dir / "t.csv");
  EXPECT_EQ(csv.size(), 28u + 2 * 46) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
  EXPECT_NE(csv.find(",1,2,0.240,0.480,0\n"), std::string::npos) << csv;
  const std::string err = read_text(dir / "err");
  EXPECT_NE(err.find("cannot write " + (dir / "t.csv").string() + ": File too large"),
            std::string::npos)
      << err;
  EXPECT_NE(read_text(dir / "out").find("veltor-view: 5 lines, 0 bad lines"), std::string::npos)
      << read_text(dir / "out");
}

TEST(ViewSessionOutputs, PicturesThatDoNotFitLeaveTheOldOnesAndSayWhy) {
  ScratchDir dir;
  { std::ofstream(dir / "rec.txt", std::ios::binary) << "1,1\n1,2\n1,3\n1,4\n1,5\n"; }
  { std::ofstream(dir / "t.svg") << "earlier"; }
  // Room for the recording's summary, not for a picture.
  const int status =
      run_with_file_limit({(dir / "rec.txt").string(), "--quiet", "--svg", (dir / "t.svg").string(),
                           "--plot-time", (dir / "time.png").string()},
                          4000, dir);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_text(dir / "t.svg"), "earlier");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err", "out", "rec.txt", "t.svg"}));
  const std::string err = read_text(dir / "err");
  for (const char* file : {"t.svg", "time.png"}) {
    EXPECT_NE(err.find((dir / file).string() + ": File too large"), std::string::npos) << err;
  }
  EXPECT_NE(read_text(dir / "out").find("veltor-view: 5 lines, 0 bad lines"), std::string::npos)
      << read_text(dir / "out");
}

TEST(ViewSessionOutputs, FramesGoIntoAFreshDirectory) {
  ScratchDir dir;
  // A frame directory that does not exist yet, two levels down.
  { std::ofstream(dir / "rec.txt", std::ios::binary) << "FRAME 0\n" + std::string(900, '\x40'); }
  Child view({view_program().string(), "--quiet", "--frames", (dir / "rec.txt").string(),
              "--png-dir", (dir / "a" / "b").string()},
             dir / "out", dir / "err");
  EXPECT_EQ(view.wait(), 0) << read_text(dir / "err");
  EXPECT_TRUE(fs::exists(dir / "a" / "b" / "frame-00000.png"));
  EXPECT_EQ(read_text(dir / "out"),
            "veltor-view: 1 frames, 0 cut short, 0 bad lines, sharpest 0.0\n");
}

// Started with a standard stream closed (`2>&-`), the viewer never lets an
// output take the free number: the summary or a message would land in it. A
// summary that cannot be written (standard output closed, its reader gone,
// its terminal hung up) is said on standard error, after the outputs, with
// status 1.
TEST(ViewSessionOutputs, AClosedStandardStreamNeverLandsInAnOutput) {
  ScratchDir dir;
  { std::ofstream(dir / "lines.txt", std::ios::binary) << "1,1\n2,2\n"; }
  { std::ofstream(dir / "none.txt", std::ios::binary) << "no line\n"; }
  { std::ofstream(dir / "frame.txt", std::ios::binary) << "FRAME 0\n" + std::string(900, '@'); }
  int gone[2];
  ASSERT_EQ(::pipe(gone), 0);
  ::close(gone[0]);
  PtyPair hung_up(dir / "terminal");
  ASSERT_TRUE(hung_up.ok());
  hung_up.close_master();
  struct Case {
    const char* name;
    const char* input;  // standard input, or null: closed
    bool frames;
    int out, err;
    const char* said;  // on standard error, or on standard output when it is closed
    const char* written;
  };
  const Case cases[] = {
      {"stdout closed", "lines.txt", false, kClosed, -1, "standard output: Bad file descriptor",
       "c.png"},
      {"stdout's reader gone", "lines.txt", false, gone[1], -1, "standard output: Broken pipe",
       "c.png"},
      {"stdout's terminal hung up", "lines.txt", false, hung_up.slave(), -1,
       "standard output: Input/output error", "c.png"},
      {"stderr closed", "none.txt", false, -1, kClosed, "veltor-view: 0 lines", "c.csv"},
      {"stdin closed", nullptr, false, -1, -1, "standard input: Bad file descriptor", "c.csv"},
      {"stdout closed, frames", "frame.txt", true, kClosed, -1,
       "standard output: Bad file descriptor", "png/frame-00000.png"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path run = dir / std::to_string(i);
    fs::create_directories(run / "outputs");
    const auto at = [&](const char* name) { return (run / "outputs" / name).string(); };
    std::vector<std::string> argv{view_program().string(), "-"};
    if (c.frames) {
      argv.insert(argv.end(), {"--frames", "--png-dir", at("png")});
    } else {
      argv.insert(argv.end(), {"--csv", at("c.csv"), "--png", at("c.png")});
    }
    const int in = c.input ? ::open((dir / c.input).c_str(), O_RDONLY | O_CLOEXEC) : kClosed;
    Child view(argv, run / "out", run / "err", {in, c.out, c.err});
    if (in >= 0) ::close(in);
    EXPECT_EQ(view.wait(), 1);
    EXPECT_NE(read_text(run / (c.err == kClosed ? "out" : "err")).find(c.said), std::string::npos)
        << read_text(run / "err");
    EXPECT_TRUE(fs::exists(run / "outputs" / c.written));
    for (const auto& output : fs::recursive_directory_iterator(run / "outputs")) {
      if (!output.is_regular_file()) continue;
      EXPECT_EQ(read_text(output.path()).find("veltor-view"), std::string::npos) << output.path();
    }
  }
  ::close(gone[1]);
}

}  // namespace

namespace {

TEST(ViewSessionOutputs, TheCsvGoesThroughLinksIntoFifosAndDevices) {
  ScratchDir dir;
  { std::ofstream(dir / "rec.txt", std::ios::binary) << "1,1\n2,2\n"; }
  const auto run = [&](const fs::path& csv) {
    Child view(
        {view_program().string(), "--quiet", (dir / "rec.txt").string(), "--csv", csv.string()},
        dir / "out", dir / "err");
    return view.wait();
  };
  const auto rows = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };

  // A link: its target is written, the link stays a link.
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real" / "t.csv", dir / "link.csv");
  EXPECT_EQ(run(dir / "link.csv"), 0) << read_text(dir / "err");
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(rows(read_text(dir / "real" / "t.csv")), 3);

  // A FIFO: written as a stream, to whoever reads it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_text(dir / "fifo"); });
  EXPECT_EQ(run(dir / "fifo"), 0) << read_text(dir / "err");
  // Should the viewer never have opened it, the reader still ends.
  if (const int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  reader.join();
  EXPECT_EQ(rows(received), 3) << received;
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);

  // A character device (the null device, made here): written directly.
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    EXPECT_EQ(run(dir / "null"), 0) << read_text(dir / "err");
    EXPECT_EQ(fs::status(dir / "null").type(), fs::file_type::character);
  }
}

}  // namespace
