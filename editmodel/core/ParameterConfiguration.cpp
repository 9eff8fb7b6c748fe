/*
 * Keeps edit parameters as trees: a leaf holds a value with its default and bounds, a group holds
 * subparameters. Settings leave through parameterSettingFilteredNonDefaults and return through
 * applySetting, both walking the tree by subparameter name. An incoming setting must fit the kind
 * of value the leaf holds, or of its default while it has none; otherwise it is logged and the old
 * value stays. The bounds are stored and copied here but do not limit what is set.
 */
#include "editmodel/core/ParameterConfiguration.h"

#include "platform/base/Log.h"

namespace {

// The kind a parameter holds, taken from its value (or its default while it has none).
const ParameterValue& referenceValue(const ParameterValue& value, const ParameterValue& defaultValue) {
    return value.isAbsent() ? defaultValue : value;
}

// Numbers of different types are interchangeable, so a whole number can set a fractional
// parameter. A null reference tells no kind and accepts nothing, not even another null.
bool sameContainerKind(const base::Value& reference, const base::Value& incoming) {
    if (reference.isNumber()) return incoming.isNumber();
    if (reference.isNull()) return false;
    return reference.type() == incoming.type();
}

void logInvalidType(const base::Value& value) {
    base::logf("Invalid property type: %s", value.description().c_str());
}

}  // namespace

ParameterConfigurationPtr ParameterConfiguration::parameterConfigurationWithName(
    std::string name, ParameterValue minValue, ParameterValue maxValue, ParameterValue defaultValue) {
    ParameterConfigurationPtr parameter(new ParameterConfiguration());
    parameter->name_ = std::move(name);
    parameter->minValue_ = std::move(minValue);
    parameter->maxValue_ = std::move(maxValue);
    parameter->defaultValue_ = std::move(defaultValue);
    // Copied from the member, since the argument has just been moved from.
    parameter->value_ = parameter->defaultValue_;
    return parameter;
}

ParameterConfigurationPtr ParameterConfiguration::parameterConfigurationWithName(
    std::string name, std::vector<ParameterConfigurationPtr> subparameters,
    std::int64_t defaultSubparameterIndex) {
    ParameterConfigurationPtr parameter(new ParameterConfiguration());
    parameter->name_ = std::move(name);
    parameter->subparameters_ = std::move(subparameters);
    parameter->defaultSubparameterIndex_ = defaultSubparameterIndex;
    return parameter;
}

// A leaf gives a shared empty list, so callers can loop without asking whether this is a group.
const std::vector<ParameterConfigurationPtr>& ParameterConfiguration::subparameters() const {
    static const std::vector<ParameterConfigurationPtr> none;
    return subparameters_ ? *subparameters_ : none;
}

// A group is default when all its subparameters are, at any depth, so an empty group is default.
bool ParameterConfiguration::isDefault() const {
    if (isGroup()) {
        for (const auto& subparameter : *subparameters_)
            if (!subparameter->isDefault()) return false;
        return true;
    }
    return value_.isEqualToValue(defaultValue_);
}

void ParameterConfiguration::resetToDefaults() {
    value_ = defaultValue_;
    for (const auto& subparameter : subparameters()) subparameter->resetToDefaults();
}

// A leaf, a negative index and one past the end all give null; with three subparameters only 0 to
// 2 find one.
ParameterConfigurationPtr ParameterConfiguration::subparameterAtIndex(std::int64_t index) const {
    if (!isGroup() || index < 0 || std::uint64_t(index) >= subparameters_->size()) return nullptr;
    return (*subparameters_)[std::size_t(index)];
}

// With duplicate names the first one wins.
ParameterConfigurationPtr ParameterConfiguration::subparameterWithName(std::string_view name) const {
    for (const auto& subparameter : subparameters())
        if (subparameter->name() == name) return subparameter;
    return nullptr;
}

// The factories start a copy at its default, so the current value is set afterwards. Groups
// recurse through copyDeep, which calls this again for each subparameter.
ParameterConfigurationPtr ParameterConfiguration::copy() const {
    ParameterConfigurationPtr result =
        isGroup()
            ? parameterConfigurationWithName(name_, copyDeep(*subparameters_), defaultSubparameterIndex_)
            : parameterConfigurationWithName(name_, minValue_, maxValue_, defaultValue_);
    // Values are immutable once stored, so sharing the value is a copy of it.
    result->value_ = value_;
    return result;
}

