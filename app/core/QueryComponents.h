// URL query strings: parsing into key -> values, building from a dictionary, and the form encoding
// ("+" for blanks, percent escapes) of their keys and values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace StringUtil {

// Every "+" becomes a blank, then percent escapes are removed. None when an escape is malformed
// ("%" not followed by two hexadecimal digits) or the result is not UTF-8.
std::optional<std::string> stringByDecodingURLFormat(std::string_view text);

// Every blank becomes "+", then everything outside the unreserved characters and the query's
// sub-delimiters is percent-encoded; "+", "&", "=" and "#" are always encoded so that a key or value
// reads back as it was written.
std::string stringByEncodingURLFormat(std::string_view text);

// "a=1&b=2&a=3" -> {a: ("1", "3"), b: ("2")}: each key maps to an array of its string values in
// order of appearance. Pieces without "=" are skipped; text after a second "=" is ignored; a piece
// whose key or value does not decode is skipped.
base::Dictionary dictionaryFromQueryComponents(std::string_view query);

}  // namespace StringUtil

namespace URLUtil {

// dictionaryFromQueryComponents of the URL's query (between the first "?" and any "#").
base::Dictionary queryComponents(std::string_view url);

}  // namespace URLUtil

namespace DictionaryUtil {

// The reverse of dictionaryFromQueryComponents, in the dictionary's key order: an array value gives
// one "key=element" pair per element, any other value one pair of its text form.
std::string stringFromQueryComponents(const base::Dictionary& components);

}  // namespace DictionaryUtil
