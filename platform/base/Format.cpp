#include "platform/base/Format.h"

#include <cstdio>
#include <vector>

namespace base {

std::string formatv(const char* pattern, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    char buffer[256];
    int length = std::vsnprintf(buffer, sizeof buffer, pattern, copy);
    va_end(copy);
    if (length < 0) return {};
    if (size_t(length) < sizeof buffer) return std::string(buffer, size_t(length));
    std::vector<char> large(size_t(length) + 1);
    std::vsnprintf(large.data(), large.size(), pattern, arguments);
    return std::string(large.data(), size_t(length));
}

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = formatv(pattern, arguments);
    va_end(arguments);
    return text;
}

std::string substitute(const std::string& pattern, std::initializer_list<std::string> values) {
    const std::vector<std::string> given(values);
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            text += pattern[i];
            continue;
        }
        const char kind = pattern[i + 1];
        if (kind == '%') {
            text += '%';
            ++i;
        } else if (kind == 's' || kind == '@') {
            if (next < given.size()) {
                text += given[next++];
            } else {
                text.append(pattern, i, 2);
            }
            ++i;
        } else if (kind >= '1' && kind <= '9') {
            std::size_t end = i + 1, number = 0;
            while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9' && number < 1000)
                number = number * 10 + static_cast<std::size_t>(pattern[end++] - '0');
            if (end + 1 < pattern.size() && pattern[end] == '$' &&
                (pattern[end + 1] == 's' || pattern[end + 1] == '@') && number >= 1 && number <= given.size()) {
                text += given[number - 1];
                i = end + 1;
            } else {
                text += '%';
            }
        } else {
            text += '%';
        }
    }
    return text;
}

}  // namespace base
