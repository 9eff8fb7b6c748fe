#include "app/core/CollectionUtilities.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace ArrayUtil {

base::Array copyDeep(const base::Array& array) {
    return array;
}
base::Array mutableCopyDeep(const base::Array& array) {
    return array;
}

namespace {

// The float value of the longest leading number of piece after blanks; 0 when there is none.
float floatValueOfPiece(std::string_view piece) {
    std::size_t start = 0;
    while (start < piece.size() && std::isspace(static_cast<unsigned char>(piece[start]))) ++start;
    std::string_view text = piece.substr(start);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Decimal forms only ("inf", "nan" and hexadecimal are not numbers here), read the same way in
    // every locale.
    text = text.substr(0, text.find_first_not_of("0123456789.eE+-"));
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return 0;
    return negative ? -value : value;
}

}  // namespace

base::Array arrayOfNumbersFromString(std::string_view text) {
    base::Array numbers;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        numbers.emplace_back(floatValueOfPiece(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return numbers;
}

}  // namespace ArrayUtil
