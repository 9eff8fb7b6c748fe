/*
 * Stores touches as steps in one queue and replays them into the window as new touches. The touch
 * callbacks all go through record(), which notes at the press what it was aimed at and then
 * appends a step. handOver() or discard() ends the keeping, and play() empties the queue in a
 * later turn of the main queue. A separate process-wide list holds the latest hand-over of each
 * window, which the free functions consult to judge presses made after it.
 */
#include "platform/ui/TouchKeeper.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Queue.h"
#include "platform/base/Clock.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/HandOverGuard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace ui {

std::shared_ptr<TouchKeeper> TouchKeeper::keepTouchesOf(Window& window, bool arrivingNow) {
    auto keeper = std::make_shared<TouchKeeper>();
    keeper->setFrame(window.bounds());
    keeper->window_ = window.shared_from_this();
    window.setTouchKeeper(keeper);
    if (arrivingNow) keeper->arriving();
    return keeper;
}

void TouchKeeper::arriving() {
    if (!arrivingSince_) arrivingSince_ = base::Clock::current().now();
}

bool TouchKeeper::pressedWhileArriving(const Kept& kept, const std::shared_ptr<Window>& window) {
    if (!arrivingSince_ || !window) return false;
    // Looked up as soon as it is known, before the window's history of frames lets it go.
    if (!arrivalShownAt_) arrivalShownAt_ = window->firstFrameShownSince(*arrivingSince_);
    // With the first frame shown at 10.05, a press at 10.03 was aimed at the former screen and
    // fails, while one at 10.05 passes. Until such a frame is known the answer is false.
    return arrivalShownAt_ && kept.madeAt >= *arrivalShownAt_;
}

namespace {

// A record goes with its window: a window made later at the same address is another window, whose
// presses no hand-over of the one before concerns.
struct HandOver {
    std::weak_ptr<const View> window;
    std::weak_ptr<View> meantFor;
    double time = 0;
    bool of(const View& other) const { return window.lock().get() == &other; }
};

std::vector<HandOver>& handOvers() {
    static std::vector<HandOver> records;
    return records;
}

}  // namespace

void noteTouchesHandedOver(const View& window, const std::shared_ptr<View>& meantFor, double time) {
    auto& records = handOvers();
    // Removing this window's former record keeps one per window, so the lookups by find_if cannot
    // meet an outdated one.
    std::erase_if(records,
                  [&](const HandOver& record) { return record.window.expired() || record.of(window); });
    records.push_back({window.weak_from_this(), meantFor, time});
}

// Tells whether a press soon after a hand-over hits a control outside the view the touches were
// meant for. If that view is gone, a control anywhere in the window counts.
bool pressLandsOnArrivedControl(const View& window, const std::shared_ptr<View>& hit, double time,
                                double interval) {
    auto& records = handOvers();
    std::erase_if(records, [](const HandOver& record) { return record.window.expired(); });
    auto record =
        std::find_if(records.begin(), records.end(), [&](const HandOver& r) { return r.of(window); });
    if (record == records.end() || !hit) return false;
    // The interval is half open: with 0.5 s and a hand-over at 10.0, a press at 10.5 is too late.
    // Erasing the record also makes handedOverViewAt() return null from then on.
    if (time - record->time >= interval) {
        records.erase(record);
        return false;
    }
    auto meantFor = record->meantFor.lock();
    if (meantFor && (hit == meantFor || hit->isDescendantOf(meantFor.get()))) return false;
    // The ancestors are checked too, because the hit may be a plain view inside a button.
    for (auto view = hit; view; view = view->superview())
        if (dynamic_cast<Control*>(view.get())) return true;
    return false;
}

