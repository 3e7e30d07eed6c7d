// One packet in, the replies out, against a Target. Resuming commands do
// not answer at once: the caller runs the core and sends stop_reply() when
// it stops.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gdb/target.h"

namespace gdb {

enum class Resume { None, Continue, Step, Kill, Detach, ReverseStep, ReverseContinue };

struct Outcome {
  std::vector<std::string> replies;  // payloads, each sent as a packet
  Resume resume = Resume::None;
};

class Dispatcher {
 public:
  explicit Dispatcher(Target& target) : target_(target) {}

  Outcome handle(std::string_view packet);
  // The reply to a stop, remembered for `?`.
  std::string stop_reply(const StopEvent& stop);
  // A packet too long to take.
  static std::string overlong_reply() { return "E16"; }
  // The client is gone: the points it set go with it.
  void clear_points();

  struct Point {
    PointKind kind;
    std::uint32_t address;
    std::uint32_t length;
  };
  // The client's break- and watchpoints; adopt_points() makes the target's
  // those of `points` (a process that takes over from another).
  const std::vector<Point>& points() const { return points_; }
  void adopt_points(const std::vector<Point>& points);

 private:
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string set_point(std::string_view packet, bool insert);
  std::string transfer(std::string_view args);
  std::string flash(std::string_view packet);
  Outcome monitor(std::string_view hex_command);
  Outcome vcont(std::string_view args);
  std::string write_all_registers(std::string_view hex);
  std::string write_one_register(std::string_view args);
  std::string read_one_register(std::string_view args);

  Target& target_;
  std::vector<Point> points_;
  std::string last_stop_ = "S05";
};

}  // namespace gdb
