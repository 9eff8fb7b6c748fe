/*
 * Turns text keys into translations read from property lists in the main bundle. The language
 * comes from the environment and selects a table, whose lookups fall back to the key. The main
 * table and the English plural table are function-local statics, while named tables sit in a map
 * behind a mutex. Loaded tables stay for the life of the process, so a later change of the
 * environment does not replace them.
 */
#include "platform/base/Localized.h"

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace base {

std::string localizedFormat(std::string_view english, std::string_view placeholder, std::string_view value) {
    std::string text = localized(english);
    // An empty placeholder would be found at position 0 and put the value in front of the text,
    // hence the extra test. Only the first occurrence is replaced.
    if (const auto at = text.find(placeholder); !placeholder.empty() && at != std::string::npos)
        text.replace(at, placeholder.size(), value);
    return text;
}

std::string currentLanguage() {
    // The first variable that yields a usable name wins, so the order is the priority.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find(':'));  // LANGUAGE lists several
        // Drops the encoding and modifier: "pt_BR.UTF-8" becomes "pt_BR". This comes before the
        // test for "C", so that "C.UTF-8" counts as English too.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty()) continue;
        if (locale == "C" || locale == "POSIX") return "en";
        return locale;
    }
    return "en";
}

LocalizationTable LocalizationTable::load(const Bundle& bundle, std::string_view language) {
    std::string full(language);
    std::string base = full.substr(0, full.find('_'));
    // For "pt_BR" this tries "pt_BR" and then "pt". An unreadable file is logged and the next name
    // gets its turn. English is not tried, because a missing entry already shows the English key.
    for (const std::string& name : {full, base}) {
        auto path = bundle.pathForResource(name, "plist", "Localization");
        if (!path) continue;
        auto table = PropertyList::readFile(*path);
        if (table && table->isDictionary()) return LocalizationTable(std::move(*table->dictionaryValue()));
        log("Localization: ignoring unreadable table " + *path);
    }
    return LocalizationTable();
}

std::string LocalizationTable::lookup(std::string_view english) const {
    auto found = entries_.find(english);
    // A plural entry is a dictionary, not a string, so looking it up here gives the key, as does
    // an empty translation.
    if (found == entries_.end() || !found->second.isString() || found->second.string()->empty())
        return std::string(english);
    return *found->second.string();
}

std::optional<std::string> LocalizationTable::pluralForm(std::string_view english, std::string_view category) const {
    auto found = entries_.find(english);
    if (found == entries_.end() || !found->second.isDictionary()) return std::nullopt;
    const Dictionary& forms = *found->second.dictionaryValue();
    // A missing or empty form for the category falls through to "other".
    for (std::string_view name : {category, std::string_view("other")}) {
        auto form = forms.find(name);
        if (form != forms.end() && form->second.isString() && !form->second.string()->empty())
            return *form->second.string();
    }
    return std::nullopt;
}

namespace {

const LocalizationTable& currentTable() {
    // A function-local static is initialised once even when several threads arrive together.
    static const LocalizationTable table = LocalizationTable::load(Bundle::main(), currentLanguage());
    return table;
}

// ICU's plural category of `count` in `language` ("one", "other"); "other" when ICU has no rules.
std::string pluralCategory(const std::string& language, std::int64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    // forLocale hands over ownership of the rules, so the unique_ptr frees them on each return.
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
    if (U_FAILURE(status) || !rules) return "other";
    std::string category;
    rules->select(static_cast<double>(count)).toUTF8String(category);
    return category.empty() ? "other" : category;
}

}  // namespace

std::string localized(std::string_view english) {
    return currentTable().lookup(english);
}

std::string localizedPlural(std::string_view english, std::int64_t count) {
    std::string language = currentLanguage();
    std::optional<std::string> form = currentTable().pluralForm(english, pluralCategory(language, count));
    // The category is worked out again with English rules, since categories differ between
    // languages: 3 is "few" in Polish, but English has only "one" and "other" for such counts.
    if (!form) {
        static const LocalizationTable englishTable = LocalizationTable::load(Bundle::main(), "en");
        form = englishTable.pluralForm(english, pluralCategory("en", count));
    }
    std::string text = form ? *form : std::string(english);
    if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

}  // namespace base

namespace base {

namespace {

// The first readable table of that name for the language, its base language or English.
std::optional<Dictionary> loadNamedTable(const Bundle& bundle, std::string_view table,
                                         std::string_view language) {
    std::string full(language);
    // "pt_BR" gives "pt_BR", "pt", "en". Unlike LocalizationTable::load, English is part of the
    // chain, so a key need not be readable text itself.
    std::vector<std::string> languages{full, full.substr(0, full.find('_')), "en"};
    for (const std::string& name : languages) {
        auto path = bundle.pathForResource(std::string(table), "plist", "Localization/" + name);
        if (!path) continue;
        auto entries = PropertyList::readFile(*path);
        if (entries && entries->isDictionary()) return std::move(*entries->dictionaryValue());
        log("Localization: ignoring unreadable table " + *path);
    }
    return std::nullopt;
}

}  // namespace

std::string localizedStringFromTable(std::string_view key, std::string_view table) {
    static std::mutex mutex;
    static std::map<std::string, LocalizationTable, std::less<>> tables;
    // Held during loading as well, so threads asking for the same new table read it once, and no
    // search runs while the map is changing.
    std::lock_guard lock(mutex);
    auto found = tables.find(table);
    if (found == tables.end()) {
        // A failed load is stored as an empty table. Later calls then return the key without
        // searching the bundle again.
        auto entries = loadNamedTable(Bundle::main(), table, currentLanguage());
        found =
            tables
                .emplace(std::string(table), LocalizationTable(entries ? std::move(*entries) : Dictionary()))
                .first;
    }
    return found->second.lookup(key);
}

}  // namespace base
