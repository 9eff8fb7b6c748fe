// ParameterConfiguration: one parameter of the edit document, a typed value or a group of sub-parameters.
#pragma once

#include "editmodel/core/ConfigurationProtocol.h"
#include "editmodel/core/ParameterValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ParameterConfiguration;
using ParameterConfigurationPtr = std::shared_ptr<ParameterConfiguration>;

class ParameterConfiguration : public ConfigurationProtocol {
public:
    // A value parameter whose value is the default.
    static ParameterConfigurationPtr parameterConfigurationWithName(std::string name, ParameterValue minValue,
                                                                    ParameterValue maxValue,
                                                                    ParameterValue defaultValue);
    // A group of sub-parameters.
    static ParameterConfigurationPtr parameterConfigurationWithName(
        std::string name, std::vector<ParameterConfigurationPtr> subparameters,
        std::int64_t defaultSubparameterIndex);

    const std::string& name() const { return name_; }
    const ParameterValue& minValue() const { return minValue_; }
    const ParameterValue& maxValue() const { return maxValue_; }
    const ParameterValue& defaultValue() const { return defaultValue_; }
    void setDefaultValue(ParameterValue value) { defaultValue_ = std::move(value); }
    const ParameterValue& value() const { return value_; }
    void setValue(ParameterValue value) { value_ = std::move(value); }
    bool isGroup() const { return subparameters_.has_value(); }
    // The sub-parameters of a group; empty for a value parameter.
    const std::vector<ParameterConfigurationPtr>& subparameters() const;
    std::int64_t defaultSubparameterIndex() const { return defaultSubparameterIndex_; }

    bool isDefault() const override;
    void resetToDefaults() override;

    ParameterConfigurationPtr subparameterAtIndex(std::int64_t index) const;
    ParameterConfigurationPtr subparameterWithName(std::string_view name) const;

    // A new, independent parameter with the same name, bounds, current default and value.
    ParameterConfigurationPtr copy() const;

    // The property-list setting: the value's property-list form, or for a group a dictionary of the
    // sub-parameters' settings (only the non-default ones when filtered). The null value when there is
    // nothing to write (property lists cannot hold it).
    base::Value parameterSettingFilteredNonDefaults(bool filtered) const;
    // Takes a setting read from outside: a group takes a dictionary key by key; a value parameter takes
    // a value of its own kind. Anything else is logged and skipped, leaving the parameter unchanged.
    void applySetting(const base::Value& setting);
    base::Value propertyValue() const;
    // Converts a property-list value back into this parameter's kind and stores it; a value of another
    // kind is logged ("Invalid property type: %@") and not stored. True when the value was taken.
    bool setFromPropertyValue(const base::Value& propertyValue);
    // Takes the other's value (a value parameter) or its sub-parameters' values by name (a group).
    void copyValueFrom(const ParameterConfiguration& other);

    std::string description() const;

private:
    ParameterConfiguration() = default;

    std::string name_;
    ParameterValue minValue_;
    ParameterValue maxValue_;
    ParameterValue defaultValue_;
    ParameterValue value_;
    std::optional<std::vector<ParameterConfigurationPtr>> subparameters_;
    std::int64_t defaultSubparameterIndex_ = 0;
};

// Deep copies of a list of parameters (each copied with copy()).
std::vector<ParameterConfigurationPtr> copyDeep(const std::vector<ParameterConfigurationPtr>& parameters);
