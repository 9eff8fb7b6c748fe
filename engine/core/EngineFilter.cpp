#include "engine/core/EngineFilter.h"

#include <map>

namespace EngineFilter {

imaging::InputAttributes attribute(const std::string& name, const std::string& displayName, Range range,
                                   imaging::Parameter defaultValue, imaging::Parameter identity,
                                   imaging::AttributeType type) {
    imaging::InputAttributes attributes;
    attributes.name = name;
    attributes.type = type;
    attributes.displayName = displayName;
    attributes.defaultValue = std::move(defaultValue);
    attributes.minimum = range.minimum;
    attributes.maximum = range.maximum;
    attributes.sliderMinimum = range.sliderMinimum;
    attributes.sliderMaximum = range.sliderMaximum;
    attributes.identity = std::move(identity);
    return attributes;
}

namespace {

// The thread's dictionary of render contexts; only its own thread touches it.
std::map<std::string, std::shared_ptr<imaging::Context>>& threadDictionary() {
    thread_local std::map<std::string, std::shared_ptr<imaging::Context>> dictionary;
    return dictionary;
}

}  // namespace

std::string threadContextKey(const std::string& className) {
    return "com.Korvella." + className + ".ciContext";
}

void setThreadContext(const std::string& className, std::shared_ptr<imaging::Context> context) {
    if (context)
        threadDictionary()[threadContextKey(className)] = std::move(context);
    else
        threadDictionary().erase(threadContextKey(className));
}

std::shared_ptr<imaging::Context> threadContext(const std::string& className) {
    auto found = threadDictionary().find(threadContextKey(className));
    return found == threadDictionary().end() ? nullptr : found->second;
}

std::optional<float> optionalFloat(const imaging::Filter& filter, const std::string& key) {
    const imaging::Parameter value = filter.valueForKey(key);
    if (!value.isNumber()) return std::nullopt;
    return static_cast<float>(value.toDouble());
}

}  // namespace EngineFilter
