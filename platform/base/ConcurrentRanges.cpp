/*
 * Cuts an index range into near-equal contiguous runs for concurrentPerform; a count of zero makes
 * zero runs, so nothing is called.
 */
#include "platform/base/ConcurrentRanges.h"

#include <algorithm>
#include <thread>

#include "platform/base/Queue.h"

namespace base {

void concurrentRanges(std::size_t count, const std::function<void(std::size_t, std::size_t)>& block) {
    const std::size_t runs = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    concurrentPerform(runs, [&](std::size_t k) { block(k * count / runs, (k + 1) * count / runs); });
}

}  // namespace base
