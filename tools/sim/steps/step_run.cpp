#include "step_run.h"

#include <cstdio>

namespace sim {

std::string seconds_text(board::Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f s", board::scenario::to_seconds(t));
  return text;
}

std::string in_quotes(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace sim
