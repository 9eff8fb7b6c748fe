/*
 * Converts between form-encoded query text and dictionaries. Reading cuts the query out of a URL,
 * splits it at "&" and "=", and decodes each key and value only afterwards, so escaped separators
 * cannot split a pair. Parsed values are kept as arrays of strings, since a key may repeat;
 * writing accepts arrays and single values and repeats the key for each array element. Pairs that
 * do not decode are dropped one by one, without failing the rest.
 */
#include "app/core/QueryComponents.h"

#include <array>
#include <charconv>
#include <vector>

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes each sequence's length from its lead byte, then gathers six bits from each continuation
// byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Empty text is valid.
bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t codePoint;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2, codePoint = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3, codePoint = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4, codePoint = byte & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; checking here keeps the loop below
        // inside the text.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by that length. C0 80 decodes to 0,
        // below 0x80, so this overlong form is refused, as are surrogates and values past
        // 0x10FFFF.
        static constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Characters a query may hold as they are, less the ones that carry meaning in a form-encoded
// query ("&", "=", "+") and so must be escaped inside a key or value.
bool isAllowedInQueryComponent(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // As a string_view this excludes the literal's terminating NUL, so a zero byte is not found
    // and gets escaped.
    static constexpr std::string_view kPunctuation = "-._~!$'()*,;:@/?";
    return kPunctuation.find(char(c)) != std::string_view::npos;
}

// Returns at least one piece: empty text gives one empty piece, and "a&&b" gives an empty one in
// the middle. The pieces are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

// The text a value contributes to a query: strings as they are, numbers in their shortest form.
std::string queryText(const base::Value& value) {
    char buffer[64];
    switch (value.type()) {
        case base::Value::Type::String:
            return *value.string();
        case base::Value::Type::Bool:
        case base::Value::Type::Integer:
            return std::to_string(value.toInt());
        // Floats are formatted as floats: widened to double first, 0.1f would come out as
        // 0.10000000149011612 instead of 0.1. The 64-byte buffer is ample for the shortest form.
        case base::Value::Type::Float: {
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toFloat());
            return std::string(buffer, result.ptr);
        }
        case base::Value::Type::Double: {
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
            return std::string(buffer, result.ptr);
        }
        default:
            return value.description();
    }
}

}  // namespace

namespace StringUtil {

// Gives nullopt for a broken escape or a result that is not UTF-8, and never a partial string.
// "a+b%2Bc" becomes "a b+c".
std::optional<std::string> stringByDecodingURLFormat(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int high = hexDigitValue(text[i + 1]), low = hexDigitValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += c;
        }
    }
    // Checked once the whole text is decoded, since one character may span several escapes, as in
    // "%C3%A9".
    if (!isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

std::string stringByEncodingURLFormat(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        // The unsigned byte keeps the shift below within 0 to 15; a negative char would index
        // outside the digit table.
        auto byte = static_cast<unsigned char>(c);
        if (byte == ' ') {
            encoded += '+';
        } else if (isAllowedInQueryComponent(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

base::Dictionary dictionaryFromQueryComponents(std::string_view query) {
    base::Dictionary components;
    for (std::string_view piece : split(query, '&')) {
        std::vector<std::string_view> parts = split(piece, '=');
        // A piece without "=" is skipped, which also covers the single empty piece of an empty
        // query. "a=" is kept, with an empty string as its value.
        if (parts.size() < 2) continue;
        std::optional<std::string> key = stringByDecodingURLFormat(parts[0]);
        std::optional<std::string> value = stringByDecodingURLFormat(parts[1]);
        if (!key || !value) continue;
        base::Value& values = components[*key];
        // A key seen for the first time gets its array here; later ones append, so "a=1&a=2" gives
        // a: ["1", "2"] in query order.
        if (!values.isArray()) values = base::Value::array();
        values.arrayValue()->emplace_back(std::move(*value));
    }
    return components;
}

}  // namespace StringUtil

namespace URLUtil {

base::Dictionary queryComponents(std::string_view url) {
    // The fragment goes first, so that a "?" or "&" inside it is not read as part of the query.
    url = url.substr(0, url.find('#'));
    std::size_t question = url.find('?');
    if (question == std::string_view::npos) return {};
    return StringUtil::dictionaryFromQueryComponents(url.substr(question + 1));
}

}  // namespace URLUtil

namespace DictionaryUtil {

std::string stringFromQueryComponents(const base::Dictionary& components) {
    std::string query;
    auto appendPair = [&query](const std::string& encodedKey, const base::Value& value) {
        if (!query.empty()) query += '&';
        query += encodedKey;
        query += '=';
        query += StringUtil::stringByEncodingURLFormat(queryText(value));
    };
    for (const auto& [key, value] : components) {
        std::string encodedKey = StringUtil::stringByEncodingURLFormat(key);
        if (const base::Array* values = value.arrayValue()) {
            // An array of two values under "a" is written "a=1&a=2", the form the parser gathers
            // into one array again; an empty array writes nothing, so its key disappears.
            for (const base::Value& element : *values) appendPair(encodedKey, element);
        } else {
            appendPair(encodedKey, value);
        }
    }
    return query;
}

}  // namespace DictionaryUtil
