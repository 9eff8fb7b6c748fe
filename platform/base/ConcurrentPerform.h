// base::concurrentPerform: a parallel loop over the default-priority global queue that returns when
// every iteration is done (the caller takes part, so it never waits on a busy pool).
#pragma once

#include <cstddef>
#include <functional>

namespace base {

// Runs block(0) ... block(iterations - 1), spread over the cores; returns when all have run.
// Iterations must touch disjoint data.
void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& block);

// Splits [0, count) into at most one contiguous run per core and runs block(begin, end) for each.
void concurrentRanges(std::size_t count, const std::function<void(std::size_t, std::size_t)>& block);

}  // namespace base
