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
  interrupt_pending_ = false;
  last_sent_.clear();
  pending_.clear();
  dispatcher_.forget_client();
}

void GdbServer::client_lost() {
  forget_client();
  if (note_) note_("the GDB client left without detaching; the firmware runs on");
}

void GdbServer::feed(const std::string& bytes, bool& interrupted) {
  if (transport_.refused() != refused_seen_) {
    refused_seen_ = transport_.refused();
    if (note_) note_("refused a second GDB client: one is attached");
  }
  if (transport_.connected() && !had_client_) {
    had_client_ = true;
    // A new client: nothing half-read, nothing to send again.
    decoder_ = PacketDecoder(kPacketSize);
    last_sent_.clear();
    pending_.clear();
  }
  std::vector<Incoming> events;
  decoder_.feed(bytes, events);
  for (const Incoming& event : events) {
    switch (event.kind) {
      case Incoming::Kind::Packet:
        transport_.send("+");
        // Going back needs a halted core: refused at once while it runs.
        if (waiting_for_stop_ && (event.payload == "bs" || event.payload == "bc")) {
          for (const std::string& reply : refuse_while_running().replies) send_packet(reply);
          break;
        }
        pending_.push_back(event.payload);
        break;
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
}

Resume GdbServer::handle_pending() {
  while (!pending_.empty()) {
    const std::string packet = std::move(pending_.front());
    pending_.pop_front();
    const Outcome outcome = dispatcher_.handle(packet);
    for (const std::string& reply : outcome.replies) send_packet(reply);
    if (outcome.resume != Resume::None) {
      resume_reports_stop_ = outcome.report_stop;
      // The rest waits for the next stop.
      return outcome.resume;
    }
  }
  return Resume::None;
}

Resume GdbServer::serve_halted(const std::function<bool()>& should_stop) {
  while (true) {
    // Packets that came while the core ran, or after the last resume.
    Resume resume = handle_pending();
    bool interrupted = false;
    if (resume == Resume::None) {
      if (should_stop && should_stop()) return Resume::Kill;
      // A client whose connection failed on a send is gone as well.
      if (had_client_ && !transport_.connected()) {
        client_lost();
        return Resume::Detach;
      }
      bool lost = false;
      const std::string bytes = transport_.poll(kHaltedPollMs, lost);
      if (lost) {
        client_lost();
        return Resume::Detach;
      }
      feed(bytes, interrupted);
      resume = handle_pending();
    }
    if (resume == Resume::Detach) {
      forget_client();
      transport_.drop_client();
      return resume;
    }
    if (resume != Resume::None) {
      waiting_for_stop_ =
          (resume == Resume::Continue || resume == Resume::Step || is_reverse(resume)) &&
          resume_reports_stop_;
      // A ^C that came with the resume stops the run it asked for.
      interrupt_pending_ = interrupted && waiting_for_stop_;
      return resume;
    }
  }
}

GdbServer::Running GdbServer::poll_running() {
  if (interrupt_pending_) {
    interrupt_pending_ = false;
    return Running::Halt;
  }
  const bool before = transport_.connected();
  bool lost = false;
  const std::string bytes = transport_.poll(0, lost);
  if (lost) {
    client_lost();
    return Running::Run;
  }
  bool interrupted = false;
  feed(bytes, interrupted);
  // A packet is served with the core halted, between two instructions
  // (after `monitor resume` a client may send one). A client that attaches
  // to a running core finds it halted too.
  return interrupted || !pending_.empty() || (!before && transport_.connected()) ? Running::Halt
                                                                                 : Running::Run;
}

void GdbServer::report_stop(const StopEvent& stop) {
  const std::string reply = dispatcher_.stop_reply(stop);
  if (waiting_for_stop_ && transport_.connected()) send_packet(reply);
  waiting_for_stop_ = false;
  interrupt_pending_ = false;  // any stop is the one a ^C asked for
}

}  // namespace gdb
