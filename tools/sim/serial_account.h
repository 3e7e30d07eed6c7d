// Where the board's serial bytes went: every byte the board put on its line
// is either delivered to the reader or lost for one of the reasons below,
// so produced = delivered + lost.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace sim {

struct SerialAccount {
  std::uint64_t produced = 0;
  std::uint64_t delivered = 0;
  std::uint64_t lost_no_reader = 0;        // nobody had the line open
  std::uint64_t lost_reader_too_slow = 0;  // the reader's queue was full
  std::uint64_t lost_left_unread = 0;      // queued, then the reader closed the line
  std::uint64_t lost_unread_at_end = 0;    // queued when the run ended, the reader stalled

  std::uint64_t lost() const {
    return lost_no_reader + lost_reader_too_slow + lost_left_unread + lost_unread_at_end;
  }
  // {"produced", "delivered", "lost", "lost_by": {...}} for --report.
  nlohmann::json to_json() const;
  // "N of M serial bytes were lost: ..." for standard error; empty when none was.
  std::string describe_loss() const;
};

}  // namespace sim
