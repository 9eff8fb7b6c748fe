/*
 * Walks stored settings alongside the edit document's own filter and parameter tables and returns
 * the first mismatch as text. Control goes from steps to filters to parameters, and through
 * parameter groups by recursion, while a dotted path grows to name the failing place. Only entries
 * that are present are checked, so a left-out filter or parameter is no problem, and empty
 * settings pass.
 */
#include "editor/core/EditSettingsCheck.h"

#include <cmath>

#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ZOVImageAdjustments.h"

namespace EditSettingsCheck {
namespace {

std::optional<std::string> problemWithNumbers(const base::Value& value, const std::string& path) {
    if (value.isReal() && !std::isfinite(value.toDouble()))
        return "the value of " + path + " is not a finite number";
    // Arrays are searched at any depth, but the message names only the parameter, not the element.
    if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array) {
            if (auto problem = problemWithNumbers(element, path)) return problem;
        }
    }
    return std::nullopt;
}

std::optional<std::string> problemWithParameterSetting(const ParameterConfiguration& parameter,
                                                       const base::Value& setting, const std::string& path) {
    if (parameter.isGroup()) {
        const base::Dictionary* entries = setting.dictionaryValue();
        if (!entries) return path + " holds no dictionary";
        for (const auto& [name, subsetting] : *entries) {
            auto subparameter = parameter.subparameterWithName(name);
            // For a group, the path grows with each level, as in filter.group.name.
            if (!subparameter) return "unknown parameter " + path + "." + name;
            if (auto problem = problemWithParameterSetting(*subparameter, subsetting, path + "." + name))
                return problem;
        }
        return std::nullopt;
    }
    // Comes before the conversion so that an infinite or NaN value is reported as such and not as
    // a wrong kind.
    if (auto problem = problemWithNumbers(setting, path)) return problem;
    // The parameter's own conversion decides whether the value is of its kind (tried on a copy).
    if (!parameter.copy()->setFromPropertyValue(setting))
        return "the value of " + path + " is of another kind";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> problemWithSettings(const base::Dictionary& settings) {
    // Built once, on the first call, and used only for lookup. It must stay unchanged, as later
    // checks share it, which is why values are tried on copies.
    static const FilterConfigurationSet document;
    const auto& filters = document.filterConfigurations();
    for (const auto& [filterName, filterSetting] : settings) {
        auto filter = filters.find(filterName);
        if (filter == filters.end()) return "unknown filter " + filterName;
        const base::Dictionary* parameters = filterSetting.dictionaryValue();
        if (!parameters) return "filter " + filterName + " holds no dictionary";
        const auto& known = filter->second->parameterConfigurations();
        for (const auto& [name, setting] : *parameters) {
            auto parameter = known.find(name);
            if (parameter == known.end()) return "unknown parameter " + filterName + "." + name;
            if (auto problem =
                    problemWithParameterSetting(*parameter->second, setting, filterName + "." + name))
                return problem;
        }
    }
    return std::nullopt;
}

std::optional<std::string> problemWithAdjustments(const ZOVImageAdjustments& adjustments) {
    for (std::size_t index = 0; index < adjustments.count(); ++index) {
        // Steps are numbered from 1 in the message, so a problem at index 0 reads "step 1: ...".
        // The check stops there and later steps are not looked at.
        if (auto problem = problemWithSettings(adjustments.filterSettingsAtIndex(index).dictionary()))
            return "step " + std::to_string(index + 1) + ": " + *problem;
    }
    return std::nullopt;
}

}  // namespace EditSettingsCheck
