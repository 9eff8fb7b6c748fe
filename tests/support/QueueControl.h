// Holding and draining the worker threads of the global queues, so that a test can queue work that runs
// only after a step of its own, and wait until everything queued before has finished.
#pragma once

#include <algorithm>
#include <future>
#include <latch>
#include <memory>
#include <thread>

#include "platform/base/Queue.h"

namespace testsupport {

// The number of worker threads behind the global queues.
inline unsigned globalWorkerCount() {
    return std::max(4u, std::thread::hardware_concurrency());
}

// Occupies every worker of the global queues until release() (or the end of its scope): work queued
// meanwhile waits.
class HeldWorkers {
public:
    HeldWorkers() : gate_(std::make_shared<std::promise<void>>()) {
        auto started = std::make_shared<std::latch>(globalWorkerCount());
        std::shared_future<void> opened = gate_->get_future().share();
        for (unsigned i = 0; i < globalWorkerCount(); ++i)
            base::Queue::global(base::Queue::Priority::High).async([started, opened] {
                started->count_down();
                opened.wait();
            });
        started->wait();
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    void release() {
        if (!released_) gate_->set_value();
        released_ = true;
    }

private:
    std::shared_ptr<std::promise<void>> gate_;
    bool released_ = false;
};

// Returns once all work queued on the global queues before the call has finished: every worker takes
// one block of the lowest priority, and all of them wait for each other.
inline void drainGlobalQueues() {
    auto together = std::make_shared<std::latch>(globalWorkerCount() + 1);
    for (unsigned i = 0; i < globalWorkerCount(); ++i)
        base::Queue::global(base::Queue::Priority::Background).async([together] {
            together->arrive_and_wait();
        });
    together->arrive_and_wait();
}

}  // namespace testsupport