// The filter works one level up: a group skips its default subparameters, while a leaf asked
// directly gives its value even when that is the default.
base::Value ParameterConfiguration::parameterSettingFilteredNonDefaults(bool filtered) const {
    if (!isGroup()) return propertyValue();
    base::Dictionary settings;
    for (const auto& subparameter : *subparameters_) {
        if (filtered && subparameter->isDefault()) continue;
        base::Value setting = subparameter->parameterSettingFilteredNonDefaults(filtered);
        // An absent value comes back as null and gets no entry, so applying the settings later
        // does not touch that parameter.
        if (!setting.isNull()) settings.insert_or_assign(subparameter->name(), std::move(setting));
    }
    return base::Value(std::move(settings));
}

// This is a merge: subparameters the dictionary doesn't name keep their values, and an unknown
// name is logged without stopping the rest.
void ParameterConfiguration::applySetting(const base::Value& setting) {
    if (isGroup()) {
        const base::Dictionary* dictionary = setting.dictionaryValue();
        if (!dictionary) {
            logInvalidType(setting);
            return;
        }
        for (const auto& [key, value] : *dictionary) {
            if (auto subparameter = subparameterWithName(key))
                subparameter->applySetting(value);
            else
                base::logf("Unknown subparameter '%s'", key.c_str());
        }
        return;
    }
    setFromPropertyValue(setting);
}

// The forms here must match what setFromPropertyValue reads for the same kind: text for a vector,
// PNG data for an image, and a plain value as it is.
base::Value ParameterConfiguration::propertyValue() const {
    switch (value_.kind()) {
        case ParameterValue::Kind::Absent:
            return base::Value();
        case ParameterValue::Kind::Vector:
            return base::Value(value_.vectorValue()->stringRepresentation());
        case ParameterValue::Kind::Image:
            return base::Value(value_.image()->pngRepresentation());
        case ParameterValue::Kind::Plain:
            // The null value has no property-list form: it is no setting.
            return *value_.plain();
    }
    return base::Value();
}

// Returns whether the value was taken; each false return leaves the old value in place.
bool ParameterConfiguration::setFromPropertyValue(const base::Value& incoming) {
    // This may refer to value_ itself, so everything needed from it is read before value_ is
    // assigned.
    const ParameterValue& reference = referenceValue(value_, defaultValue_);
    if (reference.isImage()) {
        if (!incoming.isData()) {
            logInvalidType(incoming);
            return false;
        }
        // Empty data stands for the empty image: the parameter's own empty default when it has one, so
        // that settings read back keep an untouched mask default.
        const ParameterImagePtr defaultImage = defaultValue_.image();
        if (incoming.data()->empty() && defaultImage && defaultImage->isEmpty())
            value_ = defaultImage;
        else
            value_ = ParameterImage::imageWithData(*incoming.data());
        return true;
    }
    if (reference.isVector()) {
        std::optional<ParameterVector> vector;
        if (const std::string* text = incoming.string()) vector = ParameterVector::fromString(*text);
        // The component count must match too: a parameter holding four components refuses text
        // with three. A reference without components accepts any count.
        const std::size_t expected = reference.vectorValue()->components.size();
        if (!vector || (expected != 0 && vector->components.size() != expected)) {
            logInvalidType(incoming);
            return false;
        }
        value_ = std::move(*vector);
        return true;
    }
    // Byte data is taken only by a parameter that holds byte data: it is never unarchived into objects.
    if (!reference.plain() || !sameContainerKind(*reference.plain(), incoming)) {
        logInvalidType(incoming);
        return false;
    }
    value_ = incoming;
    return true;
}

// Unlike setFromPropertyValue, this checks no kinds, so the source should be the same parameter of
// another document. Groups are matched by name, not position; names missing here are skipped, and
// this parameter's default stays as it was.
void ParameterConfiguration::copyValueFrom(const ParameterConfiguration& other) {
    if (!other.isGroup()) {
        value_ = other.value_;
        return;
    }
    for (const auto& source : *other.subparameters_)
        if (auto target = subparameterWithName(source->name())) target->copyValueFrom(*source);
}

// Groups nest in brackets: G with leaves a and b reads G = (a = ..., b = ...).
std::string ParameterConfiguration::description() const {
    if (!isGroup()) return name_ + " = " + value_.description();
    std::string text = name_ + " = (";
    for (std::size_t index = 0; index < subparameters_->size(); ++index) {
        if (index) text += ", ";
        text += (*subparameters_)[index]->description();
    }
    return text + ")";
}

// A null entry stays null in its place, so indexes such as the default subparameter's mean the
// same in the copy.
std::vector<ParameterConfigurationPtr> copyDeep(const std::vector<ParameterConfigurationPtr>& parameters) {
    std::vector<ParameterConfigurationPtr> copies;
    copies.reserve(parameters.size());
    for (const auto& parameter : parameters) copies.push_back(parameter ? parameter->copy() : nullptr);
    return copies;
}
