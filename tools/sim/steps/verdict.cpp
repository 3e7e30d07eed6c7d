#include "verdict.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "board/scenario/path_motion.h"

namespace sim {

void write_verdict(int fd, const StepRunner* runner, board::Ticks end, const std::string& fault) {
  if (fd < 0) return;
  nlohmann::json v;
  const bool failed = !fault.empty() || (runner != nullptr && runner->failure());
  v["passed"] = !failed;
  v["virtual_s"] = board::scenario::to_seconds(end);
  std::string reason;
  if (!fault.empty()) {
    reason = "the run failed: " + fault;
  } else if (failed) {
    reason = describe(*runner->failure(), runner->step_count());
    reason = reason.substr(0, reason.find('\n'));
  }
  v["reason"] = reason;
  const std::string text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::optional<Verdict> read_verdict(const std::string& text) {
  const nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
  if (!v.is_object() || !v.contains("passed")) return std::nullopt;
  Verdict out;
  out.passed = v.value("passed", false);
  out.virtual_s = v.value("virtual_s", 0.0);
  out.reason = v.value("reason", "");
  return out;
}

}  // namespace sim
