// One of N disjoint parts of a batch's scenario files, so that N machines
// or CI jobs cover a folder once: --shard K/N with K counted from 1 (1/4 ..
// 4/4, as GitLab's CI_NODE_INDEX/CI_NODE_TOTAL), or GoogleTest's
// GTEST_SHARD_INDEX (from 0) and GTEST_TOTAL_SHARDS when both are set. The
// files, sorted by name, are dealt out in turn: file i goes to part
// i mod N, so the parts differ in size by one at most.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Shard {
  unsigned index = 0;  // from 0
  unsigned total = 1;
};

// "K/N" with 1 <= K <= N; throws ScenarioError naming `what` otherwise.
Shard parse_shard(const std::string& text, const std::string& what = "--shard");
// The GoogleTest variables when both are set (nullopt when neither is);
// throws ScenarioError when they are bad or only one is set. Touches
// GTEST_SHARD_STATUS_FILE, as a program that shards does.
std::optional<Shard> shard_from_environment();
// "K/N", K from 1.
std::string describe(const Shard& shard);
// The files of this part, in their order.
std::vector<std::string> files_of(const Shard& shard, const std::vector<std::string>& files);

}  // namespace sim
