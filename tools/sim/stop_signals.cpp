#include "stop_signals.h"

#include <atomic>
#include <csignal>

namespace sim {

namespace {

std::atomic<int> reason{0};
std::atomic<std::uint32_t> requests{0};

extern "C" void on_stop_signal(int signal_number) {
  request_stop(signal_number);
}

}  // namespace

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes come back with EINTR, which every loop
  // here retries; a wait (the terminal's drain) sees the request at once.
  action.sa_flags = 0;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) then fails the write with EFBIG, which is
  // reported and lands no output, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
}

void request_stop(int signal_number) {
  int none = 0;
  reason.compare_exchange_strong(none, signal_number);
  requests.fetch_add(1);
}

int stop_reason() {
  return reason.load(std::memory_order_relaxed);
}

std::uint32_t stop_requests() {
  return requests.load();
}

const char* stop_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "closed standard output";
    default:
      return "signal";
  }
}

}  // namespace sim
