// A step of background work held by a test: the work's gate hands over its way on (`hold`, from any
// thread), the test waits until it is held and lets it go when it chooses; whatever happens to the test,
// the step is let go when the holder goes, so that no worker waits for ever.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace testsupport {

class HeldStep {
public:
    HeldStep() = default;
    HeldStep(const HeldStep&) = delete;
    HeldStep& operator=(const HeldStep&) = delete;
    ~HeldStep() { letGo(); }

    void hold(std::function<void()> proceed) {
        std::lock_guard lock(mutex_);
        proceed_ = std::move(proceed);
    }
    bool holding() const {
        std::lock_guard lock(mutex_);
        return proceed_ != nullptr;
    }
    // Runs the held way on, on the calling thread; nothing when nothing is held.
    void letGo() {
        std::function<void()> proceed;
        {
            std::lock_guard lock(mutex_);
            proceed = std::exchange(proceed_, nullptr);
        }
        if (proceed) proceed();
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> proceed_;
};

}  // namespace testsupport
