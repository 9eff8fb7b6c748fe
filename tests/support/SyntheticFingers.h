// The fingers the window makes up for desktop input that has none: the wheel (up and down), Ctrl with
// the wheel (a turn) and a touchpad pinch, each made at a point of the window as the desktop makes it and
// let go (the wheel's fingers lift after its pause, the touchpad's at the gesture's end).
#pragma once

#include <functional>

#include "platform/ui/Window.h"

namespace testsupport {

enum class SyntheticFingers { WheelUp, WheelDown, CtrlWheel, TouchpadPinch };

struct SyntheticFingersCase {
    const char* name;
    SyntheticFingers kind;
};

inline constexpr SyntheticFingersCase kSyntheticFingers[] = {
    {"the wheel up", SyntheticFingers::WheelUp},
    {"the wheel down", SyntheticFingers::WheelDown},
    {"Ctrl and the wheel", SyntheticFingers::CtrlWheel},
    {"a touchpad pinch", SyntheticFingers::TouchpadPinch},
};

// Makes the gesture at `at` (window points); `advance` moves the test's clock (running what falls due)
// past the wheel's pause, so that every finger has lifted when it returns.
inline void makeSyntheticFingers(ui::Window& window, base::Point at, SyntheticFingers kind,
                                 const std::function<void(double)>& advance) {
    constexpr double kNotchApart = 0.05;
    constexpr double kPastThePause = 0.5;
    for (int notch = 0; notch < 3; ++notch) {
        switch (kind) {
            case SyntheticFingers::WheelUp:
                window.wheel(at, 1, false);
                break;
            case SyntheticFingers::WheelDown:
                window.wheel(at, -1, false);
                break;
            case SyntheticFingers::CtrlWheel:
                window.wheel(at, 1, true);
                break;
            case SyntheticFingers::TouchpadPinch:
                window.pinchGesture(at, notch == 1 ? 0.8 : 1.15, false);
                break;
        }
        advance(kNotchApart);
    }
    if (kind == SyntheticFingers::TouchpadPinch) window.endSyntheticGesture();
    advance(kPastThePause);
}

}  // namespace testsupport
