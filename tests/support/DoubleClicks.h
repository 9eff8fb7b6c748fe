// A double click as a desktop user makes it with the mouse: a press, its release, and a second press and
// release at the same point, the presses `interval` apart on the test's clock, which `advance` moves (and
// with it what falls due between: the first click's action and what that starts).
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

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

}  // namespace testsupport
