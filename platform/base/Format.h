// printf-style formatting into std::string, for the design's format texts ("IMG_%04ld").
#pragma once

#include <cstdarg>
#include <string>

namespace base {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string formatv(const char* pattern, va_list arguments);

}  // namespace base
