/*
 * Copies the text in one left-to-right pass, replacing placeholders with the values in order.
 */
#include "browser/core/CountText.h"

#include <vector>

std::string fillIntegerPlaceholders(std::string_view text, std::initializer_list<std::int64_t> values) {
    std::vector<std::int64_t> pending(values);
    std::size_t next = 0;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A final '%' is copied here, so text[i + 1] below stays in range.
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Length modifiers, then an integer conversion.
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == 'l' || text[j] == 'z' || text[j] == 'h' || text[j] == 'q')) ++j;
        // Once the values run out, placeholders stay literal: "%d/%d" with {3} gives "3/%d".
        if (j < text.size() && (text[j] == 'd' || text[j] == 'i' || text[j] == 'u' || text[j] == '@') &&
            next < pending.size()) {
            out += std::to_string(pending[next++]);
            i = j;
            continue;
        }
        // Only the '%' is written; i has not moved past the modifiers, so "%lx" survives whole.
        out += text[i];
    }
    return out;
}
