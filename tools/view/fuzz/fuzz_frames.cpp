// Fuzz target for the frame parser: any input, fed whole and fed in pieces,
// gives the same events; frames hold only dump bytes; the counters add up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "veltor_view/frame_parser.h"

using namespace veltor::view;

namespace {

// Unlike assert(), this still checks when NDEBUG is defined.
void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const FrameEvent& a, const FrameEvent& b) {
  // With equal indexes, the std::get calls on b below cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* f = std::get_if<Frame>(&a)) {
    const auto& g = std::get<Frame>(b);
    return f->number == g.number && f->pixel_fail == g.pixel_fail && f->pixels == g.pixels;
  }
  if (const auto* c = std::get_if<CutFrame>(&a)) {
    const auto& d = std::get<CutFrame>(b);
    return c->number == d.number && c->received == d.received;
  }
  if (const auto* t = std::get_if<TextLine>(&a)) return t->text == std::get<TextLine>(b).text;
  const auto& x = std::get<BadLine>(a);
  const auto& y = std::get<BadLine>(b);
  return x.fault == y.fault && x.excerpt == y.excerpt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  FrameParser whole;
  std::vector<FrameEvent> a;
  whole.feed(input, a);
  whole.finish(a);
  // Skipped lines are left out of the sum: a parser started at a line start, the default, has no
  // first line to skip.
  check(whole.frames() + whole.cut_frames() + whole.text_lines() + whole.bad_lines() == a.size());
  for (const auto& event : a) {
    if (const auto* f = std::get_if<Frame>(&event)) {
      for (const std::uint8_t p : f->pixels) check((p & 3) == 0);
    }
    // With all its pixels received it would be a Frame.
    if (const auto* c = std::get_if<CutFrame>(&event)) check(c->received < kFramePixels);
  }

  FrameParser pieces;
  std::vector<FrameEvent> b;
  std::size_t at = 0;
  while (at < size) {
    // The byte at each piece's start sets its length, 1 to 1021: a byte of 10 gives 41. The 1
    // keeps the loop moving on zero bytes, and since lengths come from the input, a failure
    // repeats with the same input.
    const std::size_t n = std::min<std::size_t>(size - at, 1 + data[at] * 4u);
    pieces.feed(input.subspan(at, n), b);
    at += n;
  }
  pieces.finish(b);
  // Must come before the loop, which indexes b by a's size.
  check(a.size() == b.size());
  for (std::size_t i = 0; i < a.size(); ++i) check(same(a[i], b[i]));
  return 0;
}
