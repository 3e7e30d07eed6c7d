#include "board/vcd_writer.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace board {

namespace {

constexpr const char* kNames[] = {"CS", "SCK", "MOSI", "MISO", "TX", "PC6", "PC7", "PA8", "PD2"};

// Ticks (1/72 us) to 10 ns units, rounded to nearest: t * 25 / 18. A tick
// is 1.39 units, so distinct ticks always land on distinct time stamps.
std::uint64_t to_units(Ticks t) {
  static_assert(VcdWriter::kTimescaleNs == 10);
  return (t * 25 + 9) / 18;
}

char identifier(unsigned signal) {
  return static_cast<char>('!' + signal);
}

// A window on a trigger keeps this much more history than `before`, for
// edges that reach the writer a little after the trigger's time.
constexpr Ticks kHistoryMargin = kTicksPerSecond / 1000;

}  // namespace

VcdWriter::VcdWriter(const std::filesystem::path& file, VcdWindow window)
    : VcdWriter(resolve_output("", file), window) {}

VcdWriter::VcdWriter(OutputTarget target, VcdWindow window)
    : file_(std::move(target)),
      out_(file_.stream()),
      window_(window),
      start_(window.on_trigger ? kNever : window.from),
      until_(window.on_trigger ? kNever : window.until) {
  // Lines at power-on: pins low (floating inputs read 0), SCK idle high for
  // mode 3, data lines and the serial line idle high.
  level_[kSck] = true;
  level_[kMosi] = true;
  level_[kMiso] = true;
  level_[kTx] = true;
}

void VcdWriter::trigger(Ticks at) {
  if (!window_.on_trigger || triggered_) return;
  triggered_ = true;
  start_ = at > window_.before ? at - window_.before : 0;
  until_ = window_.after >= kNever - at ? kNever : at + window_.after;
}

void VcdWriter::begin() {
  started_ = true;
  // A change at the start itself is part of the levels there.
  while (!history_.empty() && history_.front().time <= start_) {
    level_[history_.front().signal] = history_.front().level;
    history_.pop_front();
  }
  const std::uint64_t stamp = to_units(start_);
  buffer_ += "$version veltor-sim $end\n$timescale " + std::to_string(kTimescaleNs) +
             "ns $end\n$scope module board $end\n";
  for (unsigned s = 0; s < kSignals; ++s) {
    buffer_ += std::string("$var wire 1 ") + identifier(s) + " " + kNames[s] + " $end\n";
  }
  buffer_ += "$upscope $end\n$enddefinitions $end\n#" + std::to_string(stamp) + "\n$dumpvars\n";
  for (unsigned s = 0; s < kSignals; ++s) {
    buffer_ += level_[s] ? '1' : '0';
    buffer_ += identifier(s);
    buffer_ += '\n';
  }
  buffer_ += "$end\n";
  written_time_ = stamp;
  changed_at_.fill(stamp);
  for (const Edge& edge : history_) {
    if (edge.time < until_) write_change(edge);
  }
  history_.clear();
}

void VcdWriter::schedule(Ticks time, Signal signal, bool level) {
  pending_.push(Edge{time, order_++, signal, level});
}

void VcdWriter::hold(const Edge& edge) {
  if (!window_.on_trigger) {
    level_[edge.signal] = edge.level;
    return;
  }
  history_.push_back(edge);
  while (history_.front().time + window_.before + kHistoryMargin < edge.time) {
    level_[history_.front().signal] = history_.front().level;
    history_.pop_front();
  }
}

void VcdWriter::emit(const Edge& edge) {
  if (!started_) {
    if (edge.time <= start_) {
      hold(edge);
      return;
    }
    begin();
  }
  if (edge.time < until_) write_change(edge);
}

void VcdWriter::write_change(const Edge& edge) {
  if (level_[edge.signal] == edge.level || write_failed()) return;
  level_[edge.signal] = edge.level;
  // Never step back in time, even if an edge was made late, and never give
  // one line two changes at one time stamp (that would hide the pulse): a
  // second change within one stamp goes to the next one, 10 ns later.
  std::uint64_t units = std::max(to_units(edge.time), written_time_);
  if (units <= changed_at_[edge.signal]) units = changed_at_[edge.signal] + 1;
  changed_at_[edge.signal] = units;
  if (units != written_time_) {
    buffer_ += '#';
    buffer_ += std::to_string(units);
    buffer_ += '\n';
    written_time_ = units;
  }
  buffer_ += edge.level ? '1' : '0';
  buffer_ += identifier(edge.signal);
  buffer_ += '\n';
  if (buffer_.size() >= kBufferBytes) {
    write_buffer();
    if (std::ferror(out_) != 0) failed_at_ = edge.time;
  }
}

