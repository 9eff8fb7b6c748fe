// Timer and DisplayLink, both driven by Clock::current() through Queue::afterAt.
#include "platform/base/Timer.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace base {

namespace {

// Also keeps the division by interval_ in tick() away from zero.
constexpr double kMinimumRepeatInterval = 1e-4;

}  // namespace

Timer::Timer(Private, double interval, bool repeats, Queue queue, Callback callback)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      queue_(std::move(queue)),
      callback_(std::move(callback)) {}

// Without a queue argument the callback runs on the main queue.
std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
    return scheduled(interval, repeats, Queue::main(), std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, SimpleCallback callback) {
    return scheduled(interval, repeats, Queue::main(), std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, const Queue& queue,
                                        SimpleCallback callback) {
    // Adapts a callback that takes no argument, so the overload below is the single place where
    // timers are built.
    return scheduled(interval, repeats, queue,
                     Callback([callback = std::move(callback)](Timer&) { callback(); }));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, const Queue& queue,
                                        Callback callback) {
    // std::max with NaN as its first argument returns NaN, so the constructor's clamp would let it
    // through.
    if (std::isnan(interval)) interval = 0;
    auto timer = std::make_shared<Timer>(Private{}, interval, repeats, queue, std::move(callback));
    // scheduleTick() needs mutex_ held; a tick that is due at once on another thread waits here
    // until nextFire_ and pending_ are set.
    std::lock_guard lock(timer->mutex_);
    timer->scheduleTick(Clock::current().now() + timer->interval_);
    return timer;
}

// Caller holds mutex_. The pending tick keeps the timer alive until it runs or is cancelled.
void Timer::scheduleTick(double dueTime) {
    nextFire_ = dueTime;
    pending_ = queue_.afterAt(dueTime, [self = shared_from_this(), dueTime] { self->tick(dueTime); });
}

void Timer::tick(double dueTime) {
    {
        std::lock_guard lock(mutex_);
        // Catches a tick that had already started when invalidate() or a one-shot fire() got the
        // lock first.
        if (!valid_) return;
        if (repeats_) {
            double next = dueTime + interval_;
            double now = Clock::current().now();
            // Skips missed ticks but stays on the grid: with interval 0.5, due 10.0 and now 11.2,
            // floor(2.4) + 1 = 3 gives 11.5.
            if (next <= now) next = dueTime + interval_ * (std::floor((now - dueTime) / interval_) + 1);
            // Scheduled before the callback runs, so a callback that calls invalidate() cancels
            // this next tick too.
            scheduleTick(next);
        } else {
            valid_ = false;
            pending_ = {};
        }
    }
    // Runs without mutex_, which is not recursive: the callback may call invalidate(), fire() or
    // fireTime().
    callback_(*this);
}

void Timer::invalidate() {
    AfterHandle pending;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        pending = std::move(pending_);
        pending_ = {};
    }
    // Cancelled after unlocking, because dropping the tick can release a reference to this timer,
    // whose mutex must not be held if it goes away.
    pending.cancel();
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void Timer::fire() {
    AfterHandle pending;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        // A one-shot timer uses up its single run here, so the pending tick is withdrawn; a
        // repeating one keeps pending_ and nextFire_ untouched.
        if (!repeats_) {
            valid_ = false;
            pending = std::move(pending_);
            pending_ = {};
        }
    }
    pending.cancel();
    callback_(*this);
}

double Timer::fireTime() const {
    std::lock_guard lock(mutex_);
    return nextFire_;
}

// ---------------------------------------------------------------------------------------------------

DisplayLink::DisplayLink(Callback callback) : callback_(std::make_shared<Callback>(std::move(callback))) {
    start();
}

DisplayLink::~DisplayLink() {
    stop();
}

void DisplayLink::setPaused(bool paused) {
    // Ignoring an unchanged state keeps start() from replacing a running timer_ without stopping
    // it.
    if (!valid_ || paused == paused_) return;
    paused_ = paused;
    if (paused) {
        stop();
    } else {
        start();
    }
}

void DisplayLink::invalidate() {
    valid_ = false;
    stop();
}

void DisplayLink::start() {
    // The timer is stopped before this object goes away, and both live on the main thread.
    timer_ = Timer::scheduled(kFrameInterval, true, Queue::main(), [this, callback = callback_](Timer&) {
        // Set before the call, so timestamp() read inside the callback matches its argument. The
        // captured shared pointer keeps the function alive if the callback destroys the link.
        timestamp_ = Clock::current().now();
        (*callback)(timestamp_);  // may destroy this link: touch nothing of it afterwards
    });
}

void DisplayLink::stop() {
    // Resetting the pointer alone would not stop the frames, since the pending tick holds its own
    // reference to the timer.
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace base
