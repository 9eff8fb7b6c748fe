// A table of independent steps (a kill at each step of some work, say) run as shards, each a test of its
// own so that ctest runs them side by side: shard k of n takes the steps k + 1, k + 1 + n, k + 1 + 2n, ...
// (counted from 1), so that the shards together run every step once. A table test is a TEST_P on the
// shard number, instantiated with INSTANTIATE_STEP_SHARDS.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline constexpr int kStepShards = 4;

// Whether `step` (counted from 1) is one of shard `shard`'s, of `shards`.
inline bool inStepShard(int step, int shard, int shards = kStepShards) {
    return step >= 1 && (step - 1) % shards == shard;
}

inline std::string stepShardName(const ::testing::TestParamInfo<int>& info) {
    return "Shard" + std::to_string(info.param + 1) + "Of" + std::to_string(kStepShards);
}

}  // namespace testsupport

// Instantiates `fixture` (a ::testing::TestWithParam<int>) once for each shard.
#define INSTANTIATE_STEP_SHARDS(fixture)                                                       \
    INSTANTIATE_TEST_SUITE_P(Steps, fixture, ::testing::Range(0, ::testsupport::kStepShards), \
                             ::testsupport::stepShardName)
