// One packet in, the replies out, against a Target. Resuming commands do
// not answer at once: the caller runs the core and sends stop_reply() when
// it stops.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gdb/point_list.h"
#include "gdb/target.h"

namespace gdb {

// The most bytes between '$' and '#' a packet may carry (qSupported's
// PacketSize).
inline constexpr std::size_t kPacketSize = 0x4000;

enum class Resume { None, Continue, Step, Kill, Detach, ReverseStep, ReverseContinue };

struct Outcome {
  std::vector<std::string> replies;  // payloads, each sent as a packet
  Resume resume = Resume::None;
  // With a resume: the client waits for a stop reply (not after a monitor
  // command that lets the core run on).
  bool report_stop = true;
};

class Dispatcher {
 public:
  explicit Dispatcher(Target& target) : target_(target) {}

  Outcome handle(std::string_view packet);
  // The reply to a stop, remembered for `?`.
  std::string stop_reply(const StopEvent& stop);
  // A packet too long to take.
  static std::string overlong_reply() { return "E16"; }
  // The client is gone: the points it set go with it, and its mode.
  void forget_client();
  void clear_points();

  // The client's break- and watchpoints; adopt_points() makes the target's
  // those of `points` (a process that takes over from another).
  const PointList& points() const { return points_; }
  void adopt_points(const std::vector<Point>& points);

  // A packet named by its start (or in full, `exact`); `handle` takes the
  // rest of it.
  struct NamedPacket {
    std::string_view name;
    bool exact;
    std::string_view feature;  // announced by qSupported; "" for none
    Outcome (Dispatcher::*handle)(std::string_view rest);
  };
  static const NamedPacket kNamedPackets[];

  static Outcome one(std::string reply);
  Outcome supported(std::string_view);
  Outcome attached(std::string_view);
  Outcome current_thread(std::string_view);
  Outcome first_thread(std::string_view);
  Outcome more_threads(std::string_view);
  Outcome vcont_actions(std::string_view);
  Outcome transfer_features(std::string_view args);
  Outcome transfer_memory_map(std::string_view args);
  Outcome transfer_unknown(std::string_view);
  static std::string part_of(std::string_view document, std::string_view range);
  Outcome kill();
  Outcome vkill(std::string_view);
  Outcome vrun(std::string_view args);
  Outcome reverse_step(std::string_view);
  Outcome reverse_continue(std::string_view);
  Outcome malformed_reverse(std::string_view);
  std::string flash_command(std::string_view rest);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string set_point(std::string_view packet, bool insert);
  Outcome flash(std::string_view rest);
  Outcome monitor(std::string_view hex_command);
  Outcome vcont(std::string_view args);
  std::string write_all_registers(std::string_view hex);
  std::string write_one_register(std::string_view args);
  std::string read_one_register(std::string_view args);

  Target& target_;
  PointList points_;
  std::string last_stop_ = "S05";
  bool extended_ = false;  // the client asked for extended-remote (`!`)
};

}  // namespace gdb
