/*
 * Reads which part of a batch to run, from an option's text or from the environment, and picks
 * that part's files. Both readers give a Shard counted from 0 with index below total, and files_of
 * depends on total not being 0, since its loop steps by it.
 */
#include "shard.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "board/scenario/scenario.h"

namespace sim {

namespace {

using board::scenario::ScenarioError;

// A whole number of at most 6 digits ("007" too), else nullopt.
std::optional<unsigned> count_from(const std::string& text) {
  // The length limit keeps stoul from overflowing, the largest value being 999999. Empty text,
  // signs and spaces are refused.
  if (text.empty() || text.size() > 6) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(text));
}

}  // namespace

// "2/4" gives index 1 of total 4. Without a slash both numbers stay empty and the text is refused,
// as is "1/2/3", whose second part "2/3" is not all digits.
Shard parse_shard(const std::string& text, const std::string& what) {
  const std::size_t slash = text.find('/');
  const std::optional<unsigned> k =
      slash == std::string::npos ? std::nullopt : count_from(text.substr(0, slash));
  const std::optional<unsigned> n =
      slash == std::string::npos ? std::nullopt : count_from(text.substr(slash + 1));
  if (!k || !n || *n == 0 || *k == 0 || *k > *n) {
    throw ScenarioError(what + ": '" + text +
                        "' is not K/N, part K (1 to N) of N parts (e.g. 1/4 .. 4/4)");
  }
  // K is at least 1 here, so the subtraction cannot wrap.
  return {*k - 1, *n};
}

std::optional<Shard> shard_from_environment() {
  const char* index = std::getenv("GTEST_SHARD_INDEX");
  const char* total = std::getenv("GTEST_TOTAL_SHARDS");
  // A variable set to the empty string counts as set, and is then refused by count_from.
  if (index == nullptr && total == nullptr) return std::nullopt;
  if (index == nullptr || total == nullptr) {
    throw ScenarioError("GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS go together; only " +
                        std::string(index != nullptr ? "GTEST_SHARD_INDEX" : "GTEST_TOTAL_SHARDS") +
                        " is set");
  }
  const std::optional<unsigned> k = count_from(index);
  const std::optional<unsigned> n = count_from(total);
  if (!k || !n || *n == 0 || *k >= *n) {
    throw ScenarioError("GTEST_SHARD_INDEX=" + std::string(index) + " GTEST_TOTAL_SHARDS=" +
                        std::string(total) + ": the index must be 0 to the total less 1");
  }
  // Tells the caller that this program took the sharding on.
  if (const char* status = std::getenv("GTEST_SHARD_STATUS_FILE"); status && *status) {
    // Opening in append mode creates the file if needed and keeps what it holds. This happens only
    // once the values are accepted, and a failure to open is ignored.
    std::ofstream(status, std::ios::app).flush();
  }
  return Shard{*k, *n};
}

std::string describe(const Shard& shard) {
  return std::to_string(shard.index + 1) + "/" + std::to_string(shard.total);
}

// With index 1 of 3 and seven files, it takes files 1 and 4 and stops at 7. When there are more
// parts than files, the later parts get an empty list.
std::vector<std::string> files_of(const Shard& shard, const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (std::size_t i = shard.index; i < files.size(); i += shard.total) out.push_back(files[i]);
  return out;
}

}  // namespace sim
