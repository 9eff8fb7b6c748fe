#include "editmodel/core/ParameterValue.h"

#include <charconv>
#include <cmath>

std::string ParameterVector::stringRepresentation() const {
    std::string text = "[";
    for (std::size_t index = 0; index < components.size(); ++index) {
        if (index) text += ' ';
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, components[index]);
        text.append(buffer, error == std::errc() ? end : buffer);
    }
    return text + "]";
}

std::optional<ParameterVector> ParameterVector::fromString(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\n");
    std::size_t end = text.find_last_not_of(" \t\n");
    if (begin == std::string::npos || text[begin] != '[' || text[end] != ']') return std::nullopt;
    ParameterVector vector;
    const char* cursor = text.data() + begin + 1;
    const char* last = text.data() + end;
    while (cursor < last) {
        if (*cursor == ' ' || *cursor == ',' || *cursor == '\t' || *cursor == '\n') {
            ++cursor;
            continue;
        }
        double component = 0;
        auto [next, error] = std::from_chars(cursor, last, component);
        if (error != std::errc() || !std::isfinite(component)) return std::nullopt;
        vector.components.push_back(component);
        cursor = next;
    }
    return vector;
}

ParameterImagePtr ParameterValue::image() const {
    const ParameterImagePtr* image = std::get_if<ParameterImagePtr>(&storage_);
    return image ? *image : nullptr;
}

bool ParameterValue::isEqualToValue(const ParameterValue& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::Absent:
            return false;
        case Kind::Plain:
            return *plain() == *other.plain();
        case Kind::Vector:
            return *vectorValue() == *other.vectorValue();
        case Kind::Image:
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
