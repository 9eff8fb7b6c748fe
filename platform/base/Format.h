// printf-style formatting into std::string, for the design's format texts ("IMG_%04ld").
#pragma once

#include <cstdarg>
#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string formatv(const char* pattern, va_list arguments);

// Fills a text's placeholders without printf, for texts that come from outside the code (translations):
// "%s" and "%@" take the values in turn, "%1$s" / "%1$@" take a value by its number, "%%" is a percent
// sign; any other placeholder, or one without a value, stays as written.
std::string substitute(const std::string& pattern, std::initializer_list<std::string> values);

// Text from outside (a damaged file's bytes in a message, a file's name) made fit to show or print:
// valid UTF-8 is kept, control characters (a line break among them) and bytes that are not UTF-8 are
// written "\xNN" (C1 controls "\u00NN"). A backslash stays as it is, so the result is its own result.
std::string printable(std::string_view text);

}  // namespace base
