// Output paths and files: what each kind of path becomes, which pairs of
// outputs are refused, and that a file lands whole or not at all while a
// device, FIFO or link is written, never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "board/output_file.h"
#include "board/output_path.h"
#include "support/sim_binary.h"

using board::OutputError;
using board::OutputFile;
using board::OutputPlan;
using board::OutputTarget;
using sim_test::read_file;

namespace {

// Every test gets its own directory holding one entry of each kind a path can name, and refers to
// the entries by these short names. A fatal assertion in SetUp skips the test body, but TearDown
// still removes the directory.
class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonical, so that expected paths built from dir_ contain no symbolic link of their own and
    // can be compared with resolved ones.
    dir_ = std::filesystem::canonical(sim_test::scratch_dir());
    std::ofstream(at("regular")) << "old";
    std::filesystem::create_directory(at("dir"));
    std::filesystem::create_directory(at("sub"));
    std::filesystem::create_symlink("regular", at("link"));
    // A link's target is relative to the link's own directory and need not exist: sub is there,
    // sub/target is not.
    std::filesystem::create_symlink("sub/target", at("dangling"));
    std::filesystem::create_symlink("link", at("chain"));
    std::filesystem::create_symlink("loop_b", at("loop_a"));
    std::filesystem::create_symlink("loop_a", at("loop_b"));
    std::filesystem::create_hard_link(at("regular"), at("hard"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
    // Device nodes are known by their numbers: on Linux character device 1:3 discards what is
    // written, and 1:7 fails each write with ENOSPC. Making them takes privilege, and without it
    // the test stops here.
    ASSERT_EQ(::mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(::mknod(at("block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path at(const char* name) const { return dir_ / name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(Outputs, EachKindOfPathResolves) {
  using Kind = OutputTarget::Kind;
  struct Row {
    const char* path;
    Kind kind;
    const char* resolved;  // relative to the scratch directory
  } rows[] = {
      {"new.txt", Kind::kFile, "new.txt"},     {"regular", Kind::kFile, "regular"},
      {"link", Kind::kFile, "regular"},        {"chain", Kind::kFile, "regular"},
      {"dangling", Kind::kFile, "sub/target"}, {"sub/../new", Kind::kFile, "new"},
      {"fifo", Kind::kDevice, "fifo"},         {"null", Kind::kDevice, "null"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    const OutputTarget t = board::resolve_output("--out", dir_ / r.path);
    EXPECT_EQ(t.kind, r.kind);
    // Both sides are normalized because a row may hold dots: sub/../new and new must compare
    // equal.
    EXPECT_EQ(t.path.lexically_normal(), (dir_ / r.resolved).lexically_normal());
  }
  // A link to a descriptor is that descriptor, whatever it points to.
  std::filesystem::create_symlink("/proc/self/fd/1", at("to_stdout"));
  const OutputTarget d = board::resolve_output("--out", at("to_stdout"));
  EXPECT_EQ(d.kind, Kind::kDescriptor);
  EXPECT_EQ(d.descriptor, 1);
}

TEST_F(Outputs, RefusesWhatCannotBeWrittenInPlace) {
  const struct {
    const char* path;
    const char* message;
  } rows[] = {
      {"dir", "is a directory"},        {"no/such/name", "does not exist"},
      {"regular/x", "Not a directory"}, {"loop_a", "too many levels of symbolic links"},
      {"block", "block device"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    try {
      // Returning at all is the failure; the refusal has to come as an OutputError.
      board::resolve_output("--out", dir_ / r.path);
      ADD_FAILURE() << "accepted";
    } catch (const OutputError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this checks a prefix:
      // the option, then the path as given rather than as resolved.
      EXPECT_EQ(message.rfind("--out " + (dir_ / r.path).string() + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(r.message), std::string::npos) << message;
    }
  }
}

TEST_F(Outputs, TwoOutputsOnOneFileAreRefused) {
  // Neither names nor inodes alone would settle these rows: x does not exist yet, so only its path
  // can match, while hard and regular are two paths to one inode. The null device may be shared
  // but a FIFO may not, and an input counts as well as an output.
  const struct {
    const char* first;
    const char* second;
    bool input_first;
    bool refused;
  } rows[] = {
      {"x", "x", false, true},          {"link", "regular", false, true},
      {"hard", "regular", false, true}, {"dangling", "sub/target", false, true},
      {"fifo", "fifo", false, true},    {"null", "null", false, false},
      {"x", "y", false, false},         {"regular", "link", true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.first) + " " + r.second);
    OutputPlan plan;
    if (r.input_first) {
      plan.add_input("--in", dir_ / r.first);
    } else {
      plan.add_output("--a", dir_ / r.first);
    }
    bool refused = false;
    try {
      plan.add_output("--b", dir_ / r.second);
    } catch (const OutputError& e) {
      refused = true;
      EXPECT_NE(std::string(e.what()).find(r.input_first ? "--in" : "--a"), std::string::npos);
    }
    EXPECT_EQ(refused, r.refused);
  }
}

TEST_F(Outputs, AFileLandsWholeAtCommitAndKeepsItsMode) {
  // A mode unlike the usual 0644 of a new file, so a replacement that lost the old mode would
  // show.
  ASSERT_EQ(::chmod(at("regular").c_str(), 0640), 0);
  {
    OutputFile file(at("link"));
    file.write("new");
    // Nothing is visible while it is written.
    EXPECT_EQ(read_file(at("regular")), "old");
    EXPECT_TRUE(sim_test::temporaries_in(dir_).empty());
    file.commit();
  }
  EXPECT_EQ(read_file(at("regular")), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(at("link")));
  struct stat st {};
  ASSERT_EQ(::stat(at("regular").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A link into another directory: its target is made there.
  {
    OutputFile through(at("dangling"));
    through.write("beside its target");
    through.commit();
  }
  EXPECT_EQ(read_file(at("sub") / "target"), "beside its target");
  EXPECT_TRUE(std::filesystem::is_symlink(at("dangling")));
  {
    // Destroyed without a commit, so the text is dropped and the earlier contents stay.
    OutputFile dropped(at("regular"));
    dropped.write("never");
  }
  EXPECT_EQ(read_file(at("regular")), "new");
  EXPECT_TRUE(sim_test::temporaries_in(dir_).empty());
}

TEST_F(Outputs, AFifoIsWrittenDirectly) {
  std::string got;
  // Opening a FIFO to write normally blocks until a reader opens it, so the reader needs its own
  // thread. It finishes at end of file, once the write end is closed, hence the scope that ends
  // before the join.
  std::thread reader([&] { got = read_file(at("fifo")); });
  {
    OutputFile file(at("fifo"));
    file.write("through the fifo\n");
    file.commit();
  }
  reader.join();
  EXPECT_EQ(got, "through the fifo\n");
  EXPECT_TRUE(std::filesystem::is_fifo(at("fifo")));
}

TEST_F(Outputs, OneFailedOutputLandsNoneAndSaysWhy) {
  OutputFile good(at("good"));
  OutputFile full(at("full"));
  good.write("complete");
  // The write itself must not throw, being outside the try: the device's error has to surface in
  // commit_together.
  full.write("this cannot be written");
  try {
    board::commit_together({&good, &full});
    ADD_FAILURE() << "committed";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  // good comes first in the list and had no error of its own, yet it must not appear.
  EXPECT_FALSE(std::filesystem::exists(at("good")));
}

TEST_F(Outputs, TemporariesOfDeadProcessesAreRemoved) {
  // The child exits at once and is reaped below, since its pid stays taken until then. _exit keeps
  // it from running the exit handlers and flushing the buffers it shares with the test.
  const pid_t dead = ::fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = "out.partial-" + std::to_string(dead);
  // The parent process stands in for another writer that is still running.
  const std::string alive = "out.partial-" + std::to_string(::getppid());
  std::ofstream(dir_ / stale) << "half";
  std::ofstream(dir_ / alive) << "being written";
  // Opening the output is enough to clear the stale file; nothing is written or committed here.
  OutputFile file(at("out"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / stale));
  EXPECT_TRUE(std::filesystem::exists(dir_ / alive));
}

}  // namespace