// Checks no age itself: a record answers here until pressLandsOnArrivedControl() finds it too old
// or another hand-over replaces it.
std::shared_ptr<View> handedOverViewAt(const View& window, const std::shared_ptr<View>& hit) {
    if (!hit) return nullptr;
    const auto& records = handOvers();
    auto record =
        std::find_if(records.begin(), records.end(), [&](const HandOver& r) { return r.of(window); });
    if (record == records.end()) return nullptr;
    auto meantFor = record->meantFor.lock();
    return meantFor && (hit == meantFor || hit->isDescendantOf(meantFor.get())) ? meantFor : nullptr;
}

void TouchKeeper::handOver(const std::shared_ptr<View>& meantFor) {
    if (state_ != State::Keeping) return;
    state_ = State::HandedOver;
    meantFor_ = meantFor;
    if (auto window = window_.lock()) noteTouchesHandedOver(*window, meantFor, base::Clock::current().now());
    // The keeper must leave the window before play() presses anything, or the window would hand
    // the replayed touches back to it.
    stopKeeping();
    schedulePlay();
    letGoWhenDone();
}

// Also works after handOver(): the steps not yet played are dropped, and a play() already queued
// finds an empty list.
void TouchKeeper::discard() {
    if (state_ == State::Discarded) return;
    state_ = State::Discarded;
    stopKeeping();
    order_.clear();
    letGoWhenDone();
}

void TouchKeeper::stopKeeping() {
    auto window = std::static_pointer_cast<Window>(window_.lock());
    // Another keeper may have replaced this one in the meantime, and that one must stay.
    if (window && window->touchKeeper().get() == this) window->setTouchKeeper(nullptr);
}

void TouchKeeper::record(const TouchSet& touches, TouchPhase phase) {
    for (const TouchPtr& touch : touches) {
        auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.touch == touch; });
        const base::Point location = touch->locationInView(nullptr);
        if (it == kept_.end()) {
            // A touch whose beginning was not seen here has no press to judge, so its later phases
            // are ignored.
            if (phase != TouchPhase::Began) continue;
            Kept kept{touch, 0, false, location};
            kept.madeAt = touch->timestamp();
            // What the user aimed at: what the window shows under the press now.
            if (auto window = std::static_pointer_cast<Window>(window_.lock())) {
                for (auto view = window->hitTest(window->convertPointFromView(location, nullptr), nullptr); view;
                     view = view->superview()) {
                    // The walk goes up to the root, so a button inside a cell sets both flags.
                    if (dynamic_cast<Control*>(view.get())) kept.onControl = true;
                    if (dynamic_cast<CollectionViewCell*>(view.get()) || dynamic_cast<TableViewCell*>(view.get()))
                        kept.onCell = true;
                }
            }
            kept_.push_back(std::move(kept));
            it = kept_.end() - 1;
        }
        // The flag is never cleared, so a finger that returns to its press still made a drag. An
        // offset of (6, 8) is exactly 10 points and still a tap.
        if (std::hypot(location.x - it->pressedAt.x, location.y - it->pressedAt.y) > kTapSlop) it->moved = true;
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) it->over = true;
        if (state_ != State::Discarded)
            order_.push_back({std::size_t(it - kept_.begin()), Step{phase, location}});
    }
    if (auto window = std::static_pointer_cast<Window>(window_.lock()); window && arrivingSince_ && !arrivalShownAt_)
        arrivalShownAt_ = window->firstFrameShownSince(*arrivingSince_);
    if (state_ == State::HandedOver) schedulePlay();
    letGoWhenDone();
}

void TouchKeeper::schedulePlay() {
    // One queued turn is enough, as steps recorded before it runs are played along with the
    // others.
    if (playQueued_ || order_.empty()) return;
    playQueued_ = true;
    // Played from a turn of its own, never from inside the window's dispatch of the touch that brought it.
    base::Queue::main().async([self = std::static_pointer_cast<TouchKeeper>(shared_from_this())] { self->play(); });
}

