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

}  // namespace base
