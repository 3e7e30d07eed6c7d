// Fuzz target for the distance-line parser: any input, fed whole and fed in
// pieces, gives the same events, and the counters add up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "veltor_view/gap_detector.h"
#include "veltor_view/line_parser.h"

using veltor::view::LineEvent;
using veltor::view::LineParser;
using veltor::view::StreamStart;

namespace {

bool same(const LineEvent& a, const LineEvent& b) {
  if (a.index() != b.index()) return false;
  if (const auto* d = std::get_if<veltor::view::DistanceLine>(&a)) {
    return *d == std::get<veltor::view::DistanceLine>(b);
  }
  const auto& x = std::get<veltor::view::BadLine>(a);
  const auto& y = std::get<veltor::view::BadLine>(b);
  return x.fault == y.fault && x.excerpt == y.excerpt;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  for (const StreamStart start : {StreamStart::kLineStart, StreamStart::kMidLine}) {
    LineParser whole(start);
    std::vector<LineEvent> a;
    whole.feed(input, a);
    whole.finish(a);
    check(whole.good_lines() + whole.bad_lines() + whole.skipped_lines() == a.size());
    check(whole.skipped_lines() <= 1);
    // The first line never follows a gap, so there are fewer gaps than lines.
    veltor::view::GapDetector detector;
    std::size_t gaps = 0;
    for (const auto& event : a) {
      if (const auto* line = std::get_if<veltor::view::DistanceLine>(&event))
        gaps += detector.gap_before(*line) ? 1 : 0;
    }
    check(gaps == 0 || gaps < whole.good_lines());

    // Pieces of 1 to 16 bytes, their lengths taken from the input itself.
    LineParser pieces(start);
    std::vector<LineEvent> b;
    std::size_t at = 0;
    while (at < size) {
      const std::size_t n = std::min<std::size_t>(size - at, 1 + (data[at] & 0x0F));
      pieces.feed(input.subspan(at, n), b);
      at += n;
    }
    pieces.finish(b);
    check(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i) check(same(a[i], b[i]));
  }
  return 0;
}
