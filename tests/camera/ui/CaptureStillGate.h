// A gate on the synthetic camera's stills (its beforeStill hook): while shut, a still asked of the camera
// waits there, so that the press has been taken by the camera and no photo comes until the gate opens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cameratest {

class CaptureStillGate {
public:
    explicit CaptureStillGate(bool open = false) : open_(open) {}

    // The camera's photo thread, as each still is asked for. Bounded: a test that never opens the
    // gate ends its case rather than hanging.
    void pass() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
    }
    // A still has reached the gate since it was made or last shut.
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void shut() {
        std::lock_guard lock(mutex_);
        open_ = false;
        entered_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, open_;
};

}  // namespace cameratest
