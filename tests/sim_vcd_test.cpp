// The VCD trace decodes with sigrok's SPI and UART decoders to the bytes of
// the recorded trace and of the serial output.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "board/fresh_process_run.h"
#include "board/scenario/path.h"
#include "board/scenario/path_motion.h"
#include "board/scenario/surface.h"
#include "board/scenario/surface_pixels.h"
#include "board/sensor/sensor_model.h"
#include "board/vcd_writer.h"
#include "support/backend.h"
#include "support/firmware_entry.h"
#include "support/sim_binary.h"

using namespace board;

namespace {

// "spi-1: A0" lines -> bytes.
std::vector<std::uint8_t> decoded(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string decoder, hex;
  while (in >> decoder >> hex)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
  return out;
}

std::vector<std::uint8_t> sigrok(const std::string& vcd, const std::string& decoder,
                                 const std::string& rows) {
  return decoded(sim_test::capture("sigrok-cli -I vcd -i '" + vcd + "' -P " + decoder + " -A " +
                                   rows + " 2>&1"));
}

const std::string kSpi = "spi:clk=SCK:mosi=MOSI:miso=MISO:cs=CS:cpol=1:cpha=1";

// The decoder's chip-select spans, one "0B FF" per line.
std::vector<std::string> transfers(const std::string& vcd) {
  std::vector<std::string> out;
  std::istringstream in(
      sim_test::capture("sigrok-cli -I vcd -i '" + vcd + "' -P " + kSpi + " -A spi=mosi-transfer"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("spi-1: ", 0) == 0) out.push_back(line.substr(7));
  }
  return out;
}

// Lines of the VCD that change twice under one time stamp ("#120 ... 1! ... 0!").
std::vector<std::string> double_changes(const std::string& vcd) {
  std::vector<std::string> out;
  std::istringstream in(sim_test::read_file(vcd));
  std::string stamp, seen;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('#')) {
      stamp = line;
      seen.clear();
    } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
      if (seen.find(line[1]) != std::string::npos) out.push_back(stamp + " " + line);
      seen += line[1];
    }
  }
  return out;
}
const std::string kUart = "uart:rx=TX:baudrate=115200";

// Finishes the VCD as the run ends, inside the run's process.
class CommitAtEnd : public TraceSink {
 public:
  explicit CommitAtEnd(VcdWriter& writer) : writer_(writer) {}
  void on_end(Ticks) override { writer_.commit(); }

 private:
  VcdWriter& writer_;
};

class SimVcd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sim_test::have_program("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    dir_ = sim_test::scratch_dir();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(SimVcd, DecodesToTheTracesBytes) {
  const std::string vcd = (dir_ / "run.vcd").string();
  BoardConfig config;
  config.duration = from_seconds(0.45);
  const auto path =
      scenario::make_path(scenario::parse_description("circle:radius=5,period=0.5", "path"), 1);
  const auto surface = scenario::make_surface(scenario::parse_description("texture", "surface"), 1);
  std::unique_ptr<scenario::PathMotion> motion;
  std::unique_ptr<scenario::SurfacePixels> pixels;
  std::unique_ptr<SensorModel> sensor;
  std::unique_ptr<VcdWriter> writer;
  std::unique_ptr<CommitAtEnd> commit;
  const RunOutcome run = run_in_fresh_process(
      config,
      [&](Board& b) {
        motion = std::make_unique<scenario::PathMotion>(*path);
        pixels = std::make_unique<scenario::SurfacePixels>(*path, *surface);
        sensor = std::make_unique<SensorModel>(b, SensorConfig{});
        sensor->set_motion_source(motion.get());
        sensor->set_pixel_source(pixels.get());
        b.spi1().attach(sensor.get());
        writer = std::make_unique<VcdWriter>(vcd);
        commit = std::make_unique<CommitAtEnd>(*writer);
        b.trace().attach(*writer);
        b.trace().attach(*commit);
      },
      [] { veltor_firmware_main(); });
  ASSERT_TRUE(run.powered_off) << run.error;

  std::vector<std::uint8_t> mosi, miso;
  for (const SpiByte& b : run.trace.spi) {
    mosi.push_back(b.mosi);
    miso.push_back(b.miso);
  }
  ASSERT_GT(mosi.size(), 4000u);
  ASSERT_GT(run.trace.serial_bytes().size(), 20u);
  EXPECT_EQ(sigrok(vcd, kSpi, "spi=mosi-data"), mosi);
  EXPECT_EQ(sigrok(vcd, kSpi, "spi=miso-data"), miso);
  EXPECT_EQ(sigrok(vcd, kUart, "uart=rx-data"), run.trace.serial_bytes());

  // Every line has its value at time 0.
  const std::string text = sim_test::read_file(vcd);
  const std::size_t dump = text.find("#0\n$dumpvars\n");
  ASSERT_NE(dump, std::string::npos);
  const std::string initial = text.substr(dump, text.find("$end", dump) - dump);
  for (const char* name : {"CS", "SCK", "MOSI", "MISO", "TX", "PC6", "PC7", "PA8", "PD2"}) {
    const std::size_t var = text.find(std::string(" ") + name + " $end");
    ASSERT_NE(var, std::string::npos) << name;
    const char id = text[var - 1];
    EXPECT_TRUE(initial.find(std::string("0") + id + "\n") != std::string::npos ||
                initial.find(std::string("1") + id + "\n") != std::string::npos)
        << name;
  }
}

