/*
 * Turns elapsed clock time into an eased value on each tick of a repeating platform timer. start
 * notes the time and schedules timerFireMethod, which hands the value to the delegate and calls
 * stop once the eased fraction reaches 1. Progress comes from the clock and not from counting
 * ticks, so a late tick jumps ahead instead of prolonging the animation.
 */
#include "tools/ui/AnimationTimer.h"

#include <algorithm>

#include "app/core/EasingFunctions.h"
#include "platform/base/Clock.h"
#include "platform/base/Timer.h"

std::unique_ptr<AnimationTimer> AnimationTimer::animationTimerWithAnimationTime(
    double animationTime, double startValue, double stopValue, const std::weak_ptr<AnimationTimerDelegate>& delegate) {
    return std::make_unique<AnimationTimer>(animationTime, startValue, stopValue, delegate);
}

AnimationTimer::AnimationTimer(double animationTime, double startValue, double stopValue,
                               std::weak_ptr<AnimationTimerDelegate> delegate)
    : delegate_(std::move(delegate)),
      currentValue_(startValue),
      startValue_(startValue),
      stopValue_(stopValue),
      animationTime_(animationTime) {}

AnimationTimer::~AnimationTimer() { stop(); }

void AnimationTimer::start() {
    // Drops a timer that is still running, so two of them cannot step the same animation.
    stop();
    currentValue_ = startValue_;
    startDate_ = base::Clock::current().now();
    // The closure holds lifetime_ weakly: a tick that arrives after this object is destroyed finds
    // it expired and does not touch this.
    timer_ = base::Timer::scheduled(kInterval, true, [this, alive = std::weak_ptr<int>(lifetime_)]() {
        if (alive.lock()) timerFireMethod();
    });
}

void AnimationTimer::stop() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

double AnimationTimer::easedFraction(long curve, float t) {
    switch (curve) {
        case kEaseInOutCosine: return easeInOutCosine(t);
        case kEaseInQuintic: return easeInQuintic(t);
        case kEaseOutQuintic: return easeOutQuintic(t);
        default: return t;
    }
}

void AnimationTimer::timerFireMethod() {
    // A zero duration is over at once.
    const double elapsed = base::Clock::current().now() - startDate_;
    const float t = animationTime_ > 0 ? std::min(static_cast<float>(elapsed / animationTime_), 1.0f) : 1.0f;
    const double eased = easedFraction(animationCurve_, t);
    currentValue_ = startValue_ + (stopValue_ - startValue_) * eased;
    // The delegate may drop this timer while it hears of the step: keep what is needed on the stack.
    auto alive = std::weak_ptr<int>(lifetime_);
    if (auto delegate = delegate_.lock()) delegate->animationTimerDidFireWithValue(*this, currentValue_);
    // eased is a local, so it can be read even if the delegate destroyed this object; alive must
    // be checked before the member call.
    if (eased == 1 && alive.lock()) stop();
}