namespace {

// The replay under way (main thread): what runs once it has played its last step.
struct Replay {
    // A count rather than a flag, so that a play() running inside another does not end the outer
    // replay early.
    int depth = 0;
    std::vector<std::function<void()>> then;
};

Replay& replay() {
    static Replay under;
    return under;
}

}  // namespace

bool TouchKeeper::playing() {
    return replay().depth > 0;
}

void TouchKeeper::whenPlayed(std::function<void()> then) {
    if (!then) return;
    if (!playing()) {
        then();
        return;
    }
    replay().then.push_back(std::move(then));
}

void TouchKeeper::play() {
    // Cleared before any step is played, so that steps recorded during the replay can queue a turn
    // of their own.
    playQueued_ = false;
    auto window = std::static_pointer_cast<Window>(window_.lock());
    auto steps = std::exchange(order_, {});
    ++replay().depth;
    // The destructor runs the callbacks after the last step however play() is left. The depth is
    // already 0 by then, so a callback that calls whenPlayed() has its function run at once.
    struct Played {
        ~Played() {
            if (--replay().depth > 0) return;
            for (auto& then : std::exchange(replay().then, {})) then();
        }
    } played;
    if (window && state_ == State::HandedOver) {
        for (const auto& [index, step] : steps) {
            Kept& kept = kept_[index];
            switch (step.phase) {
                case TouchPhase::Began:
                    // An identifier of 0 means "not played": when the press is refused, the moves
                    // and the release of that touch are skipped as well.
                    if (playable(kept, window)) kept.played = window->touchDown(step.location);
                    break;
                case TouchPhase::Moved:
                case TouchPhase::Stationary:
                    if (kept.played) window->touchMove(kept.played, step.location);
                    break;
                case TouchPhase::Ended:
                    if (kept.played) {
                        // touchUp() takes no location, so the touch is first moved to where the
                        // finger was lifted.
                        window->touchMove(kept.played, step.location);
                        window->touchUp(std::exchange(kept.played, 0));
                    }
                    break;
                case TouchPhase::Cancelled:
                    if (kept.played) window->touchCancel(std::exchange(kept.played, 0));
                    break;
            }
        }
    }
    letGoWhenDone();
}

bool TouchKeeper::playable(const Kept& kept, const std::shared_ptr<Window>& window) {
    // Meant for a control of the screen that was shown, or a tap on one of its cells: not for this view.
    if (kept.onControl || (kept.onCell && kept.over && !kept.moved)) return false;
    // Made on what the display showed before the view began to arrive.
    if (!pressedWhileArriving(kept, window)) return false;
    auto meantFor = meantFor_.lock();
    if (!meantFor) return false;
    // Never pressed on something else that is there now (a control that arrived with the screen).
    auto hit = window->hitTest(window->convertPointFromView(kept.pressedAt, nullptr), nullptr);
    return hit && (hit == meantFor || hit->isDescendantOf(meantFor.get()));
}

// Once keeping has ended, self_ holds the keeper alive until its fingers are up and its queue is
// empty. Resetting it may drop the last reference, so callers make this their final step on the
// members.
void TouchKeeper::letGoWhenDone() {
    if (state_ == State::Keeping) return;
    const bool done = order_.empty() && !playQueued_ &&
                      std::all_of(kept_.begin(), kept_.end(), [](const Kept& k) { return k.over; });
    if (!done)
        self_ = std::static_pointer_cast<TouchKeeper>(shared_from_this());
    else
        self_.reset();
}

void TouchKeeper::touchesBegan(const TouchSet& touches, const Event&) {
    record(touches, TouchPhase::Began);
}

void TouchKeeper::touchesMoved(const TouchSet& touches, const Event&) {
    record(touches, TouchPhase::Moved);
}

void TouchKeeper::touchesEnded(const TouchSet& touches, const Event&) {
    record(touches, TouchPhase::Ended);
}

void TouchKeeper::touchesCancelled(const TouchSet& touches, const Event&) {
    record(touches, TouchPhase::Cancelled);
}

}  // namespace ui
