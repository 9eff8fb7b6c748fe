/*
 * Turns printf patterns, untrusted bytes and placeholder texts into std::string. format() hands
 * its arguments to formatv(), which measures the result before it decides where to write it, and
 * printable() uses format() for its escapes. printable() and substitute() each make one pass from
 * left to right, copying what they recognise and leaving a visible trace of what they don't. The
 * functions share no state.
 */
#include "platform/base/Format.h"

#include <cstdio>
#include <vector>

namespace base {

std::string formatv(const char* pattern, va_list arguments) {
    va_list copy;
    // A va_list can be walked only once, so the first pass uses up the copy and leaves `arguments`
    // for the second.
    va_copy(copy, arguments);
    char buffer[256];
    int length = std::vsnprintf(buffer, sizeof buffer, pattern, copy);
    va_end(copy);
    if (length < 0) return {};
    // The length excludes the terminating zero: 255 characters fit in the buffer, 256 take the
    // heap path.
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

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    for (std::size_t at = 0; at < text.size();) {
        unsigned char lead = byte(at);
        if (lead < 0x20 || lead == 0x7f) {
            shown += format("\\x%02x", unsigned(lead));
            ++at;
            continue;
        }
        if (lead < 0x80) {
            shown += char(lead);
            ++at;
            continue;
        }
        // The length of a well-formed sequence (no overlong forms, no surrogates, nothing past U+10FFFF).
        std::size_t length = 0;
        // Bounds for the second byte only; later bytes may be anything from 0x80 to 0xbf. The
        // narrowed cases reject e0 80 (overlong), ed a0 (a surrogate) and f4 90 (past U+10FFFF).
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        }
        bool valid = length > 0 && at + length <= text.size();
        for (std::size_t next = 1; valid && next < length; ++next) {
            unsigned char continuation = byte(at + next);
            valid = next == 1 ? continuation >= low && continuation <= high
                              : continuation >= 0x80 && continuation <= 0xbf;
        }
        // Only the lead byte is escaped and the scan resumes at the very next one, so a broken
        // sequence doesn't swallow good text: e2 41 becomes "\xe2A".
        if (!valid) {
            shown += format("\\x%02x", unsigned(lead));
            ++at;
            continue;
        }
        if (lead == 0xc2 && byte(at + 1) < 0xa0)
            shown += format("\\u%04x", unsigned(byte(at + 1)));  // a C1 control
        else
            shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}

std::string substitute(const std::string& pattern, std::initializer_list<std::string> values) {
    const std::vector<std::string> given(values);
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A percent sign at the very end has no kind to look at and is copied as it is.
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
            // The bound on `number` stops a long run of digits from overflowing it. Numbered
            // placeholders leave `next` alone, so they don't shift which value a later "%s" takes.
            std::size_t end = i + 1, number = 0;
            while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9' && number < 1000)
                number = number * 10 + static_cast<std::size_t>(pattern[end++] - '0');
            if (end + 1 < pattern.size() && pattern[end] == '$' &&
                (pattern[end + 1] == 's' || pattern[end + 1] == '@') && number >= 1 && number <= given.size()) {
                text += given[number - 1];
                i = end + 1;
            } else {
                // Only the percent sign is written here; the digits after it are copied as plain
                // characters by the following rounds.
                text += '%';
            }
        } else {
            text += '%';
        }
    }
    return text;
}

}  // namespace base
