// A double click as a desktop user makes it with the mouse: a press, its release, and a second press and
// release at the same point, the presses `interval` apart on the test's clock, which `advance` moves (and
// with it what falls due between: the first click's action and what that starts).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "support/ShownControls.h"

namespace testsupport {

constexpr double kDoubleClickInterval = 0.11;  // a quick hand's two presses, well within the double-click time
constexpr double kClickHold = 0.04;            // how long each press is held

inline void doubleClickAt(ui::Window& window, base::Point at, const std::function<void(double)>& advance,
                          double interval = kDoubleClickInterval) {
    window.mousePressed(at);
    advance(kClickHold);
    window.mouseReleased(at);
    advance(interval - kClickHold);
    window.mousePressed(at);
    advance(kClickHold);
    window.mouseReleased(at);
}

// The middle of a view where the window shows it, in window coordinates.
inline base::Point middleOf(const std::shared_ptr<ui::View>& view) {
    return view->convertPointToView(view->bounds().center(), nullptr);
}

// Runs `step` (which moves the test's clock by what it is given and runs what falls due on the main queue)
// through `seconds` in steps of 10 ms, so that what a click starts unfolds as it does at a hand's pace.
inline void inSteps(double seconds, const std::function<void(double)>& step) {
    constexpr double kStep = 0.01;
    for (double gone = 0; gone < seconds - 1e-9; gone += kStep) step(kStep);
}

// A double click at the middle of `view` (or at `point`, in its coordinates) where the window shows it,
// the clock moved by `step` in steps of 10 ms; fails, pressing nothing, when a click there would not reach
// the view.
inline ::testing::AssertionResult doubleClickWhereDrawn(ui::Window& window, const std::shared_ptr<ui::View>& view,
                                                        const std::function<void(double)>& step,
                                                        std::optional<base::Point> point = std::nullopt) {
    if (!view || !view->window()) return ::testing::AssertionFailure() << "not on screen";
    window.layoutIfNeeded();
    const base::Point at = view->convertPointToView(point.value_or(view->bounds().center()), nullptr);
    if (!tapReaches(window, view, at))
        return ::testing::AssertionFailure() << "a click at its middle misses " << describeControl(*view);
    doubleClickAt(window, at, [&](double seconds) { inSteps(seconds, step); });
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
