// --pulseview: the session file names the trace and sets up the SPI and
// UART decoders, and PulseView (under Xvfb) opens it with them running on
// the trace's channels, without an error in its log, and shows the
// channels in the session's colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/sim_scratch.h"

namespace {

using sim_test::read_file;

class SimPulseView : public sim_test::SimScratch {};

// PulseView with the trace and the session, until both decoders are
// decoding it (bounded); returns its log up to then, before it is stopped
// (stopping interrupts the decoders, which they log as an error). Under a
// loaded machine PulseView 0.4.2 may stall while it starts its two
// decoders: a second start is given then.
std::string pulseview_log(const std::filesystem::path& dir) {
  std::ofstream(dir / "pv.sh")
      << "for attempt in 1 2; do\n"
         "  pulseview -c -D -l 5 -i t.vcd -I vcd -s t.pvs > pv.log 2>&1 & p=$!\n"
         "  i=0\n"
         "  while [ $i -lt 120 ]; do\n"
         "    grep -q 'instance spi-1\\.$' pv.log && grep -q 'instance uart-1\\.$' pv.log && "
         "break\n"
         "    sleep 0.25; i=$((i+1))\n"
         "  done\n"
         "  sleep 1; cp pv.log running.log; cp Xvfb_screen0 screen.xwd\n"
         "  kill $p; wait $p\n"
         "  [ $i -lt 120 ] && break\n"
         "done\n";
  const std::string d = dir.string();
  sim_test::capture("cd '" + d + "' && mkdir -p -m 700 home run && HOME='" + d +
                    "/home' XDG_RUNTIME_DIR='" + d + "/run' TMPDIR='" + d +
                    "' timeout 120 xvfb-run -a -f '" + d +
                    "/xauth' -s '-screen 0 1024x768x24 -nolisten tcp -fbdir " + d +
                    "' sh pv.sh > xvfb-run.out 2>&1");
  return read_file(dir / "running.log");
}

// How many pixels of the screen (Xvfb's frame buffer, an XWD image of 32-bit
// pixels, blue first) have the colour 0xRRGGBB.
std::size_t pixels_of(const std::string& xwd, std::uint32_t rgb) {
  const auto word = [&xwd](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v = v << 8 | static_cast<unsigned char>(xwd[4 * i + b]);
    return v;
  };
  if (xwd.size() < 100) return 0;
  const std::size_t header = word(0), width = word(4), height = word(5), line = word(12);
  const std::size_t start = header + word(19) * 12;  // after the colour map
  if (xwd.size() < start + height * line) return 0;
  std::size_t n = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(xwd.data() + start + y * line + 4 * x);
      const std::uint32_t pixel = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      n += pixel == rgb;
    }
  }
  return n;
}

}  // namespace

TEST_F(SimPulseView, TheSessionOpensTheTraceWithItsDecoders) {
  const auto run = sim_test::run_sim({"--quiet", "--duration", "1.2", "--vcd", file("t.vcd"),
                                      "--vcd-from", "1", "--pulseview", file("t.pvs")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string session = read_file(file("t.pvs"));
  for (const std::string& line : {
           "filename=\"" + std::filesystem::absolute(file("t.vcd")).string() + "\"",
           std::string("decoder0\\id=spi"),
           std::string("decoder0\\id=uart"),
           std::string("channel0\\assigned_signal_name=SCK (PA5)"),
           std::string("channel3\\assigned_signal_name=CS (PA4)"),
           std::string("channel1\\assigned_signal_name=TX (PA9)"),
           // mode 3, then 115200 baud, as serialized 64-bit integers
           std::string("decoder0\\option1\\name=cpol"),
           std::string("decoder0\\option1\\value=@ByteArray(\\x1\\x0\\x0\\x0\\x0\\x0\\x0\\x0)"),
           std::string("decoder0\\option2\\name=cpha"),
           std::string("decoder0\\option0\\value=@ByteArray(\\x0\\xc2\\x1\\x0\\x0\\x0\\x0\\x0)"),
       }) {
    EXPECT_NE(session.find(line + "\n"), std::string::npos) << line << "\n" << session;
  }

  if (!sim_test::have_program("pulseview") || !sim_test::have_program("xvfb-run"))
    GTEST_SKIP() << "pulseview or xvfb-run is not installed";
  const std::string log = pulseview_log(dir_);
  ASSERT_NE(log.find("Creating new spi instance spi-1"), std::string::npos) << log;
  ASSERT_NE(log.find("Creating new uart instance uart-1"), std::string::npos) << log;
  // The decoders as the session names them, on the trace's channels.
  EXPECT_NE(log.find("\"SPI1\""), std::string::npos);
  EXPECT_NE(log.find("\"USART1\""), std::string::npos);
  for (const std::string channel : {"clk", "miso", "mosi", "cs", "tx"}) {
    EXPECT_TRUE(std::regex_search(
        log, std::regex("PD ch idx [0-9] \\(" + channel + "\\) = input data ch idx [0-9]")))
        << channel;
  }
  EXPECT_TRUE(std::regex_search(log, std::regex("Decoding: .* instance spi-1\\.")));
  // The screen, loosely: the channels' labels in the session's colours.
  const std::string screen = read_file(dir_ / "screen.xwd");
  for (const std::uint32_t colour : {0xc4a000u, 0xce5c00u, 0x4e9a06u, 0x3465a4u, 0x75507bu}) {
    EXPECT_GT(pixels_of(screen, colour), 100u) << std::hex << colour;
  }
  EXPECT_TRUE(std::regex_search(log, std::regex("Decoding: .* instance uart-1\\.")));
  // No option refused, no error beyond a decoder's "no input yet" cleared.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Error cleared") != std::string::npos) continue;
    EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    EXPECT_EQ(line.find("should have the same type"), std::string::npos) << line;
  }
}