// With the busy bit set, chip select rises at the end of read_busy and falls
// again a few core cycles later for clear_motion: two spans on the wire, and
// the trace's 10 ns time stamps are fine enough to keep them apart.
TEST_F(SimVcd, ABriefChipSelectPulseSeparatesTwoSpans) {
  if (!sim_test::have_sim()) GTEST_SKIP() << "veltor-sim is not built";
  struct Case {
    const char* backend;
    std::vector<std::string> args;
  };
  std::vector<Case> cases = {{"host", {}}};
  if (const auto elf = veltor_test::target_elf()) cases.push_back({"image", {"--image", *elf}});
  for (Case& c : cases) {
    const std::string vcd = (dir_ / (std::string(c.backend) + ".vcd")).string();
    c.args.insert(c.args.end(), {"--sensor", "busy", "--duration", "0.3", "--vcd", vcd});
    const auto run = sim_test::run_sim(c.args);
    ASSERT_EQ(run.status, 0) << c.backend << ": " << run.err;
    const auto spans = transfers(vcd);
    const auto busy = std::find(spans.begin(), spans.end(), "0B FF");
    ASSERT_NE(busy, spans.end()) << c.backend;
    ASSERT_NE(busy + 1, spans.end()) << c.backend;
    EXPECT_EQ(busy[1], "92 FF") << c.backend;
    EXPECT_EQ(double_changes(vcd), std::vector<std::string>{}) << c.backend;
    // The 10 ns step: the read_busy span ends and the next begins a few
    // core cycles apart, on distinct stamps.
    EXPECT_NE(sim_test::read_file(vcd).find("$timescale 10ns $end"), std::string::npos)
        << c.backend;
  }
}

TEST_F(SimVcd, SimulatorsVcdCarriesItsStandardOutput) {
  if (!sim_test::have_sim()) GTEST_SKIP() << "veltor-sim is not built";
  const std::string vcd = (dir_ / "sim.vcd").string();
  const auto run =
      sim_test::run_sim({"--duration", "0.5", "--path", "line:speed=60", "--vcd", vcd});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_GT(run.out.size(), 50u);
  EXPECT_EQ(sigrok(vcd, kUart, "uart=rx-data"),
            std::vector<std::uint8_t>(run.out.begin(), run.out.end()));
  // Motion bursts on the wire: the 0x50 command opens a span of four bytes.
  const auto mosi = sigrok(vcd, kSpi, "spi=mosi-data");
  EXPECT_GT(std::count(mosi.begin(), mosi.end(), 0x50), 15);
}
