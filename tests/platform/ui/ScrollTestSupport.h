// Drags with timing, for the scrolling containers' tests.
#pragma once

#include "UiTestSupport.h"

namespace uitest {

// A one-finger drag with `steps` moves `dt` seconds apart on the fake clock: small steps make a
// flick, long ones a slow drag.
inline void timedDrag(ui::Window& window, base::FakeClock& clock, base::Point from, base::Point to, int steps,
                      double dt) {
    int finger = window.touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        clock.advance(dt);
        double t = static_cast<double>(i) / steps;
        window.touchMove(finger, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    window.touchUp(finger);
}

}  // namespace uitest
