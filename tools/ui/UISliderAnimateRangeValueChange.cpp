/*
 * Changes a slider's range and value together, by way of a temporary 0..1 scale when animated. Old
 * and new places are both expressed as fractions, so the thumb can glide between two ranges that
 * have nothing in common.
 */
#include "tools/ui/UISliderAnimateRangeValueChange.h"

#include "platform/base/Queue.h"
#include "platform/ui/Slider.h"

namespace UISliderAnimateRangeValueChange {

double normalizedPosition(double value, double minimumValue, double maximumValue) {
    const double range = maximumValue - minimumValue;
    if (range == 0) return 0;
    return (value - minimumValue) / range;
}

void setValue(const std::shared_ptr<ui::Slider>& slider, double value, double minimumValue, double maximumValue,
              bool animated) {
    if (!slider) return;
    if (!animated) {
        slider->setMinimumValue(float(minimumValue));
        slider->setMaximumValue(float(maximumValue));
        slider->setValue(float(value));
        return;
    }
    // Must be read before the range is replaced below.
    const double from = normalizedPosition(slider->value(), slider->minimumValue(), slider->maximumValue());
    slider->setMinimumValue(0);
    slider->setMaximumValue(1);
    slider->setValue(float(from));
    // A thumb at 20 in 0..100 starts at 0.2; a new value of 0.5 in -1..1 takes it to 0.75. An
    // empty new range leaves it in place, avoiding a division by zero.
    if (minimumValue != maximumValue) slider->setValue(float((value - minimumValue) / (maximumValue - minimumValue)), true);
    // Held weakly so that the pending block does not keep a discarded slider alive.
    std::weak_ptr<ui::Slider> weak = slider;
    base::Queue::main().after(kDuration, [weak, value, minimumValue, maximumValue]() {
        auto strong = weak.lock();
        if (!strong) return;
        strong->setMinimumValue(float(minimumValue));
        strong->setMaximumValue(float(maximumValue));
        strong->setValue(float(value));
    });
}

}  // namespace UISliderAnimateRangeValueChange
