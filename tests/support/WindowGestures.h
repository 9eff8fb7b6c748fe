// Gestures on the controls a window shows, made as a finger makes them: a tap on a control where it is
// drawn, a tap on a strip's item and a drag of a slider's thumb (the platform's slider or the tools').
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "support/ShownControls.h"
#include "tools/ui/ZOVSlider.h"

namespace testsupport {

// Taps the middle of the control where the window shows it; fails when the control is not on screen or
// another view would take the tap. A window on screen shows its frame of the moment first: the user taps
// what the display shows.
inline ::testing::AssertionResult tapWhereDrawn(ui::Window& window,
                                                const std::shared_ptr<ui::View>& control) {
    if (!control || !control->window())
        return ::testing::AssertionFailure() << "the control is not on screen";
    if (window.hostWidget()) ui::displayNow(window);
    window.layoutIfNeeded();
    const base::Point at = control->convertPointToView(control->bounds().center(), nullptr);
    if (!tapReaches(window, control, at)) return ::testing::AssertionFailure() << "the control is covered";
    window.tap(at);
    return ::testing::AssertionSuccess();
}

// Scrolls the strip's item into view and taps the middle of its cell; false when the item has no cell.
inline bool tapStripItem(ui::Window& window, ui::CollectionView& strip, int item) {
    strip.scrollToItemAtIndexPath({0, item}, ui::CollectionViewScrollPosition::CenteredHorizontally, false);
    strip.layoutIfNeeded();
    auto cell = strip.cellForItemAtIndexPath({0, item});
    if (!cell) return false;
    window.tap(cell->convertPointToView(cell->bounds().center(), nullptr));
    return true;
}

// Drags the slider's thumb from where it stands to the place of `value`.
inline void dragSlider(ui::Window& window, const ui::Slider& slider, double value) {
    const auto thumbAt = [&](double at) {
        const base::Rect thumb =
            slider.thumbRectForBounds(slider.bounds(), slider.trackRectForBounds(slider.bounds()), at);
        return slider.convertPointToView(thumb.center(), &window);
    };
    window.drag(thumbAt(slider.value()), thumbAt(value), 6);
}

inline void dragSlider(ui::Window& window, const ZOVSlider& slider, double value) {
    const base::Point from =
        slider.convertPointToView({slider.xForValue(slider.value()), slider.bounds().midY()}, &window);
    const base::Point to = slider.convertPointToView({slider.xForValue(value), slider.bounds().midY()}, &window);
    window.drag(from, to, 6);
}

}  // namespace testsupport
