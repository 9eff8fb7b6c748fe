// Every picture the photo library decodes while a test holds them: each held on its worker until the
// test lets them go (a RAW takes tens of seconds), one asked for on the main thread counted and never
// held. Let go when the holder goes, so that no worker waits for ever.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"

namespace testsupport {

class HeldDecodes {
public:
    HeldDecodes() : state_(std::make_shared<State>()) {
        photos::PhotoLibrary::setFaultHook([state = state_](const char* step) {
            if (std::string_view(step) != "decoding") return;
            std::unique_lock lock(state->mutex);
            if (base::Queue::isMain()) {
                ++state->onMain;
                return;
            }
            ++state->held;
            state->released.wait(lock, [&] { return state->letGo; });
        });
    }
    ~HeldDecodes() {
        photos::PhotoLibrary::setFaultHook(nullptr);
        letGo();
    }
    void letGo() {
        std::lock_guard lock(state_->mutex);
        state_->letGo = true;
        state_->released.notify_all();
    }
    int held() const {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }
    int onMain() const {
        std::lock_guard lock(state_->mutex);
        return state_->onMain;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool letGo = false;
        int held = 0, onMain = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
