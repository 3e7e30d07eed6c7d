// The viewer's two sessions run in-process on a recording: each reads it to
// the end, writes what was asked for and sums it up on standard output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/view_harness.h"
#include "veltor_view/byte_source.h"
#include "veltor_view/distance_session.h"
#include "veltor_view/frame_session.h"
#include "veltor_view/session_outputs.h"

namespace {

using namespace veltor::view;
using view_harness::read_text;
using view_harness::ScratchDir;

TEST(ViewSessions, EachReadsARecordingToTheEndAndSumsItUp) {
  ScratchDir dir;
  { std::ofstream(dir / "rec.txt", std::ios::binary) << "10,20\n30,40\nnot a line\n"; }
  struct Case {
    bool frames;
    std::string summary;  // what standard output must hold
  };
  for (const Case& c : {Case{false, "2 lines, 1 bad lines"}, Case{true, "0 frames"}}) {
    SCOPED_TRACE(c.summary);
    ViewOptions options;
    options.source = (dir / "rec.txt").string();
    options.quiet = true;
    options.frames = c.frames;
    if (!c.frames) options.csv = (dir / "t.csv").string();
    options.outputs = check_outputs({options.source, options.csv, {}, ""});
    const auto source = open_source(options.source, options.baud);
    testing::internal::CaptureStdout();
    const int status =
        c.frames ? FrameSession(options, *source).run() : DistanceSession(options, *source).run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(c.summary), std::string::npos) << out;
  }
  EXPECT_NE(read_text(dir / "t.csv").find("30,40"), std::string::npos) << read_text(dir / "t.csv");
}

}  // namespace
