// FilterConfiguration: one named filter of the edit document with its parameters in a fixed order.
#pragma once

#include "editmodel/core/ConfigurationProtocol.h"
#include "editmodel/core/ParameterConfiguration.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FilterConfiguration;
using FilterConfigurationPtr = std::shared_ptr<FilterConfiguration>;

class FilterConfiguration : public ConfigurationProtocol {
public:
    static constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

    static FilterConfigurationPtr filterConfigurationWithName(
        std::string name, std::vector<ParameterConfigurationPtr> parameterConfigurations);
    FilterConfiguration(std::string name, std::vector<ParameterConfigurationPtr> parameterConfigurations);

    // Rebuilds the dictionary (a later parameter of a used name replaces the earlier) and the name list.
    void setFilterParameterConfigurations(
        const std::vector<ParameterConfigurationPtr>& parameterConfigurations);

    const std::string& name() const { return name_; }
    const std::map<std::string, ParameterConfigurationPtr, std::less<>>& parameterConfigurations() const {
        return parameterConfigurations_;
    }
    const std::vector<std::string>& parameterNames() const { return parameterNames_; }
    std::size_t parameterCount() const { return parameterConfigurations_.size(); }

    ParameterConfigurationPtr parameterConfigurationAtIndex(std::uint64_t index) const;
    ParameterConfigurationPtr parameterConfigurationNamed(std::string_view name) const;
    std::int64_t indexOfParameterNamed(std::string_view name) const;
    void setParameterConfiguration(const ParameterConfigurationPtr& parameter);

    bool isDefault() const override;
    void resetToDefaults() override;

    // Parameter name -> setting for every parameter (defaults included).
    base::Dictionary settings() const;

    std::string description() const;

private:
    std::string name_;
    std::map<std::string, ParameterConfigurationPtr, std::less<>> parameterConfigurations_;
    std::vector<std::string> parameterNames_;
};
