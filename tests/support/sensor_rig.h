// Runs the firmware, or a few of the sensor driver's operations, on a fresh
// board with the sensor model attached, and brings the trace back. Each run
// gets its own model and its own copy of the motion script, in the run's
// process on the host back-end and beside the emulator on the image one;
// what a test needs of the model's state comes back as trace marks
// (sensor.image, sensor.configured, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/fresh_process_run.h"
#include "board/sensor/scripted_motion.h"
#include "board/sensor/sensor_model.h"
#include "support/backend.h"

namespace veltor_test {

// The firmware image the build compiled in, byte for byte.
std::vector<std::uint8_t> built_image();

struct SensorRig {
  board::SensorConfig config;
  board::ScriptedMotion motion;
  board::PixelSource* pixels = nullptr;  // nullptr: the sensor's own pattern; must outlive runs

  // The whole program from power-on for `seconds` of virtual time.
  board::RunOutcome run_main(double seconds, Backend backend = Backend::Host,
                             Program program = Program::Veltor) const;
#if defined(VELTOR_HAS_EMU)
  // The same on the image, with the runner's options and report.
  ImageRun run_image(double seconds, const emu::ImageRunOptions& options,
                     Program program = Program::Veltor) const;
#endif
  // main's bring-up (clock, pins, console, delays), then `body`, on the
  // host build; the board powers off after `seconds` so a hang shows as a
  // run that reached it.
  board::RunOutcome run_driver(const std::function<void()>& body, double seconds = 5.0) const;

  // Attaches a new sensor model with this rig's settings and a copy of its
  // script to a board; the owner it returns holds both.
  Setup attach() const;
};

// main's bring-up plus VELTOR_Init and main's 10 ms wait: the sensor ready.
void power_up_sensor();

// The chip-select spans whose first byte is `command`.
std::vector<board::CsSpan> spans_starting(const board::RecordedTrace& trace, std::uint8_t command);

// Printable bytes, for failure messages: "34 2C 2D".
std::string hex(const std::vector<std::uint8_t>& bytes);

// Microseconds from the end of byte `a` to the start of byte `b` of a span.
double byte_gap_us(const board::CsSpan& span, std::size_t a, std::size_t b);

}  // namespace veltor_test
