// The GDB server: the transport's bytes through the codec to the
// dispatcher and back. The core's owner drives it: serve_halted() while the
// core is stopped, poll_running() between slices while it runs.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gdb/rsp_codec.h"
#include "gdb/rsp_dispatcher.h"
#include "gdb/target.h"
#include "gdb/tcp_transport.h"

namespace gdb {

class GdbServer {
 public:
  // `note` takes messages for people (a client left, one was refused).
  GdbServer(Target& target, TcpTransport& transport, std::function<void(const std::string&)> note);

  // Serves the client (waiting for one if none is attached) until it
  // resumes the core. Returns Kill when `should_stop` says so, Detach when
  // the client detaches or leaves.
  Resume serve_halted(const std::function<bool()>& should_stop);
  enum class Running { Run, Halt };
  // Takes what arrived without waiting. Halt: an interrupt (^C), a packet
  // (served once the core is halted), or a client that just attached.
  Running poll_running();
  // Sends the stop reply if the client waits for one; remembers it for `?`.
  void report_stop(const StopEvent& stop);
  bool attached() const { return transport_.connected(); }
  // The client waits for a stop reply (a process that took over the core
  // from another sends it).
  void expect_stop() { waiting_for_stop_ = true; }
  // Sends one packet now (an error or a message while the core is halted).
  void send(const std::string& payload) { send_packet(payload); }
  Dispatcher& dispatcher() { return dispatcher_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }

 private:
  // Acks the packets of `bytes` and queues them; sets `interrupted` for a ^C.
  void feed(const std::string& bytes, bool& interrupted);
  // Serves queued packets up to the first that resumes the core; returns
  // that resume, if any.
  Resume handle_pending();
  void send_packet(const std::string& payload);
  // Forgets what the client set: its breakpoints, watchpoints and a stop it waits for.
  void forget_client();
  void client_lost();

  TcpTransport& transport_;
  std::function<void(const std::string&)> note_;
  PacketDecoder decoder_{kPacketSize};
  Dispatcher dispatcher_;
  std::string last_sent_;
  std::deque<std::string> pending_;  // packets taken, not yet served
  bool waiting_for_stop_ = false;
  bool resume_reports_stop_ = true;  // of the last resume taken
  bool interrupt_pending_ = false;   // a ^C read with the resume: the first poll halts
  bool had_client_ = false;
  unsigned refused_seen_ = 0;
};

}  // namespace gdb
