/*
 * Answers questions about the recorded events of a run and passes a whole trace through a
 * descriptor as raw bytes. write_to and read_from must handle the same fields in the same order,
 * because the stream holds counts and contents but no tags. Numbers and structs travel in their
 * memory layout, so both ends need identical type definitions. cs_spans does the most work: it
 * rebuilds the times a select pin was driven low and assigns the SPI bytes to them.
 */
#include "board/recorded_trace.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace board {

std::vector<std::uint8_t> CsSpan::mosi() const {
  std::vector<std::uint8_t> out;
  for (const SpiByte& b : bytes) out.push_back(b.mosi);
  return out;
}

std::vector<std::uint8_t> CsSpan::miso() const {
  std::vector<std::uint8_t> out;
  for (const SpiByte& b : bytes) out.push_back(b.miso);
  return out;
}

std::vector<CsSpan> RecordedTrace::cs_spans(char port, std::uint8_t pin) const {
  // Merge the pin's level changes and configuration changes in time order:
  // "driving low" means configured as a general-purpose output with level 0.
  struct Step {
    Ticks time;
    bool is_config;
    std::uint8_t value;
  };
  std::vector<Step> steps;
  for (const PinChange& c : pins) {
    if (c.port == port && c.pin == pin) steps.push_back({c.time, false, c.level});
  }
  for (const PinConfig& c : configs) {
    if (c.port == port && c.pin == pin) steps.push_back({c.time, true, c.field});
  }
  // The sort is stable and level changes were added first, so at equal times the level applies
  // before the configuration. A pin set high and made an output in the same tick therefore opens
  // no empty span.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.time < b.time; });

  std::vector<CsSpan> spans;
  // The pin starts as an input with level 0, so becoming an output before any recorded level
  // change counts as driving low.
  bool output = false;
  bool level = false;
  bool low = false;
  for (const Step& s : steps) {
    if (s.is_config) {
      // The low two bits are nonzero for an output and bit 3 marks a peripheral function: 0x3
      // counts as output, while 0xB and the input setting 0x4 do not.
      output = (s.value & 3u) != 0 && !(s.value & 8u);
    } else {
      level = s.value != 0;
    }
    const bool now_low = output && !level;
    // Only the change to low opens a span. Its end stays kNever if the pin is never released, so
    // it then collects every byte that starts later.
    if (now_low && !low) spans.push_back(CsSpan{s.time, kNever, {}});
    // low is true only after a span was opened, so back() has an element.
    if (!now_low && low) spans.back().end = s.time;
    low = now_low;
  }
  for (CsSpan& span : spans) {
    for (const SpiByte& b : spi) {
      // The start of a byte decides: one that begins before the pin rises belongs to the span even
      // if it ends afterwards, and one starting exactly at the end does not.
      if (b.start >= span.begin && b.start < span.end) span.bytes.push_back(b);
    }
  }
  return spans;
}

std::vector<PinChange> RecordedTrace::changes_of(char port, std::uint8_t pin) const {
  std::vector<PinChange> out;
  for (const PinChange& c : pins) {
    if (c.port == port && c.pin == pin) out.push_back(c);
  }
  return out;
}

std::vector<PinConfig> RecordedTrace::configs_of(char port, std::uint8_t pin) const {
  std::vector<PinConfig> out;
  for (const PinConfig& c : configs) {
    if (c.port == port && c.pin == pin) out.push_back(c);
  }
  return out;
}

std::vector<std::uint8_t> RecordedTrace::serial_bytes() const {
  std::vector<std::uint8_t> out;
  for (const UartFrame& f : uart) {
    // Frames not marked on_line are left out, and only the low 8 bits of the data are kept.
    if (f.on_line) out.push_back(static_cast<std::uint8_t>(f.data));
  }
  return out;
}

std::string RecordedTrace::serial_text() const {
  const std::vector<std::uint8_t> bytes = serial_bytes();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<Mark> RecordedTrace::marks_named(const std::string& name) const {
  std::vector<Mark> out;
  for (const Mark& m : marks) {
    if (m.name == name) out.push_back(m);
  }
  return out;
}

namespace {

void write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
    // stopped.
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) throw std::runtime_error("trace: write to pipe failed");
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    // A read of 0 means the writing end was closed, which before size bytes have arrived is a
    // cut-off trace.
    if (n <= 0) throw std::runtime_error("trace: the run ended before its trace was complete");
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

template <class T>
void put_plain(int fd, const std::vector<T>& items) {
  // The elements are copied as raw memory, which would send useless pointers for a type holding a
  // string or vector.
  static_assert(std::is_trivially_copyable_v<T>);
  const std::uint64_t count = items.size();
  write_all(fd, &count, sizeof count);
  if (count > 0) write_all(fd, items.data(), count * sizeof(T));
}

template <class T>
void get_plain(int fd, std::vector<T>& items) {
  std::uint64_t count = 0;
  read_all(fd, &count, sizeof count);
  items.resize(count);
  if (count > 0) read_all(fd, items.data(), count * sizeof(T));
}

void put_string(int fd, const std::string& s) {
  const std::uint64_t size = s.size();
  write_all(fd, &size, sizeof size);
  write_all(fd, s.data(), s.size());
}

std::string get_string(int fd) {
  std::uint64_t size = 0;
  read_all(fd, &size, sizeof size);
  // The string needs its full length first, since read_all fills existing memory. The length
  // prefix also lets it contain zero bytes.
  std::string s(size, '\0');
  read_all(fd, s.data(), size);
  return s;
}

}  // namespace

void RecordedTrace::write_to(int fd) const {
  put_plain(fd, pins);
  put_plain(fd, configs);
  put_plain(fd, spi);
  put_plain(fd, uart);
  // Violations and marks contain strings, so they go field by field after a count instead of
  // through put_plain.
  const std::uint64_t nv = violations.size();
  write_all(fd, &nv, sizeof nv);
  for (const Violation& v : violations) {
    write_all(fd, &v.time, sizeof v.time);
    put_string(fd, v.rule);
    put_string(fd, v.detail);
  }
  const std::uint64_t nm = marks.size();
  write_all(fd, &nm, sizeof nm);
  for (const Mark& m : marks) {
    write_all(fd, &m.time, sizeof m.time);
    write_all(fd, &m.value, sizeof m.value);
    put_string(fd, m.name);
  }
  write_all(fd, &end_time, sizeof end_time);
}

RecordedTrace RecordedTrace::read_from(int fd) {
  RecordedTrace t;
  get_plain(fd, t.pins);
  get_plain(fd, t.configs);
  get_plain(fd, t.spi);
  get_plain(fd, t.uart);
  std::uint64_t nv = 0;
  read_all(fd, &nv, sizeof nv);
  for (std::uint64_t i = 0; i < nv; ++i) {
    Violation v{};
    read_all(fd, &v.time, sizeof v.time);
    v.rule = get_string(fd);
    v.detail = get_string(fd);
    t.violations.push_back(std::move(v));
  }
  std::uint64_t nm = 0;
  read_all(fd, &nm, sizeof nm);
  for (std::uint64_t i = 0; i < nm; ++i) {
    Mark m{};
    read_all(fd, &m.time, sizeof m.time);
    // The value precedes the name, as in write_to; swapping the two on one side would turn number
    // bytes into a string length.
    read_all(fd, &m.value, sizeof m.value);
    m.name = get_string(fd);
    t.marks.push_back(std::move(m));
  }
  read_all(fd, &t.end_time, sizeof t.end_time);
  return t;
}

}  // namespace board
