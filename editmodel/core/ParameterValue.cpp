/*
 * Answers questions about a parameter's value by switching on the kind it holds, which is the
 * index of the variant's active alternative. Text conversion of vectors is left to the shared
 * vector-string helpers.
 */
#include "editmodel/core/ParameterValue.h"

#include "common/VectorString.h"

#include <charconv>
#include <cmath>

std::string ParameterVector::stringRepresentation() const {
    return vectorString(components);
}

std::optional<ParameterVector> ParameterVector::fromString(const std::string& text) {
    auto components = vectorFromString(text);
    if (!components) return std::nullopt;
    return ParameterVector{std::move(*components)};
}

ParameterImagePtr ParameterValue::image() const {
    const ParameterImagePtr* image = std::get_if<ParameterImagePtr>(&storage_);
    return image ? *image : nullptr;
}

bool ParameterValue::isEqualToValue(const ParameterValue& other) const {
    // Values of different kinds are unequal, and past this check both sides hold the same
    // alternative, so the pointers below can be dereferenced.
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::Absent:
            // Two absent values are unequal too, so this is no test for absence; isAbsent is.
            return false;
        case Kind::Plain:
            return *plain() == *other.plain();
        case Kind::Vector:
            return *vectorValue() == *other.vectorValue();
        case Kind::Image:
            // Compares pointers: two images with identical pixels still differ.
            return image() == other.image();
    }
    return false;
}

std::string ParameterValue::description() const {
    switch (kind()) {
        case Kind::Absent:
            return "(null)";
        case Kind::Plain:
            return plain()->description();
        case Kind::Vector:
            return vectorValue()->stringRepresentation();
        case Kind::Image:
            return image()->isEmpty() ? "<empty image>" : "<image>";
    }
    return {};
}
