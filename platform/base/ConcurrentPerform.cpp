/*
 * Runs a loop body in parallel by letting the caller and helper blocks on the global queue draw
 * indices from one shared counter until it runs out. The caller then waits until the tally of
 * finished iterations is complete, which keeps the borrowed callback alive for as long as it can
 * be called.
 */
#include "platform/base/ConcurrentPerform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/Queue.h"

namespace base {

namespace {

struct LoopState {
    explicit LoopState(std::size_t count, const std::function<void(std::size_t)>& work)
        : iterations(count), block(work) {}
    const std::size_t iterations;
    const std::function<void(std::size_t)>& block;  // valid while the caller waits
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards done
    std::condition_variable finished;
    std::size_t done = 0;

    // Takes iterations until none are left; a helper that starts late finds none and returns.
    void run() {
        std::size_t ran = 0;
        for (std::size_t index; (index = next.fetch_add(1)) < iterations; ++ran) block(index);
        if (ran == 0) return;
        std::lock_guard lock(mutex);
        done += ran;
        if (done == iterations) finished.notify_all();
    }
};

unsigned coreCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& block) {
    if (iterations == 0) return;
    if (iterations == 1) {
        block(0);
        return;
    }
    // Shared ownership lets a helper that the queue starts after the caller has returned still
    // read `next`; it draws an index past the end and never touches `block`.
    auto state = std::make_shared<LoopState>(iterations, block);
    const std::size_t helpers = std::min<std::size_t>(iterations, coreCount()) - 1;
    for (std::size_t i = 0; i < helpers; ++i) Queue::global().async([state] { state->run(); });
    state->run();
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done == iterations; });
}

void concurrentRanges(std::size_t count, const std::function<void(std::size_t, std::size_t)>& block) {
    const std::size_t runs = std::min<std::size_t>(count, coreCount());
    // Integer division spreads the remainder: 10 items over 4 runs give [0, 2), [2, 5), [5, 7) and
    // [7, 10).
    concurrentPerform(runs, [&](std::size_t k) { block(k * count / runs, (k + 1) * count / runs); });
}

}  // namespace base
