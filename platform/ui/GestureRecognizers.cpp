/*
 * Turns raw touches into taps, long presses, pans, pinches and rotations. Each recogniser measures
 * its touches in window coordinates, compares them with values anchored when the fingers landed,
 * and asks for state changes through setState; the request may be held, so state() can stay
 * Possible after a Began. The tap and the long press also depend on timers on the main queue,
 * which hold only weak references. The pan, pinch and rotation re-anchor as fingers join, so that
 * their accumulated value carries on without a jump. reset() clears the measurements before the
 * next gesture.
 */
#include "platform/ui/GestureRecognizers.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

double distanceBetween(base::Point a, base::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool inProgress(GestureRecognizerState state) {
    return state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed;
}

// Touches of the set that are still down.
TouchSet activeTouches(const TouchSet& touches) {
    // Counts taken through this leave out a finger that is just lifting, even if the tracked set
    // still lists it.
    TouchSet result;
    for (auto& touch : touches)
        if (touch->phase() != TouchPhase::Ended && touch->phase() != TouchPhase::Cancelled)
            result.push_back(touch);
    return result;
}

}  // namespace

// ---- Tap ----

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    // A new touch stops the countdown between taps; from here the touch's own timestamp decides.
    // The check applies only to the first finger of a follow-up tap, as touchesDown_ is zero only
    // then.
    timeout_.cancel();
    // Taps are counted by when the user made them: a next tap made too long after the last is none of
    // this gesture, however soon it is handled.
    if (tapsSoFar_ > 0 && tapsSoFar_ < tapsRequired_ && touchesDown_ == 0 && !touches.empty() &&
        touches.front()->timestamp() - lastTapEnded_ > kMaximumTapInterval) {
        setState(State::Failed);
        return;
    }
    if (touchesDown_ == 0) touchesThisTap_ = 0;
    for (auto& touch : touches) starts_[touch->identifier()] = touch->locationInWindow();
    // touchesDown_ falls as fingers lift, touchesThisTap_ does not. For a two-finger tap they go
    // 1/1, 2/2, 1/2, 0/2, so the final lift still knows that two fingers took part, even if they
    // landed and left separately.
    touchesDown_ += static_cast<int>(touches.size());
    touchesThisTap_ += static_cast<int>(touches.size());
    if (touchesThisTap_ > touchesRequired_) setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    for (auto& touch : touches) {
        auto it = starts_.find(touch->identifier());
        // Measured from where the finger landed, not from its previous position, so slow drift
        // adds up and fails the tap as well.
        if (it != starts_.end() &&
            distanceBetween(it->second, touch->locationInWindow()) > kAllowableMovement) {
            setState(State::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    // Kept at zero or above, in case touches end that are not in the count, for example after a
    // reset.
    touchesDown_ = std::max(0, touchesDown_ - static_cast<int>(touches.size()));
    if (touchesDown_ > 0 || state() != State::Possible) return;
    if (touchesThisTap_ != touchesRequired_) {
        setState(State::Failed);
        return;
    }
    // With two taps required, the first lift makes this 1 and starts the timer below; the second
    // makes it 2 and requests recognition.
    ++tapsSoFar_;
    if (!touches.empty()) lastTapEnded_ = touches.front()->timestamp();
    if (tapsSoFar_ >= tapsRequired_) {
        setState(kGestureRecognized);
        return;
    }
    // Wait for the next tap; too long a pause fails the gesture.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // The due time is kept so that pauseRanOut can tell how late it was run.
    const double due = base::Clock::current().now() + kMaximumTapInterval;
    timeout_ = base::Queue::main().after(kMaximumTapInterval, [weak, due] {
        if (auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock()))
            self->pauseRanOut(due, true);
    });
}

void TapGestureRecognizer::pauseRanOut(double due, bool mayWait) {
    if (state() != State::Possible || tapsSoFar_ == 0) return;
    // Run well after its time, the main thread was held: a tap the user made within the pause may wait
    // in the toolkit's queue behind this. It is handled first (and judged by when it was made).
    constexpr double kLate = 0.1;
    constexpr double kQueuedInputTurn = 0.05;
    // Example: due at 10.0 but run at 10.3, the delay of 0.3 exceeds kLate, so one more short turn
    // is granted. A touch handled in that turn cancels the timer in touchesBegan. The second run
    // passes mayWait as false, so it cannot wait again and its due of 0 is not looked at.
    if (mayWait && base::Clock::current().now() - due > kLate) {
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        timeout_ = base::Queue::main().after(kQueuedInputTurn, [weak] {
            if (auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock()))
                self->pauseRanOut(0, false);
        });
        return;
    }
    tapsSoFar_ = 0;
    setState(State::Failed);
}

