#include "board/vcd_writer.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace board {

namespace {

constexpr const char* kNames[] = {"CS", "SCK", "MOSI", "MISO", "TX", "PC6", "PC7", "PA8", "PD2"};

// Ticks (1/72 us) to nanoseconds, rounded to nearest: t * 125 / 9. A tick is
// 13.9 ns, so distinct ticks always land on distinct time stamps.
std::uint64_t to_units(Ticks t) {
  static_assert(VcdWriter::kTimescaleNs == 1);
  return (t * 250 + 9) / 18;
}

char identifier(unsigned signal) {
  return static_cast<char>('!' + signal);
}

}  // namespace

VcdWriter::VcdWriter(const std::filesystem::path& file) : VcdWriter(resolve_output("", file)) {}

VcdWriter::VcdWriter(OutputTarget target) : file_(std::move(target)), out_(file_.stream()) {
  // Lines at power-on: pins low (floating inputs read 0), SCK idle high for
  // mode 3, data lines and the serial line idle high.
  level_[kSck] = true;
  level_[kMosi] = true;
  level_[kMiso] = true;
  level_[kTx] = true;
  write_header();
}

void VcdWriter::write_header() {
  std::fprintf(out_, "$version veltor-sim $end\n$timescale %uns $end\n$scope module board $end\n",
               kTimescaleNs);
  for (unsigned s = 0; s < kSignals; ++s) {
    std::fprintf(out_, "$var wire 1 %c %s $end\n", identifier(s), kNames[s]);
  }
  std::fprintf(out_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (unsigned s = 0; s < kSignals; ++s)
    std::fprintf(out_, "%d%c\n", level_[s] ? 1 : 0, identifier(s));
  std::fprintf(out_, "$end\n");
  time_written_ = true;
}

void VcdWriter::schedule(Ticks time, Signal signal, bool level) {
  pending_.push(Edge{time, order_++, signal, level});
}

void VcdWriter::emit(const Edge& edge) {
  if (level_[edge.signal] == edge.level) return;
  level_[edge.signal] = edge.level;
  // Never step back in time, even if an edge was made late, and never give
  // one line two changes at one time stamp (that would hide the pulse): a
  // second change within one tick goes a nanosecond later, still before
  // the next tick's time stamp.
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
  if (buffer_.size() >= kBufferBytes) write_buffer();
}

void VcdWriter::write_buffer() {
  std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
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
  flush_before(e.time);
  schedule(e.time, signal, e.level);
}

void VcdWriter::on_spi(const SpiByte& e) {
  if (!e.reached_device) return;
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
  if (!e.on_line) return;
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
  write_buffer();
  const std::uint64_t units = std::max(to_units(end), written_time_);
  if (units != written_time_) std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(units));
  finished_ = true;
  file_.finish();
  return file_;
}

void VcdWriter::commit() {
  finish().commit();
}

}  // namespace board
