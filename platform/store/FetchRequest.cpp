/*
 * Turns a predicate format into attribute comparisons in one pass from left to right: a cursor
 * moves over key, equals sign, placeholder and joining word, and each placeholder takes the next
 * argument. The result is either the whole list or an error carrying the format text.
 */
#include "platform/store/FetchRequest.h"

#include "platform/store/Model.h"

#include <cctype>

namespace store {

namespace {

base::Error predicateError(const std::string& format) {
    return base::Error{"Store", 1, "Unsupported predicate: " + format};
}

void skipBlanks(const std::string& text, std::size_t& cursor) {
    while (cursor < text.size() && std::isspace(static_cast<unsigned char>(text[cursor]))) ++cursor;
}

// The cursor moves only on a match, so a caller can try one token after another from the same
// place. It must not lie past the end of the text, where compare throws.
bool consume(const std::string& text, std::size_t& cursor, std::string_view token) {
    if (text.compare(cursor, token.size(), token) != 0) return false;
    cursor += token.size();
    return true;
}

}  // namespace

base::Result<Predicate> Predicate::predicateWithFormat(const std::string& format,
                                                       std::vector<base::Value> arguments) {
    Predicate predicate;
    std::size_t cursor = 0, argument = 0;
    while (true) {
        skipBlanks(format, cursor);
        std::size_t start = cursor;
        while (cursor < format.size() &&
               (std::isalnum(static_cast<unsigned char>(format[cursor])) || format[cursor] == '_'))
            ++cursor;
        std::string key = format.substr(start, cursor - start);
        if (!ManagedObjectModel::isIdentifier(key)) return predicateError(format);
        skipBlanks(format, cursor);
        // The longer sign is tried first: taking "=" from "==" would leave a second "=" where %@
        // has to follow.
        if (!consume(format, cursor, "==") && !consume(format, cursor, "=")) return predicateError(format);
        skipBlanks(format, cursor);
        if (!consume(format, cursor, "%@") || argument >= arguments.size()) return predicateError(format);
        predicate.comparisons_.push_back({key, std::move(arguments[argument++])});
        skipBlanks(format, cursor);
        if (cursor == format.size()) break;
        if (!consume(format, cursor, "AND") && !consume(format, cursor, "&&")) return predicateError(format);
    }
    // Too few arguments already fail at their %@; this catches a surplus, such as two values for
    // "a=%@".
    if (argument != arguments.size()) return predicateError(format);
    return predicate;
}

}  // namespace store
