// Benchmark: runs a firmware image on the virtual board with an idle SPI
// device for a number of virtual seconds and prints the run report with the
// emulator's speed (virtual seconds per wall second).
//
//   veltor-image-bench build/target/VELTOR.elf [seconds]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "board/board.h"
#include "board/scripted_spi_device.h"
#include "emu/image_runner.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE.elf [seconds]\n", argv[0]);
    return 2;
  }
  try {
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const emu::ImageRunner runner(argv[1]);
    board::BoardConfig config;
    config.duration = board::from_seconds(seconds);
    board::Board board(config);
    board::ScriptedSpiDevice device;
    board.spi1().attach(&device);
    const emu::ImageReport report = runner.run(board);
    std::printf("%s  wall %.3f s, %.1f million instructions per second\n", report.summary().c_str(),
                report.wall_seconds,
                static_cast<double>(report.instructions) / report.wall_seconds / 1e6);
    return report.powered_off ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