void VcdWriter::write_buffer() {
  if (write_failed()) return;
  bytes_written_ += std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
}

bool VcdWriter::before_window(Ticks end) const {
  return !started_ && !window_.on_trigger && pending_.empty() && end <= start_;
}

void VcdWriter::flush_before(Ticks time) {
  while (!pending_.empty() && pending_.top().time < time) {
    emit(pending_.top());
    pending_.pop();
  }
  if (time > last_event_) last_event_ = time;
}
void VcdWriter::on_pin(const PinChange& e) {
  Signal signal;
  if (e.port == 'A' && e.pin == 4) {
    signal = kCs;
  } else if (e.port == 'C' && e.pin == 6) {
    signal = kPc6;
  } else if (e.port == 'C' && e.pin == 7) {
    signal = kPc7;
  } else if (e.port == 'A' && e.pin == 8) {
    signal = kPa8;
  } else if (e.port == 'D' && e.pin == 2) {
    signal = kPd2;
  } else {
    return;
  }
  if (e.time >= until_ || write_failed()) return;
  if (before_window(e.time)) {
    level_[signal] = e.level;
    return;
  }
  flush_before(e.time);
  schedule(e.time, signal, e.level);
}

void VcdWriter::on_spi(const SpiByte& e) {
  if (!e.reached_device || e.start >= until_ || write_failed()) return;
  if (before_window(e.end)) {
    // Only where the lines were left: SCK idle, data at the last bit.
    const unsigned last = e.lsb_first ? 7 : 0;
    level_[kSck] = e.cpol;
    level_[kMosi] = (e.mosi >> last) & 1u;
    level_[kMiso] = (e.miso >> last) & 1u;
    return;
  }
  flush_before(e.start);
  // Eight clock periods. Mode with CPHA = 1: data changes on the leading
  // edge and is sampled on the trailing one; CPHA = 0: data is set half a
  // period before the leading edge, which samples it.
  const Ticks period = (e.end - e.start) / 8;
  const Ticks half = period / 2;
  const bool idle = e.cpol;
  schedule(e.start, kSck, idle);
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned bit = e.lsb_first ? i : 7 - i;
    const Ticks t = e.start + i * period;
    const bool mosi = (e.mosi >> bit) & 1u;
    const bool miso = (e.miso >> bit) & 1u;
    if (e.cpha) {
      schedule(t, kSck, !idle);
      schedule(t, kMosi, mosi);
      schedule(t, kMiso, miso);
      schedule(t + half, kSck, idle);
    } else {
      schedule(t, kMosi, mosi);
      schedule(t, kMiso, miso);
      schedule(t + half, kSck, !idle);
      schedule(t + period, kSck, idle);
    }
  }
}

void VcdWriter::on_uart(const UartFrame& e) {
  if (!e.on_line || e.start >= until_ || write_failed()) return;
  if (before_window(e.end)) {
    level_[kTx] = true;  // back at its stop level
    return;
  }
  flush_before(e.start);
  // Start bit, data bits LSB first, then the line back high for the stop bits.
  schedule(e.start, kTx, false);
  for (unsigned i = 0; i < e.data_bits; ++i) {
    schedule(e.start + (i + 1) * e.bit_ticks, kTx, (e.data >> i) & 1u);
  }
  schedule(e.start + (e.data_bits + 1u) * e.bit_ticks, kTx, true);
}

void VcdWriter::on_end(Ticks end) {
  end_ = end;
  ended_ = true;
}

OutputFile& VcdWriter::finish() {
  if (finished_) return file_;
  const Ticks end = ended_ ? end_ : last_event_;
  while (!pending_.empty()) {
    emit(pending_.top());
    pending_.pop();
  }
  // A window the run never reached (or a trigger that never came) holds
  // the levels at the end.
  if (!started_) {
    start_ = std::min(start_, end);
    begin();
  }
  const std::uint64_t units = std::max(to_units(std::min(end, until_)), written_time_);
  if (units != written_time_) buffer_ += "#" + std::to_string(units) + "\n";
  write_buffer();
  finished_ = true;
  file_.finish();
  return file_;
}

void VcdWriter::commit() {
  finish().commit();
}

}  // namespace board
