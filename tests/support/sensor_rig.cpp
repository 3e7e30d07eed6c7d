#include "support/sensor_rig.h"

#include <cstdio>

#include "support/firmware_api.h"
#include "support/firmware_entry.h"

// The driver's image table (user/VELTOR.cpp includes the generated header).
extern const unsigned char SROM[1986];
void VELTOR_Init(void);

namespace veltor_test {

std::vector<std::uint8_t> built_image() {
  return std::vector<std::uint8_t>(SROM, SROM + 1986);
}

board::RunOutcome SensorRig::run(double seconds, const std::function<void()>& firmware) {
  board::BoardConfig board_config;
  board_config.duration = board::from_seconds(seconds);
  return board::run_in_fresh_process(
      board_config,
      [this](board::Board& b) {
        sensor.emplace(b, config);
        sensor->set_motion_source(&motion);
        sensor->set_pixel_source(pixels);
      },
      firmware);
}

board::RunOutcome SensorRig::run_main(double seconds) {
  return run(seconds, [] { veltor_firmware_main(); });
}

board::RunOutcome SensorRig::run_driver(const std::function<void()>& body, double seconds) {
  return run(seconds, [&] {
    RCC_Configuration();
    GPIO_Configuration();
    USART_Configuration(115200);
    delay_init(72);
    body();
  });
}

void power_up_sensor() {
  delay_ms(10);
  VELTOR_Init();
  delay_ms(10);
}

std::vector<board::CsSpan> spans_starting(const board::RecordedTrace& trace, std::uint8_t command) {
  std::vector<board::CsSpan> out;
  for (board::CsSpan& span : trace.cs_spans()) {
    if (!span.bytes.empty() && span.bytes.front().mosi == command) out.push_back(std::move(span));
  }
  return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char text[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(b));
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

double byte_gap_us(const board::CsSpan& span, std::size_t a, std::size_t b) {
  return board::gap_us(span.bytes.at(a).end, span.bytes.at(b).start);
}

}  // namespace veltor_test
