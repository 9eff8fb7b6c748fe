// Changing a slider's value, minimum and maximum together so that the thumb glides from its old place
// to its new one instead of jumping when the range changes.
#pragma once

#include <memory>

namespace ui {
class Slider;
}

namespace UISliderAnimateRangeValueChange {

// The glide's duration.
inline constexpr double kDuration = 0.25;

// Not animated: minimum, maximum, then value. Animated: the slider moves to a 0..1 scale keeping the
// thumb where it is, glides to the new place over kDuration, and then takes the new range and value.
// A degenerate old range (minimum equal to maximum) counts as the thumb at the start.
void setValue(const std::shared_ptr<ui::Slider>& slider, double value, double minimumValue, double maximumValue,
              bool animated);

// Where `value` stands in minimum..maximum on a 0..1 scale; 0 for an empty range.
double normalizedPosition(double value, double minimumValue, double maximumValue);

}  // namespace UISliderAnimateRangeValueChange
