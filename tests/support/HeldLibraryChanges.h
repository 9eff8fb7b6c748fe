// Holding the photo library's changes half-way, so that a test can look at what shows while a change is
// known to be under way (a progress HUD, a button that waits), and only then let it finish.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/photos/PhotoLibrary.h"

namespace testsupport {

// From construction until release() (or the end of its scope), every change the photo library applies
// stops at its "staged" step (its files written, nothing committed), or at the step named, on the
// library's change queue; held() counts the changes that have reached it. Once released, each held change
// runs `thenDo` there before it goes on (a test makes it fail so). Nothing on the main thread waits for a
// change, so the main queue runs on meanwhile.
class HeldLibraryChanges {
public:
    explicit HeldLibraryChanges(const char* atStep = "staged", std::function<void()> thenDo = nullptr)
        : state_(std::make_shared<State>()) {
        photos::PhotoLibrary::setFaultHook(
            [state = state_, atStep = std::string(atStep), thenDo = std::move(thenDo)](const char* step) {
                if (step != atStep) return;
                {
                    std::unique_lock lock(state->mutex);
                    ++state->held;
                    state->changed.wait(lock, [&] { return state->released; });
                }
                if (thenDo) thenDo();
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
