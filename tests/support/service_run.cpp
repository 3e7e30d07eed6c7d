/*
 * Runs a body of firmware calls in a fresh process once the clock and delays are set up, and looks
 * up the marks it left in the trace.
 */
#include "support/service_run.h"

#include "board/active_board.h"
#include "support/firmware_api.h"

namespace veltor_test {

board::BoardConfig service_config(double seconds) {
  board::BoardConfig config;
  config.duration = board::from_seconds(seconds);
  return config;
}

board::RunOutcome run_services(const std::function<void()>& body,
                               const std::function<void(board::Board&)>& setup,
                               const board::BoardConfig& config) {
  // The body comes last because its delays rely on delay_init.
  return board::run_in_fresh_process(config, setup, [&] {
    RCC_Configuration();
    delay_init(72);
    body();
  });
}

void mark(const char* name, std::int64_t value) {
  board::active_board().mark(name, value);
}

board::Mark find_mark(const board::RecordedTrace& trace, const std::string& name,
                      std::int64_t value) {
  for (const board::Mark& m : trace.marks) {
    if (m.name == name && m.value == value) return m;
  }
  // The name is kept, so a failure message can still show which mark was sought.
  return board::Mark{board::kNever, name, -1};
}

std::int64_t marked_value(const board::RecordedTrace& trace, const std::string& name) {
  for (const board::Mark& m : trace.marks) {
    if (m.name == name) return m.value;
  }
  // A mark recorded with value -1 looks the same as none.
  return -1;
}

}  // namespace veltor_test
