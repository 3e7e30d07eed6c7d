// The parts both viewer sessions run on: the stop flag the signal handlers
// and a failed output set, the read loop, and how a session ends (its
// status and its summary on standard output).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "veltor_view/byte_source.h"

namespace veltor::view {

using SessionClock = std::chrono::steady_clock;

// Set by SIGINT, SIGTERM and SIGHUP, or by a session whose output failed:
// the session ends with its outputs.
std::atomic<bool>& stop_requested();

struct RunEnd {
  bool lost = false;
  std::string message;  // why the port was lost, or how the line ended
};

// Reads until the end of the stream, a lost port or a stop request, handing
// each chunk to `consume` and calling `tick` between reads.
template <typename Consume, typename Tick>
RunEnd pump(ByteSource& source, Consume consume, Tick tick) {
  std::vector<std::uint8_t> buffer(4096);
  while (!stop_requested()) {
    const ReadResult r = source.read(buffer, std::chrono::milliseconds(100));
    if (r.status == ReadResult::Status::kData) {
      consume(std::span<const std::uint8_t>(buffer.data(), r.count));
    } else if (r.status == ReadResult::Status::kEnd) {
      return {false, r.message};
    } else if (r.status == ReadResult::Status::kLost) {
      return {true, r.message};
    }
    tick();
  }
  return {};
}

// The events of the next bytes, or of the end of the input when `finish`.
template <class Parser, class Events>
void parse_into(Parser& parser, std::span<const std::uint8_t> bytes, bool finish, Events& events) {
  events.clear();
  if (finish) {
    parser.finish(events);
  } else {
    parser.feed(bytes, events);
  }
}

// 1 when the port was lost, else 0; either said once on stderr.
int end_status(const RunEnd& end);

// The summary, the session's last word on standard output: 1, said on
// standard error, when it cannot get there (closed, its reader gone, a
// terminal hung up). An earlier failed screen write does not count.
int print_summary(const std::string& summary);

}  // namespace veltor::view
