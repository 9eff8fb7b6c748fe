// Holding the worker threads of the global queues or a serial queue, and draining the global queues: a
// test can queue work that runs only after a step of its own, and wait until everything queued before
// has finished.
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

// A gate that blocks queued work until release() (or the end of its scope).
class HeldGate {
public:
    HeldGate() : gate_(std::make_shared<std::promise<void>>()), opened_(gate_->get_future().share()) {}
    ~HeldGate() { release(); }
    HeldGate(const HeldGate&) = delete;
    HeldGate& operator=(const HeldGate&) = delete;

    void release() {
        if (!released_) gate_->set_value();
        released_ = true;
    }

protected:
    // What a block waits on until the gate is released.
    std::shared_future<void> opened() const { return opened_; }

private:
    std::shared_ptr<std::promise<void>> gate_;
    std::shared_future<void> opened_;
    bool released_ = false;
};

// Occupies every worker of the global queues until release() (or the end of its scope): work queued
// meanwhile waits.
class HeldWorkers : public HeldGate {
public:
    HeldWorkers() {
        auto started = std::make_shared<std::latch>(globalWorkerCount());
        for (unsigned i = 0; i < globalWorkerCount(); ++i)
            base::Queue::global(base::Queue::Priority::High).async([started, opened = opened()] {
                started->count_down();
                opened.wait();
            });
        started->wait();
    }
};

// Occupies a serial queue until release() (or the end of its scope): work queued on it meanwhile waits.
class HeldQueue : public HeldGate {
public:
    explicit HeldQueue(const base::Queue& queue) {
        queue.async([opened = opened()] { opened.wait(); });
    }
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
