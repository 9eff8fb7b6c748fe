// The dynamically typed value of an edit-document parameter: a property-list value, a vector or an image.
#pragma once

#include "editmodel/core/ParameterImage.h"
#include "platform/base/Value.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// A vector of reals: points and ratios (2 components), rectangles (x, y, width, height).
struct ParameterVector {
    std::vector<double> components;

    // The bracketed form "[0.5 0.5]" used in property lists.
    std::string stringRepresentation() const;
    // Reads the bracketed form; none when the text is not a list of numbers in brackets.
    static std::optional<ParameterVector> fromString(const std::string& text);

    double at(std::size_t index) const { return index < components.size() ? components[index] : 0.0; }
    bool operator==(const ParameterVector&) const = default;
};

class ParameterValue {
public:
    enum class Kind { Absent, Plain, Vector, Image };

    ParameterValue() = default;  // absent
    ParameterValue(base::Value value) : storage_(std::move(value)) {}
    ParameterValue(ParameterVector vector) : storage_(std::move(vector)) {}
    ParameterValue(ParameterImagePtr image) : storage_(std::move(image)) {}

    static ParameterValue vector(std::initializer_list<double> components) {
        return ParameterValue(ParameterVector{components});
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isAbsent() const { return kind() == Kind::Absent; }
    bool isVector() const { return kind() == Kind::Vector; }
    bool isImage() const { return kind() == Kind::Image; }
    // A property-list value (number, string, array, dictionary, data or the null value).
    const base::Value* plain() const { return std::get_if<base::Value>(&storage_); }
    const ParameterVector* vectorValue() const { return std::get_if<ParameterVector>(&storage_); }
    ParameterImagePtr image() const;

    bool isNumber() const { return plain() && plain()->isNumber(); }
    // Typed reads of numbers (fallback when not a number).
    double doubleValue(double fallback = 0) const { return plain() ? plain()->toDouble(fallback) : fallback; }
    float floatValue(float fallback = 0) const { return plain() ? plain()->toFloat(fallback) : fallback; }
    bool boolValue(bool fallback = false) const { return plain() ? plain()->toBool(fallback) : fallback; }

    // The equality of the edit document: numbers by value widened to double, vectors by components,
    // containers element-wise, images by identity; an absent value equals nothing.
    bool isEqualToValue(const ParameterValue& other) const;

    std::string description() const;

private:
    std::variant<std::monostate, base::Value, ParameterVector, ParameterImagePtr> storage_;
};
