// Gestures on the controls a window shows, made as a finger makes them: a tap on a strip's item and a
// drag of a slider's thumb.
#pragma once

#include "platform/ui/CollectionView.h"
#include "platform/ui/Window.h"
#include "tools/ui/ZOVSlider.h"

namespace testsupport {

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
inline void dragSlider(ui::Window& window, const ZOVSlider& slider, double value) {
    const base::Point from =
        slider.convertPointToView({slider.xForValue(slider.value()), slider.bounds().midY()}, &window);
    const base::Point to = slider.convertPointToView({slider.xForValue(value), slider.bounds().midY()}, &window);
    window.drag(from, to, 6);
}

}  // namespace testsupport
