// Whether a window shows what it should after a change: its frame as the compositor drew it (in part,
// keeping the rest of the frames before) against a fresh draw of the same views; and a clock under
// which frames take time, as on a busy machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Window.h"

namespace testsupport {

// While a BusyClock is in scope every read of the clock is a step later than the one before (on top of
// the clock it stands in for, which keeps its timers): a frame drawn meanwhile takes long enough for
// its animations to move on between the first view it reads and the last.
class BusyClock final : public base::Clock {
public:
    explicit BusyClock(double stepPerRead = 0.001) : under_(base::Clock::current()), step_(stepPerRead) {
        base::Clock::setCurrent(this);
    }
    ~BusyClock() override { base::Clock::setCurrent(&under_); }
    BusyClock(const BusyClock&) = delete;
    BusyClock& operator=(const BusyClock&) = delete;

    double now() const override {
        drift_ += step_;
        return under_.now() + drift_;
    }
    base::Date wallTime() const override { return under_.wallTime(); }
    void scheduleAt(double dueTime, const base::Queue& queue, std::function<void()> block) override {
        under_.scheduleAt(dueTime - drift_, queue, std::move(block));
    }

private:
    base::Clock& under_;
    double step_;
    mutable double drift_ = 0;
};

// Frames of the window while `clock` moves on `seconds`, one every `interval`, each drawn under a
// BusyClock of `stepPerRead` (animations move on while it draws).
inline void drawFramesWhileBusy(ui::Window& window, base::FakeClock& clock, double seconds,
                                double interval = 0.05, double stepPerRead = 0.001) {
    for (double passed = 0; passed < seconds; passed += interval) {
        clock.advance(interval);
        base::RunLoop::drain();
        window.layoutIfNeeded();
        BusyClock busy(stepPerRead);
        window.render();
    }
}

// The window's frame as drawn now (only where something changed since the last one) against the same
// views drawn whole (another window drawn in between leaves the compositor nothing to keep); the
// failure counts the pixels that differ.
inline ::testing::AssertionResult shownMatchesAFreshDraw(ui::Window& window) {
    const QImage shown = window.render().qimage();
    ui::Window other(base::Rect(0, 0, 40, 40));
    other.render();
    const QImage fresh = window.render().qimage();
    if (shown.size() != fresh.size()) return ::testing::AssertionFailure() << "the frames differ in size";
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != fresh.pixel(x, y)) ++differing;
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " pixels of the window differ from a fresh draw (stale paint)";
}

}  // namespace testsupport
