/*
 * Turns clock time into eased progress, blends property values with it, and drives the views that
 * are animating. AnimationTiming::progress maps a time through a curve or spring, and interpolate
 * applies such a progress between two values. Animator holds a stack of open animation blocks and
 * a list of weakly held views; a tick lets those views finish what is due and keeps the ones still
 * animating. AnimationGroup counts endings so that a block's completion runs once.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/ui/View.h"

namespace ui {

// The curve gives x and y as functions of a parameter t, so t is first solved numerically for the
// given x, then y is read at that t. x1 and x2 should lie in 0...1, which keeps x(t) monotonic and
// the bisection valid.
double cubicBezierTiming(double x1, double y1, double x2, double y2, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    auto bezier = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    auto derivative = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
    };
    // Newton's method, starting from t = x. A nearly flat slope stops it, since dividing by it
    // would throw t far away.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        double error = bezier(x1, x2, t) - x;
        double slope = derivative(x1, x2, t);
        if (std::fabs(error) < 1e-7) break;
        if (std::fabs(slope) < 1e-6) break;
        t -= error / slope;
    }
    // Bisection takes over when Newton left the range or stopped short of x; 40 halvings narrow
    // the interval to about 1e-12.
    if (t < 0 || t > 1 || std::fabs(bezier(x1, x2, t) - x) > 1e-5) {
        double lo = 0, hi = 1;
        t = x;
        for (int i = 0; i < 40; ++i) {
            double value = bezier(x1, x2, t);
            if (value < x)
                lo = t;
            else
                hi = t;
            t = (lo + hi) / 2;
        }
    }
    return bezier(y1, y2, t);
}

double curveValue(AnimationCurve curve, double t) {
    switch (curve) {
        case AnimationCurve::EaseInOut:
            return cubicBezierTiming(0.42, 0, 0.58, 1, t);
        case AnimationCurve::EaseIn:
            return cubicBezierTiming(0.42, 0, 1, 1, t);
        case AnimationCurve::EaseOut:
            return cubicBezierTiming(0, 0, 0.58, 1, t);
        case AnimationCurve::Linear:
            return std::clamp(t, 0.0, 1.0);
    }
    return t;
}

double springValue(double dampingRatio, double initialVelocity, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // A damped oscillator from 0 to 1 whose envelope has decayed to 0.1% at t = 1.
    double zeta = std::clamp(dampingRatio, 0.05, 1.0);
    // exp(-zeta * omega) is then 1/1000 whatever the damping: with zeta 0.5, omega is about 13.8.
    double omega = std::log(1000.0) / zeta;
    double v0 = -initialVelocity;  // displacement x = 1 - value starts at 1 with velocity -v
    // Critical damping has its own formula; the general one divides by omegaD, which goes to 0 as
    // zeta nears 1.
    if (zeta >= 0.999) {
        double x = (1 + (omega + v0) * t) * std::exp(-omega * t);
        return 1 - x;
    }
    double omegaD = omega * std::sqrt(1 - zeta * zeta);
    double x = std::exp(-zeta * omega * t) *
               (std::cos(omegaD * t) + (zeta * omega + v0) / omegaD * std::sin(omegaD * t));
    return 1 - x;
}

double AnimationTiming::end() const {
    if (repeat) return std::numeric_limits<double>::infinity();
    return begin + duration * (autoreverse ? 2 : 1);
}

double AnimationTiming::progress(double time) const {
    if (time < begin) return 0;
    if (time >= end()) return 1;
    // A repeating animation has no end, so a zero duration gets past the check above and must stop
    // before the division.
    if (duration <= 0) return 1;
    double elapsed = (time - begin) / duration;
    double t;
    if (autoreverse) {
        // One cycle is out and back: with begin 10 and duration 2, time 13 gives elapsed 1.5 and t
        // = 0.5 on the return.
        double cycle = std::fmod(elapsed, 2.0);
        t = cycle <= 1 ? cycle : 2 - cycle;
    } else {
        t = repeat ? std::fmod(elapsed, 1.0) : elapsed;
    }
    return spring ? springValue(dampingRatio, initialVelocity, t) : curveValue(curve, t);
}

AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double t) {
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    // Values of different types cannot be blended, so the target is taken at once. Past this check
    // std::get on `to` cannot throw.
    if (from.index() != to.index()) return to;
    if (auto* a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to));
    if (auto* a = std::get_if<base::Point>(&from)) {
        auto b = std::get<base::Point>(to);
        return base::Point{mix(a->x, b.x), mix(a->y, b.y)};
    }
    if (auto* a = std::get_if<base::Rect>(&from)) {
        auto b = std::get<base::Rect>(to);
        return base::Rect(mix(a->origin.x, b.origin.x), mix(a->origin.y, b.origin.y),
                          mix(a->size.width, b.size.width), mix(a->size.height, b.size.height));
    }
    if (auto* a = std::get_if<base::AffineTransform>(&from)) {
        auto b = std::get<base::AffineTransform>(to);
        return base::AffineTransform{mix(a->a, b.a), mix(a->b, b.b),   mix(a->c, b.c),
                                     mix(a->d, b.d), mix(a->tx, b.tx), mix(a->ty, b.ty)};
    }
    return Color::interpolate(std::get<Color>(from), std::get<Color>(to), t);
}

void AnimationGroup::animationEnded(bool wasFinished) {
    if (!wasFinished) finished = false;
    // pending has to count the whole group before the first ending, or the completion runs early.
    if (--pending > 0 || completed) return;
    completed = true;
    if (completion) {
        // Moved out first, so the group no longer holds the callback while it runs.
        auto call = std::move(completion);
        completion = nullptr;
        call(finished);
    }
}

Animator& Animator::shared() {
    // Never destroyed: objects destroyed at exit (a library draining its queue) may still run a tick.
    static Animator* animator = new Animator;
    return *animator;
}

// The pointer goes into blocks_, so a push or pop can leave it dangling.
Animator::BlockParameters* Animator::currentBlock() {
    return blocks_.empty() ? nullptr : &blocks_.back();
}

void Animator::pushBlock(BlockParameters parameters) {
    blocks_.push_back(std::move(parameters));
}

Animator::BlockParameters Animator::popBlock() {
    BlockParameters block = std::move(blocks_.back());
    blocks_.pop_back();
    return block;
}

void Animator::registerView(const std::shared_ptr<View>& view) {
    for (auto& existing : views_)
        if (existing.lock() == view) return;
    views_.push_back(view);
}

bool Animator::hasRunningAnimations() const {
    for (const auto& weak : views_)
        if (auto view = weak.lock(); view && view->hasAnimations()) return true;
    return false;
}

bool Animator::tick() {
    double now = base::Clock::current().now();
    // Completions may start new animations: work on a copy and merge.
    std::vector<std::weak_ptr<View>> views;
    views.swap(views_);
    std::vector<std::weak_ptr<View>> remaining;
    for (auto& weak : views) {
        auto view = weak.lock();
        if (!view) continue;
        if (view->finishDueAnimations(now)) remaining.push_back(view);
    }
    for (auto& weak : views_) remaining.push_back(weak);
    views_.clear();
    // Registering again drops duplicates, and the second hasAnimations check drops views whose
    // animations went away during a later view's completions.
    for (auto& weak : remaining) {
        auto view = weak.lock();
        if (view && view->hasAnimations()) registerView(view);
    }
    return !views_.empty();
}

double Animator::presentationTime() const {
    return frameInstant_ ? *frameInstant_ : base::Clock::current().now();
}

// A nested instance leaves the instant alone, so its destructor cannot end the outer frame's
// instant early.
Animator::FrameInstant::FrameInstant() : outermost_(!Animator::shared().frameInstant_) {
    if (outermost_) Animator::shared().frameInstant_ = base::Clock::current().now();
}

Animator::FrameInstant::~FrameInstant() {
    if (outermost_) Animator::shared().frameInstant_.reset();
}

void Animator::scheduleTickAt(double clockTime) {
    double delay = std::max(0.0, clockTime - base::Clock::current().now());
    base::Queue::main().after(delay, [] { Animator::shared().tick(); });
}

}  // namespace ui
