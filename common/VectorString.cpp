/*
 * Turns a vector of doubles into bracketed text and parses such text back; finite values survive
 * the round trip, since both directions use the exact charconv functions.
 */
#include "common/VectorString.h"

#include <charconv>
#include <cmath>

std::string vectorString(const std::vector<double>& components) {
    std::string text = "[";
    for (std::size_t index = 0; index < components.size(); ++index) {
        if (index) text += ' ';
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, components[index]);
        text.append(buffer, error == std::errc() ? end : buffer);
    }
    return text + "]";
}

std::optional<std::vector<double>> vectorFromString(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\n");
    std::size_t end = text.find_last_not_of(" \t\n");
    // The npos test must come first: blank text has no bracket to index. "[]" passes and yields an
    // empty vector, not none.
    if (begin == std::string::npos || text[begin] != '[' || text[end] != ']') return std::nullopt;
    std::vector<double> components;
    const char* cursor = text.data() + begin + 1;
    const char* last = text.data() + end;
    while (cursor < last) {
        if (*cursor == ' ' || *cursor == ',' || *cursor == '\t' || *cursor == '\n') {
            ++cursor;
            continue;
        }
        double component = 0;
        auto [next, error] = std::from_chars(cursor, last, component);
        // from_chars also accepts "inf" and "nan", so isfinite is what rejects them; vectorString
        // would still write such values.
        if (error != std::errc() || !std::isfinite(component)) return std::nullopt;
        components.push_back(component);
        cursor = next;
    }
    return components;
}
