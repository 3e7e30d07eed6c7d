/*
 * Turns a rig's settings into a finished run and its trace. Each way of running gives the board a
 * virtual power-off time and a setup from attach(), which builds a new sensor on whatever board it
 * is handed and returns the object that keeps the sensor alive. The remaining helpers read the
 * trace afterwards: they pick spans by first byte, print bytes and measure gaps.
 */
#include "support/sensor_rig.h"

#include <cstdio>
#include <memory>

#include "support/firmware_api.h"
#include "support/firmware_entry.h"

// The driver's image table (user/VELTOR.cpp includes the generated header).
extern const unsigned char SROM[1986];
void VELTOR_Init(void);

namespace veltor_test {

std::vector<std::uint8_t> built_image() {
  return std::vector<std::uint8_t>(SROM, SROM + 1986);
}

namespace {

// One run's sensor and its copy of the script (declared first, so the
// model, which holds a pointer to it, is destroyed first).
struct AttachedSensor {
  // The model is given the address of this object's own copy of the script, so nothing a run does
  // to it changes the rig.
  AttachedSensor(board::Board& board, const SensorRig& rig)
      : motion(rig.motion), sensor(board, rig.config) {
    sensor.set_motion_source(&motion);
    sensor.set_pixel_source(rig.pixels);
  }

  board::ScriptedMotion motion;
  board::SensorModel sensor;
};

board::BoardConfig powering_off_after(double seconds) {
  board::BoardConfig board_config;
  board_config.duration = board::from_seconds(seconds);
  return board_config;
}

}  // namespace

Setup SensorRig::attach() const {
  // The lambda keeps a pointer to the rig, not a copy, so the rig must still exist when the setup
  // is called.
  return [this](board::Board& b) { return std::make_shared<AttachedSensor>(b, *this); };
}

board::RunOutcome SensorRig::run_main(double seconds, Backend backend, Program program) const {
  return run_on(backend, powering_off_after(seconds), attach(), program);
}

#if defined(VELTOR_HAS_EMU)
ImageRun SensorRig::run_image(double seconds, const emu::ImageRunOptions& options,
                              Program program) const {
  return veltor_test::run_image(powering_off_after(seconds), attach(), options, program);
}
#endif

board::RunOutcome SensorRig::run_driver(const std::function<void()>& body, double seconds) const {
  Owner devices;  // lives on in the run's process, which ends without destructors
  const Setup setup = attach();
  return board::run_in_fresh_process(
      powering_off_after(seconds), [&](board::Board& b) { devices = setup(b); },
      [&] {
        RCC_Configuration();
        GPIO_Configuration();
        USART_Configuration(115200);
        delay_init(72);
        body();
      });
}

// Does no clock, pin or console set-up itself; run_driver has done that before it calls its body.
void power_up_sensor() {
  delay_ms(10);
  VELTOR_Init();
  delay_ms(10);
}

std::vector<board::CsSpan> spans_starting(const board::RecordedTrace& trace, std::uint8_t command) {
  std::vector<board::CsSpan> out;
  for (board::CsSpan& span : trace.cs_spans()) {
    // The emptiness test comes first because front() needs at least one byte.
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
  // at() throws for an index the span lacks, so a short span fails the test.
  return board::gap_us(span.bytes.at(a).end, span.bytes.at(b).start);
}

}  // namespace veltor_test
