// A table of independent steps (a kill at each step of some work, say) run as shards, each a test of its
// own so that ctest runs them side by side: shard k of n takes the steps k + 1, k + 1 + n, k + 1 + 2n, ...
// (counted from 1), so that the shards together run every step once. A table test is a TEST_P of a
// ::testing::TestWithParam<testsupport::StepShard>, instantiated with INSTANTIATE_STEP_SHARDS. Each shard
// repeats what the table's steps start from (the uninterrupted run that counts them, say): a few shards,
// for the longest tables only.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct StepShard {
    int index = 0;  // from 0
    int count = 1;
    // Whether `step` (counted from 1) is one of this shard's.
    bool has(int step) const { return step >= 1 && (step - 1) % count == index; }
};

inline void PrintTo(const StepShard& shard, std::ostream* out) {
    *out << "shard " << shard.index + 1 << " of " << shard.count;
}

inline std::vector<StepShard> stepShards(int count) {
    std::vector<StepShard> shards;
    for (int index = 0; index < count; ++index) shards.push_back({index, count});
    return shards;
}

inline std::string stepShardName(const ::testing::TestParamInfo<StepShard>& info) {
    return "Shard" + std::to_string(info.param.index + 1) + "Of" + std::to_string(info.param.count);
}

}  // namespace testsupport

// Instantiates `fixture` once for each of `count` shards.
#define INSTANTIATE_STEP_SHARDS(fixture, count)                                                  \
    INSTANTIATE_TEST_SUITE_P(Steps, fixture, ::testing::ValuesIn(::testsupport::stepShards(count)), \
                             ::testsupport::stepShardName)