void TapGestureRecognizer::reset() {
    // Without this, a timer from the finished gesture could fail the next one. lastTapEnded_ may
    // keep its value, since it is read only when tapsSoFar_ is above zero.
    timeout_.cancel();
    tapsSoFar_ = 0;
    touchesThisTap_ = 0;
    touchesDown_ = 0;
    starts_.clear();
}

// ---- Long press ----

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    for (auto& touch : touches) starts_[touch->identifier()] = touch->locationInWindow();
    int count = static_cast<int>(activeTouches(trackedTouches()).size());
    // Too many fingers fail the press only before it begins; later ones are ignored here.
    if (state() == State::Possible && count > touchesRequired_) {
        timer_.cancel();
        setState(State::Failed);
        return;
    }
    if (count == touchesRequired_ && state() == State::Possible) {
        timer_.cancel();
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        // The press begins from this timer, not from a touch event, so it needs no movement. The
        // state is checked again when it fires, because the gesture may have been decided
        // meanwhile.
        timer_ = base::Queue::main().after(minimumPressDuration_, [weak] {
            auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
            if (self && self->state() == State::Possible) self->setState(State::Began);
        });
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    // Once begun, any movement is reported and the distance limit no longer applies.
    if (inProgress(state())) {
        setState(State::Changed);
        return;
    }
    for (auto& touch : touches) {
        auto it = starts_.find(touch->identifier());
        if (it != starts_.end() &&
            distanceBetween(it->second, touch->locationInWindow()) > allowableMovement_) {
            timer_.cancel();
            setState(State::Failed);
            return;
        }
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // The first finger to lift ends the press, even if others stay down. If Began is still held,
    // state() is Possible and the press fails.
    timer_.cancel();
    if (inProgress(state()))
        setState(State::Ended);
    else
        setState(State::Failed);
}

void LongPressGestureRecognizer::reset() {
    timer_.cancel();
    starts_.clear();
}

// ---- Pan ----

base::Point PanGestureRecognizer::centroid() const {
    TouchSet touches = activeTouches(trackedTouches());
    // After the last finger lifts, the previous centroid stands in, so the translation does not
    // jump to the origin.
    if (touches.empty()) return lastCentroid_;
    double x = 0, y = 0;
    for (auto& touch : touches) {
        x += touch->locationInWindow().x;
        y += touch->locationInWindow().y;
    }
    return {x / touches.size(), y / touches.size()};
}

void PanGestureRecognizer::rebase() {
    // A finger added or lifted moves the centroid: keep the translation continuous.
    base::Point c = centroid();
    // The translation is offset_ + lastCentroid_ - start_. Say start_ is x 100 and lastCentroid_ x
    // 130, and a second finger moves the centroid to 180: the 30 goes into offset_, both anchors
    // become 180, and the translation stays 30 instead of becoming 80.
    offset_ = {offset_.x + lastCentroid_.x - start_.x, offset_.y + lastCentroid_.y - start_.y};
    start_ = c;
    lastCentroid_ = c;
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    int count = static_cast<int>(activeTouches(trackedTouches()).size());
    if (count > maximumTouches_ && state() == State::Possible) {
        setState(State::Failed);
        return;
    }
    if (!started_) {
        started_ = true;
        start_ = lastCentroid_ = centroid();
        lastTime_ = base::Clock::current().now();
        return;
    }
    rebase();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    double now = base::Clock::current().now();
    base::Point c = centroid();
    double dt = now - lastTime_;
    // Two events at practically the same time would divide by about zero. The velocity is per unit
    // of the clock; from rest, a steady 100 gives 80, then 96.
    if (dt > 1e-6) {
        base::Point instant{(c.x - lastCentroid_.x) / dt, (c.y - lastCentroid_.y) / dt};
        // Smooth a little so one jittery event does not dominate.
        velocity_ = {velocity_.x * 0.2 + instant.x * 0.8, velocity_.y * 0.2 + instant.y * 0.8};
        lastTime_ = now;
    }
    // Has to be updated before translationInView below, which reads it. That holds outside the
    // allowed finger count too, so movement made then still adds to the translation.
    lastCentroid_ = c;
    int count = static_cast<int>(activeTouches(trackedTouches()).size());
    if (state() == State::Possible) {
        if (count < minimumTouches_ || count > maximumTouches_) return;
        base::Point t = translationInView(nullptr);
        if (std::hypot(t.x, t.y) >= kHysteresis) setState(State::Began);
    } else if (inProgress(state())) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    int remaining = static_cast<int>(activeTouches(trackedTouches()).size());
    // With a minimum of one, lifting one of two fingers rebases and the pan goes on; with a
    // minimum of two it ends. The test against zero matters if the minimum is set to zero.
    if (remaining > 0 && remaining >= minimumTouches_) {
        rebase();
        return;
    }
    if (inProgress(state()))
        setState(State::Ended);
    else
        setState(State::Failed);
}

base::Point PanGestureRecognizer::translationInView(const View* view) const {
    base::Point windowTranslation{offset_.x + lastCentroid_.x - start_.x,
                                  offset_.y + lastCentroid_.y - start_.y};
    auto own = this->view();
    const View* target = view ? view : own.get();
    if (!target) return windowTranslation;
    // Translate a vector: difference of two converted points.
    base::Point origin = target->convertPointFromView({0, 0}, nullptr);
    base::Point moved = target->convertPointFromView(windowTranslation, nullptr);
    return {moved.x - origin.x, moved.y - origin.y};
}

void PanGestureRecognizer::setTranslation(base::Point translation, const View* view) {
    auto own = this->view();
    const View* target = view ? view : own.get();
    base::Point windowTranslation = translation;
    if (target) {
        base::Point origin = target->convertPointToView({0, 0}, nullptr);
        base::Point moved = target->convertPointToView(translation, nullptr);
        windowTranslation = {moved.x - origin.x, moved.y - origin.y};
    }
    // With the anchors equal, offset_ alone is the translation. An action that sets zero each time
    // therefore reads only the movement since its last call.
    start_ = lastCentroid_;
    offset_ = windowTranslation;
}

base::Point PanGestureRecognizer::velocityInView(const View* view) const {
    auto own = this->view();
    const View* target = view ? view : own.get();
    if (!target) return velocity_;
    base::Point origin = target->convertPointFromView({0, 0}, nullptr);
    base::Point moved = target->convertPointFromView(velocity_, nullptr);
    return {moved.x - origin.x, moved.y - origin.y};
}

void PanGestureRecognizer::reset() {
    start_ = offset_ = lastCentroid_ = velocity_ = {};
    lastTime_ = 0;
    started_ = false;
}

// ---- Pinch ----

double PinchGestureRecognizer::distance() const {
    TouchSet touches = activeTouches(trackedTouches());
    if (touches.size() < 2) return 0;
    return distanceBetween(touches[0]->locationInWindow(), touches[1]->locationInWindow());
}

void PinchGestureRecognizer::setScale(double scale) {
    // Makes the current finger distance stand for `scale`, so the next move grows from there. With
    // fewer than two fingers the distance is 0, and touchesMoved does nothing until two fingers
    // anchor it again.
    baseScale_ = scale;
    scale_ = scale;
    initialDistance_ = distance();
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    if (activeTouches(trackedTouches()).size() > 2 && state() == State::Possible) {
        setState(State::Failed);
        return;
    }
    if (activeTouches(trackedTouches()).size() == 2) {
        initialDistance_ = distance();
        // The scale reached so far becomes the base, so lifting and replacing a finger multiplies
        // on from it.
        baseScale_ = scale_;
        lastTime_ = base::Clock::current().now();
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    double d = distance();
    if (d <= 0 || initialDistance_ <= 0) return;
    // Example: base 1 and an initial distance of 100 give 1.5 at 150. After setScale(1) there, a
    // distance of 180 gives 1.2.
    double newScale = baseScale_ * d / initialDistance_;
    double now = base::Clock::current().now();
    if (now - lastTime_ > 1e-6) velocity_ = (newScale - scale_) / (now - lastTime_);
    lastTime_ = now;
    if (state() == State::Possible) {
        // The distance must change by at least 4 first. That change is not subtracted: going from
        // 100 to 104 begins with a scale of 1.04.
        if (std::fabs(d - initialDistance_) < 4) return;
        scale_ = newScale;
        setState(State::Began);
    } else if (inProgress(state())) {
        scale_ = newScale;
        setState(State::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (activeTouches(trackedTouches()).size() >= 2) return;
    if (inProgress(state()))
        setState(State::Ended);
    else
        setState(State::Failed);
}

void PinchGestureRecognizer::reset() {
    initialDistance_ = 0;
    // The scale is a factor, so its neutral value is 1; zero would keep every later product at
    // zero.
    baseScale_ = scale_ = 1;
    velocity_ = 0;
}

// ---- Rotation ----

double RotationGestureRecognizer::angle() const {
    TouchSet touches = activeTouches(trackedTouches());
    if (touches.size() < 2) return 0;
    base::Point a = touches[0]->locationInWindow(), b = touches[1]->locationInWindow();
    return std::atan2(b.y - a.y, b.x - a.x);
}

void RotationGestureRecognizer::setRotation(double rotation) {
    // Anchors the current finger angle to `rotation`; later moves add their difference from it.
    baseRotation_ = rotation;
    rotation_ = rotation;
    initialAngle_ = angle();
}

void RotationGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    if (activeTouches(trackedTouches()).size() > 2 && state() == State::Possible) {
        setState(State::Failed);
        return;
    }
    if (activeTouches(trackedTouches()).size() == 2) {
        initialAngle_ = angle();
        baseRotation_ = rotation_;
        lastTime_ = base::Clock::current().now();
    }
}

void RotationGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    // The finger count is tested because 0 is also a real angle and cannot signal that a finger is
    // missing.
    if (activeTouches(trackedTouches()).size() < 2) return;
    // atan2 jumps between π and -π, so the difference is brought back into that range. From 3.1 to
    // -3.1 the raw value is -6.2; adding 2π gives about 0.08, the small turn actually made, which
    // is enough to begin.
    double delta = angle() - initialAngle_;
    while (delta > M_PI) delta -= 2 * M_PI;
    while (delta < -M_PI) delta += 2 * M_PI;
    double newRotation = baseRotation_ + delta;
    double now = base::Clock::current().now();
    if (now - lastTime_ > 1e-6) velocity_ = (newRotation - rotation_) / (now - lastTime_);
    lastTime_ = now;
    if (state() == State::Possible) {
        if (std::fabs(delta) < 0.05) return;
        rotation_ = newRotation;
        setState(State::Began);
    } else if (inProgress(state())) {
        rotation_ = newRotation;
        setState(State::Changed);
    }
}

void RotationGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (activeTouches(trackedTouches()).size() >= 2) return;
    if (inProgress(state()))
        setState(State::Ended);
    else
        setState(State::Failed);
}

void RotationGestureRecognizer::reset() {
    initialAngle_ = baseRotation_ = rotation_ = velocity_ = 0;
}

}  // namespace ui
