// A double click as a desktop user makes it with the mouse: a press, its release, and a second press and
// release at the same point, the presses `interval` apart on the test's clock, which `advance` moves (and
// with it what falls due between: the first click's action and what that starts); and the same double
// click timed by the toolkit's event times, its second click handled only after the main thread was held.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Clock.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "support/ShownControls.h"

namespace testsupport {

constexpr double kDoubleClickInterval =
    0.11;                            // a quick hand's two presses, well within the double-click time
constexpr double kClickHold = 0.04;  // how long each press is held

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

// A double click made by `click` (doubleClickAt or heldDoubleClickAt) at the middle of `view` (or at
// `point`, in its coordinates) where the window shows it, the clock moved by `step` in steps of 10 ms;
// fails, pressing nothing, when a click there would not reach the view.
using DoubleClick = void (*)(ui::Window&, base::Point, const std::function<void(double)>&);
inline ::testing::AssertionResult doubleClickWhereDrawnBy(DoubleClick click, ui::Window& window,
                                                          const std::shared_ptr<ui::View>& view,
                                                          const std::function<void(double)>& step,
                                                          std::optional<base::Point> point) {
    if (!view || !view->window()) return ::testing::AssertionFailure() << "not on screen";
    window.layoutIfNeeded();
    const base::Point at = view->convertPointToView(point.value_or(view->bounds().center()), nullptr);
    if (!tapReaches(window, view, at))
        return ::testing::AssertionFailure() << "a click at its middle misses " << describeControl(*view);
    click(window, at, [&](double seconds) { inSteps(seconds, step); });
    return ::testing::AssertionSuccess();
}

// A double click (doubleClickAt) where the window shows `view`.
inline ::testing::AssertionResult doubleClickWhereDrawn(ui::Window& window,
                                                        const std::shared_ptr<ui::View>& view,
                                                        const std::function<void(double)>& step,
                                                        std::optional<base::Point> point = std::nullopt) {
    return doubleClickWhereDrawnBy(
        [](ui::Window& shown, base::Point at, const std::function<void(double)>& advance) {
            doubleClickAt(shown, at, advance);
        },
        window, view, step, point);
}

// A double click made at a quick hand's pace by the toolkit's event times (`interval` between its presses)
// whose second click is handled only after the main thread was held `held` seconds by what the first
// began: `advance` moves the test's clock by what it is given, running what falls due. The window times
// the clicks by when the user made them, as it does those of the desktop.
inline void heldDoubleClickAt(ui::Window& window, base::Point at, const std::function<void(double)>& advance,
                              double held = 1.0, double interval = kDoubleClickInterval) {
    static std::uint64_t madeAt = 1'000'000;  // the toolkit's clock, in milliseconds
    madeAt += 60'000;
    const auto made = [&](double after, const std::function<void()>& input) {
        window.setToolkitInputTime(madeAt + static_cast<std::uint64_t>(std::llround(after * 1000)));
        input();
        window.setToolkitInputTime(0);
    };
    made(0, [&] { window.mousePressed(at); });
    advance(kClickHold);
    made(kClickHold, [&] { window.mouseReleased(at); });
    advance(held);
    // The second click waited in the queue: its press and release are handled one after the other.
    made(interval, [&] { window.mousePressed(at); });
    made(interval + kClickHold, [&] { window.mouseReleased(at); });
}

// The toolkit's input clock for a test, in milliseconds, moving with the test's clock: a window given it
// (Window::setToolkitClock) reads the clicks stamped by it as the desktop's.
struct ToolkitClock {
    double start = base::Clock::current().now();
    std::uint64_t operator()() const {
        return 5'000'000 +
               static_cast<std::uint64_t>(std::llround((base::Clock::current().now() - start) * 1000));
    }
};

// A click the user made at `madeAt` on the toolkit's clock (its press, and its release a quick hand's hold
// later), handled only now.
inline void clickMadeAt(ui::Window& window, base::Point at, std::uint64_t madeAt) {
    window.setToolkitInputTime(madeAt);
    window.mousePressed(at);
    window.setToolkitInputTime(madeAt + static_cast<std::uint64_t>(std::llround(kClickHold * 1000)));
    window.mouseReleased(at);
    window.setToolkitInputTime(0);
}

// A held double click (heldDoubleClickAt) where the window shows `view`.
inline ::testing::AssertionResult heldDoubleClickWhereDrawn(ui::Window& window,
                                                            const std::shared_ptr<ui::View>& view,
                                                            const std::function<void(double)>& step,
                                                            std::optional<base::Point> point = std::nullopt) {
    return doubleClickWhereDrawnBy(
        [](ui::Window& shown, base::Point at, const std::function<void(double)>& advance) {
            heldDoubleClickAt(shown, at, advance);
        },
        window, view, step, point);
}

}  // namespace testsupport
