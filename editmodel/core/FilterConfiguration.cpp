/*
 * Keeps the parameters of one filter in two forms: a map that finds them by name, and a name list
 * that remembers the order in which they were given. An index is first turned into a name through
 * the list and then looked up in the map, so a change has to keep both in step. Resetting, default
 * checks, settings and the description walk the map and so run in name order.
 */
#include "editmodel/core/FilterConfiguration.h"

#include <algorithm>

FilterConfigurationPtr FilterConfiguration::filterConfigurationWithName(
    std::string name, std::vector<ParameterConfigurationPtr> parameterConfigurations) {
    return std::make_shared<FilterConfiguration>(std::move(name), std::move(parameterConfigurations));
}

FilterConfiguration::FilterConfiguration(std::string name,
                                         std::vector<ParameterConfigurationPtr> parameterConfigurations)
    : name_(std::move(name)) {
    setFilterParameterConfigurations(parameterConfigurations);
}

void FilterConfiguration::setFilterParameterConfigurations(
    const std::vector<ParameterConfigurationPtr>& parameterConfigurations) {
    parameterConfigurations_.clear();
    parameterNames_.clear();
    for (const auto& parameter : parameterConfigurations) {
        // Null entries are kept out of the map here and in setParameterConfiguration, which is why
        // the loops below call through each pointer unchecked.
        if (!parameter) continue;
        parameterConfigurations_[parameter->name()] = parameter;
        parameterNames_.push_back(parameter->name());
    }
}

ParameterConfigurationPtr FilterConfiguration::parameterConfigurationAtIndex(std::uint64_t index) const {
    // The index is unsigned, so one comparison is enough. A kNotFound passed on from
    // indexOfParameterNamed also ends here and gives null.
    if (index >= parameterNames_.size()) return nullptr;
    return parameterConfigurationNamed(parameterNames_[std::size_t(index)]);
}

ParameterConfigurationPtr FilterConfiguration::parameterConfigurationNamed(std::string_view name) const {
    auto found = parameterConfigurations_.find(name);
    return found == parameterConfigurations_.end() ? nullptr : found->second;
}

std::int64_t FilterConfiguration::indexOfParameterNamed(std::string_view name) const {
    auto found = std::find(parameterNames_.begin(), parameterNames_.end(), name);
    return found == parameterNames_.end() ? kNotFound : std::int64_t(found - parameterNames_.begin());
}

void FilterConfiguration::setParameterConfiguration(const ParameterConfigurationPtr& parameter) {
    if (!parameter) return;
    parameterConfigurations_[parameter->name()] = parameter;
    // A replacement keeps the position of the parameter it replaces; a new name goes to the end.
    if (indexOfParameterNamed(parameter->name()) == kNotFound) parameterNames_.push_back(parameter->name());
}

bool FilterConfiguration::isDefault() const {
    // A filter without parameters counts as default, because all_of is true for an empty range.
    return std::all_of(parameterConfigurations_.begin(), parameterConfigurations_.end(),
                       [](const auto& entry) { return entry.second->isDefault(); });
}

void FilterConfiguration::resetToDefaults() {
    for (const auto& [name, parameter] : parameterConfigurations_) parameter->resetToDefaults();
}

base::Dictionary FilterConfiguration::settings() const {
    base::Dictionary settings;
    for (const auto& [name, parameter] : parameterConfigurations_)
        if (base::Value setting = parameter->parameterSettingFilteredNonDefaults(false); !setting.isNull())
            settings.insert_or_assign(name, std::move(setting));
    return settings;
}

std::string FilterConfiguration::description() const {
    std::string text = name_ + " = {";
    bool first = true;
    // Two parameters give "name = { a; b }", none gives "name = { }".
    for (const auto& [name, parameter] : parameterConfigurations_) {
        text += first ? " " : "; ";
        text += parameter->description();
        first = false;
    }
    return text + " }";
}
