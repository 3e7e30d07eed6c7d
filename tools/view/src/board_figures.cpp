/*
 * Works out which 32-bit totals could lie behind a figure, by searching board_figure itself, and
 * from that whether the total wrapped between two figures.
 */
#include "veltor_view/board_figures.h"

#include <climits>

namespace veltor::view {

namespace {

constexpr std::int64_t kWrap = std::int64_t{1} << 32;
constexpr std::int64_t kMaxBurst = 127;

// The lowest total whose figure is at least `figure` (INT_MAX + 1 if none).
std::int64_t first_total_reaching(int figure) {
  std::int64_t low = INT_MIN;
  std::int64_t high = std::int64_t{INT_MAX} + 1;
  // The search holds only because board_figure never falls as the total rises. middle stays below
  // high, so the cast never meets INT_MAX + 1.
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (board_figure(static_cast<std::int32_t>(middle)) >= figure) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

bool overlaps(std::int64_t low, std::int64_t high, std::int64_t from, std::int64_t to) {
  return low <= to && from <= high;
}

}  // namespace

int board_figure(std::int32_t total) {
  const float single = static_cast<float>(total);
  // The cast drops the fraction: a total of 4 gives 1.058, so 1, and totals -3 to 3 all give 0.
  return static_cast<int>(static_cast<double>(single) * 25.4 * 200 / 19200);
}

std::optional<TotalRange> totals_of(int figure) {
  const std::int64_t low = first_total_reaching(figure);
  const std::int64_t high =
      figure == INT_MAX ? std::int64_t{INT_MAX} + 1 : first_total_reaching(figure + 1);
  // Empty for a figure out of reach, or one skipped where float rounds large totals.
  if (low >= high) return std::nullopt;
  return TotalRange{low, high - 1};
}

int wrap_between(int from, int to) {
  const auto before = totals_of(from);
  const auto after = totals_of(to);
  if (!before || !after) return 0;
  // The steps the two runs of totals allow, before the wrap is undone.
  const std::int64_t least = after->low - before->high;
  const std::int64_t most = after->high - before->low;
  // From INT_MAX up to INT_MIN the plain step is -4294967295; adding 2^32 gives 1.
  if (overlaps(least + kWrap, most + kWrap, 1, kMaxBurst)) return 1;
  if (overlaps(least - kWrap, most - kWrap, -kMaxBurst, -1)) return -1;
  return 0;
}

}  // namespace veltor::view
