// ConfigurationProtocol: the operations that parameters and filters of the edit document share.
#pragma once

class ConfigurationProtocol {
public:
    virtual ~ConfigurationProtocol() = default;
    virtual void resetToDefaults() = 0;
    virtual bool isDefault() const = 0;
    bool isSet() const { return !isDefault(); }
};
