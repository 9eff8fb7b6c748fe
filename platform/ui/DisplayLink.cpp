/*
 * Calls each running display link's callback with a timestamp, from one of two sources. While the
 * process is screen paced, screenFrame drives the links; otherwise each unpaused link runs a
 * fallback of its own, and updateFallback switches between the two. Both paths end in frame, which
 * drops paused links. The registry of live links, the pacing flag and the requester are shared
 * without a lock, so calls must not overlap across threads.
 */
#include "platform/ui/DisplayLink.h"

#include <algorithm>
#include <vector>

#include "platform/base/Clock.h"

namespace ui {

namespace {

struct Registry {
    // Not owned: the constructor adds each link and the destructor removes it.
    std::vector<DisplayLink*> links;
    bool screenPaced = false;
    std::function<void()> requester;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

}  // namespace

DisplayLink::DisplayLink(Callback callback) : callback_(std::move(callback)) {
    registry().links.push_back(this);
    updateFallback();
    if (registry().screenPaced && registry().requester) registry().requester();
}

DisplayLink::~DisplayLink() {
    if (fallbackTimer_) fallbackTimer_->invalidate();
    auto& links = registry().links;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
}

void DisplayLink::setPreferredFramesPerSecond(int framesPerSecond) {
    // A negative rate becomes 0, which means no limit.
    framesPerSecond = std::max(0, framesPerSecond);
    if (framesPerSecond == framesPerSecond_) return;
    framesPerSecond_ = framesPerSecond;
    // updateFallback keeps a timer that already exists, so the old one must go first or its
    // interval would stay.
    fallback_.reset();
    if (fallbackTimer_) fallbackTimer_->invalidate();
    fallbackTimer_.reset();
    updateFallback();
}

void DisplayLink::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    updateFallback();
    if (!paused_ && registry().screenPaced && registry().requester) registry().requester();
}

void DisplayLink::frame(double timestamp) {
    if (paused_) return;
    // Keep to the preferred rate: a frame comes when at least its interval has passed (less a
    // quarter of a 240 Hz frame for jitter).
    if (registry().screenPaced && framesPerSecond_ > 0 && lastDelivered_ >= 0 &&
        timestamp - lastDelivered_ < 1.0 / framesPerSecond_ - 1.0 / 960)
        return;
    // At 30 frames per second the threshold is about 32.3 ms: on a 60 Hz screen the frame after
    // 16.7 ms is dropped and the one after 33.3 ms delivered.
    lastDelivered_ = timestamp;
    timestamp_ = timestamp;
    auto callback = callback_;  // the callback may destroy the link
    callback(timestamp);
}

void DisplayLink::updateFallback() {
    const bool wanted = !paused_ && !registry().screenPaced;
    if (!wanted) {
        fallback_.reset();
        if (fallbackTimer_) fallbackTimer_->invalidate();
        fallbackTimer_.reset();
        return;
    }
    if (framesPerSecond_ > 0) {
        if (!fallbackTimer_)
            fallbackTimer_ = base::Timer::scheduled(1.0 / framesPerSecond_, true,
                                                    [this]() { frame(base::Clock::current().now()); });
    } else if (!fallback_) {
        fallback_ = std::make_unique<base::DisplayLink>([this](double timestamp) { frame(timestamp); });
    }
}

void DisplayLink::screenFrame(double timestamp) {
    // Iterates over a copy, since a callback may create or destroy links; a link created meanwhile
    // waits for the next frame.
    auto links = registry().links;
    for (DisplayLink* link : links) {
        auto& current = registry().links;
        if (std::find(current.begin(), current.end(), link) != current.end()) link->frame(timestamp);
    }
}

void DisplayLink::setScreenPaced(bool paced) {
    if (registry().screenPaced == paced) return;
    registry().screenPaced = paced;
    for (DisplayLink* link : registry().links) link->updateFallback();
}

bool DisplayLink::isScreenPaced() {
    return registry().screenPaced;
}

bool DisplayLink::anyRunning() {
    for (DisplayLink* link : registry().links)
        if (!link->paused_) return true;
    return false;
}

void DisplayLink::setFrameRequester(std::function<void()> requester) {
    registry().requester = std::move(requester);
}

}  // namespace ui
