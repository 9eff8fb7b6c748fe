// base::concurrentRanges: a parallel loop over contiguous runs of indices, one run per core.
#pragma once

#include <cstddef>
#include <functional>

namespace base {

// Splits [0, count) into at most one contiguous run per core and runs block(begin, end) for each
// over the global queue (concurrentPerform); returns when all have run. Runs must touch disjoint data.
void concurrentRanges(std::size_t count, const std::function<void(std::size_t, std::size_t)>& block);

}  // namespace base
