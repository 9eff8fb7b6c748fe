/*
 * Builds the attribute records that filters declare for their inputs and reads a filter's number
 * input as a float.
 */
#include "engine/core/EngineFilter.h"

namespace EngineFilter {

imaging::InputAttributes attribute(const std::string& name, const std::string& displayName, Range range,
                                   imaging::Parameter defaultValue, imaging::Parameter identity,
                                   imaging::AttributeType type) {
    imaging::InputAttributes attributes;
    attributes.name = name;
    attributes.type = type;
    attributes.displayName = displayName;
    // The parameters arrive by value, so they can be moved into the record.
    attributes.defaultValue = std::move(defaultValue);
    attributes.minimum = range.minimum;
    attributes.maximum = range.maximum;
    attributes.sliderMinimum = range.sliderMinimum;
    attributes.sliderMaximum = range.sliderMaximum;
    attributes.identity = std::move(identity);
    return attributes;
}

std::optional<float> optionalFloat(const imaging::Filter& filter, const std::string& key) {
    const imaging::Parameter value = filter.valueForKey(key);
    // A value of another type is treated like one that is not set, so callers can't tell the two
    // apart.
    if (!value.isNumber()) return std::nullopt;
    return static_cast<float>(value.toDouble());
}

}  // namespace EngineFilter
