// base::localized: user-visible texts through the bundle's localisation tables (English text is the key).
//
// Tables live in the bundle as Localization/<language>.plist: a dictionary from the English text to
// its translation ("de.plist", "pt_BR.plist"). A text missing from the table, or a language without a
// table, shows the English key itself.
#pragma once

#include "platform/base/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Bundle;

// The translation of `english` for the current language (English: the key). Thread-safe; the table is
// loaded once.
std::string localized(std::string_view english);

// The translation of `key` in the named table ("Effects", "Frames", "Stickers"): the bundle's
// Localization/<language>/<table>.plist of the current language, else of its base language, else the
// English one, else the key itself. Thread-safe; each table is loaded once.
std::string localizedStringFromTable(std::string_view key, std::string_view table);

// The current language from LANGUAGE, LC_ALL, LC_MESSAGES or LANG ("de", "pt_BR"); "en" for the C and
// POSIX locales or when none is set.
std::string currentLanguage();

// The translation of `english` with the first `placeholder` in it ("%@", "%.1f") replaced by `value`
// (already formatted); the translation as it stands when it has no such placeholder.
std::string localizedFormat(std::string_view english, std::string_view placeholder, std::string_view value);

// The translation of a text with a count in it ("%d Items"), in the form the language's plural rules
// choose for `count` (ICU's rules: "one", "few", "other", ...), with the count in place of the first
// "%d". A table entry for such a text is a dictionary from plural category to text; "other" is the
// fallback form. A language whose table lacks the entry uses the English table's forms, and without
// those the key itself.
std::string localizedPlural(std::string_view english, std::int64_t count);

// One language's table.
class LocalizationTable {
public:
    LocalizationTable() = default;
    // The bundle's table for `language` ("pt_BR", falling back to "pt"); empty when there is none.
    static LocalizationTable load(const Bundle& bundle, std::string_view language);
    explicit LocalizationTable(Dictionary entries) : entries_(std::move(entries)) {}

    // The translation, or the key when the table has none (or an empty one).
    std::string lookup(std::string_view english) const;
    // The plural form of `english` for a category ("one", "other"): the category's text, else the
    // "other" text; none when the table has no plural entry for it.
    std::optional<std::string> pluralForm(std::string_view english, std::string_view category) const;

private:
    Dictionary entries_;
};

}  // namespace base
