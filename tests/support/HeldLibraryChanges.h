// Holding the photo library's changes half-way, so that a test can look at what shows while a change is
// known to be under way (a progress HUD, a button that waits), and only then let it finish.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/photos/PhotoLibrary.h"

namespace testsupport {

// From construction until release() (or the end of its scope), every change the photo library applies
// stops at its "staged" step (its files written, nothing committed) on the library's change queue; held()
// counts the changes that have reached it. Nothing on the main thread waits for a change, so the main
// queue runs on meanwhile.
class HeldLibraryChanges {
public:
    HeldLibraryChanges() : state_(std::make_shared<State>()) {
        photos::PhotoLibrary::setFaultHook([state = state_](const char* step) {
            if (std::string_view(step) != "staged") return;
            std::unique_lock lock(state->mutex);
            ++state->held;
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldLibraryChanges() {
        release();
        photos::PhotoLibrary::setFaultHook(nullptr);
    }
    HeldLibraryChanges(const HeldLibraryChanges&) = delete;
    HeldLibraryChanges& operator=(const HeldLibraryChanges&) = delete;

    int held() const {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }
    // Lets the held changes and every later one go on.
    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;  // guards held, released
        std::condition_variable changed;
        int held = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
