// What the engine's image filters share: declared-attribute records and number inputs read as floats.
// (The render context each thread hands a filter lives in PerThreadRenderContext.h.)
#pragma once

#include <optional>
#include <string>

#include "platform/imaging/Filter.h"

namespace EngineFilter {

struct Range {
    std::optional<double> minimum, maximum, sliderMinimum, sliderMaximum;
};

imaging::InputAttributes attribute(const std::string& name, const std::string& displayName, Range range,
                                   imaging::Parameter defaultValue, imaging::Parameter identity,
                                   imaging::AttributeType type = imaging::AttributeType::Scalar);

// A number input as a float, or none when it is not set.
std::optional<float> optionalFloat(const imaging::Filter& filter, const std::string& key);

}  // namespace EngineFilter
