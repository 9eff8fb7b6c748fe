// AnimationTimer: moves a number from a start value to a stop value over a given time along an easing
// curve, reporting each 1/60 s step to its delegate on the main queue.
#pragma once

#include <any>
#include <memory>

namespace base {
class Timer;
}

class AnimationTimer;

class AnimationTimerDelegate {
public:
    virtual ~AnimationTimerDelegate() = default;
    virtual void animationTimerDidFireWithValue(AnimationTimer& timer, double value) = 0;
};

class AnimationTimer {
public:
    // Easing of `animationCurve`; any other value is linear.
    static constexpr long kEaseInOutCosine = 0;
    static constexpr long kEaseInQuintic = 1;
    static constexpr long kEaseOutQuintic = 2;

    // A stopped timer with curve 0 whose current value is the start value.
    static std::unique_ptr<AnimationTimer> animationTimerWithAnimationTime(
        double animationTime, double startValue, double stopValue,
        const std::weak_ptr<AnimationTimerDelegate>& delegate);
    AnimationTimer(double animationTime, double startValue, double stopValue,
                   std::weak_ptr<AnimationTimerDelegate> delegate);
    ~AnimationTimer();
    AnimationTimer(const AnimationTimer&) = delete;
    AnimationTimer& operator=(const AnimationTimer&) = delete;

    // Restarts from the start value; the first step comes one interval later.
    void start();
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

    double currentValue() const { return currentValue_; }
    double startValue() const { return startValue_; }
    void setStartValue(double value) { startValue_ = value; }
    double stopValue() const { return stopValue_; }
    void setStopValue(double value) { stopValue_ = value; }
    double animationTime() const { return animationTime_; }
    void setAnimationTime(double seconds) { animationTime_ = seconds; }
    long animationCurve() const { return animationCurve_; }
    void setAnimationCurve(long curve) { animationCurve_ = curve; }
    const std::any& info() const { return info_; }
    void setInfo(std::any info) { info_ = std::move(info); }
    double startDate() const { return startDate_; }
    std::shared_ptr<AnimationTimerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AnimationTimerDelegate> delegate) { delegate_ = std::move(delegate); }

    // One step: the eased value for the time elapsed, reported to the delegate; the last step stops the timer.
    void timerFireMethod();
    // The eased fraction of `t` (0..1) for `curve`.
    static double easedFraction(long curve, float t);

    // The platform timer's interval, a single-precision sixtieth of a second.
    static constexpr double kInterval = static_cast<double>(1.0f / 60.0f);

private:
    std::shared_ptr<base::Timer> timer_;
    std::weak_ptr<AnimationTimerDelegate> delegate_;
    double currentValue_ = 0;
    double startValue_ = 0, stopValue_ = 0;
    double animationTime_ = 0;
    std::any info_;
    long animationCurve_ = kEaseInOutCosine;
    double startDate_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
