#include "gdb/gdb_server.h"

namespace gdb {

namespace {
// How long serve_halted() waits for input before asking should_stop again.
constexpr int kHaltedPollMs = 100;

bool is_reverse(Resume resume) {
  return resume == Resume::ReverseStep || resume == Resume::ReverseContinue;
}

// A reverse step or continue while the core runs: a message, then an error.
Outcome refuse_while_running() {
  Outcome out;
  out.replies.push_back("O" + to_hex("the core is running: interrupt it before going back\n"));
  out.replies.emplace_back("E0c");
  return out;
}
}  // namespace

GdbServer::GdbServer(Target& target, TcpTransport& transport,
                     std::function<void(const std::string&)> note)
    : transport_(transport), note_(std::move(note)), dispatcher_(target) {}

void GdbServer::send_packet(const std::string& payload) {
  last_sent_ = encode_packet(payload);
  transport_.send(last_sent_);
}

void GdbServer::forget_client() {
  waiting_for_stop_ = false;
  had_client_ = false;
  dispatcher_.clear_points();
}

void GdbServer::client_lost() {
  forget_client();
  if (note_) note_("the GDB client left without detaching; the firmware runs on");
}

Resume GdbServer::take(const std::string& bytes, bool& interrupted) {
  if (transport_.refused() != refused_seen_) {
    refused_seen_ = transport_.refused();
    if (note_) note_("refused a second GDB client: one is attached");
  }
  if (transport_.connected() && !had_client_) {
    had_client_ = true;
    decoder_ = PacketDecoder(kPacketSize);
  }
  std::vector<Incoming> events;
  decoder_.feed(bytes, events);
  Resume resume = Resume::None;
  for (const Incoming& event : events) {
    switch (event.kind) {
      case Incoming::Kind::Packet: {
        transport_.send("+");
        // After a resume in the same read, the rest waits for the next stop.
        if (resume != Resume::None) break;
        Outcome outcome = dispatcher_.handle(event.payload);
        if (waiting_for_stop_ && is_reverse(outcome.resume)) outcome = refuse_while_running();
        for (const std::string& reply : outcome.replies) send_packet(reply);
        resume = outcome.resume;
        break;
      }
      case Incoming::Kind::BadChecksum:
        transport_.send("-");
        break;
      case Incoming::Kind::Overlong:
        transport_.send("+");
        send_packet(Dispatcher::overlong_reply());
        break;
      case Incoming::Kind::Interrupt:
        interrupted = true;
        break;
      case Incoming::Kind::Nak:
        if (!last_sent_.empty()) transport_.send(last_sent_);
        break;
      case Incoming::Kind::Ack:
        break;
    }
  }
  return resume;
}

Resume GdbServer::serve_halted(const std::function<bool()>& should_stop) {
  while (true) {
    if (should_stop && should_stop()) return Resume::Kill;
    bool lost = false;
    const std::string bytes = transport_.poll(kHaltedPollMs, lost);
    if (lost) {
      client_lost();
      return Resume::Detach;
    }
    bool interrupted = false;
    const Resume resume = take(bytes, interrupted);
    if (resume == Resume::Detach) {
      forget_client();
      transport_.drop_client();
      return resume;
    }
    if (resume != Resume::None) {
      waiting_for_stop_ =
          resume == Resume::Continue || resume == Resume::Step || is_reverse(resume);
      return resume;
    }
  }
}

GdbServer::Running GdbServer::poll_running() {
  const bool before = transport_.connected();
  bool lost = false;
  const std::string bytes = transport_.poll(0, lost);
  if (lost) {
    client_lost();
    return Running::Run;
  }
  bool interrupted = false;
  if (take(bytes, interrupted) == Resume::Kill) return Running::Kill;
  // A client that attaches to a running core finds it halted.
  return interrupted || (!before && transport_.connected()) ? Running::Halt : Running::Run;
}

void GdbServer::report_stop(const StopEvent& stop) {
  const std::string reply = dispatcher_.stop_reply(stop);
  if (waiting_for_stop_ && transport_.connected()) send_packet(reply);
  waiting_for_stop_ = false;
}

}  // namespace gdb
