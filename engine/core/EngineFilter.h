// What the engine's image filters share: declared-attribute records and the render context each
// thread hands a filter (kept per thread under "com.Korvella.<class>.ciContext").
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"

namespace EngineFilter {

struct Range {
    std::optional<double> minimum, maximum, sliderMinimum, sliderMaximum;
};

imaging::InputAttributes attribute(const std::string& name, const std::string& displayName, Range range,
                                   imaging::Parameter defaultValue, imaging::Parameter identity,
                                   imaging::AttributeType type = imaging::AttributeType::Scalar);

// The calling thread's render context of the filter class; setting null removes the entry.
void setThreadContext(const std::string& className, std::shared_ptr<imaging::Context> context);
std::shared_ptr<imaging::Context> threadContext(const std::string& className);
// "com.Korvella.<class>.ciContext"
std::string threadContextKey(const std::string& className);

// A number input as a float, or none when it is not set.
std::optional<float> optionalFloat(const imaging::Filter& filter, const std::string& key);

}  // namespace EngineFilter
