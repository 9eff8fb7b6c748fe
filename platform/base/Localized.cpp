#include "platform/base/Localized.h"

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace base {

std::string localizedFormat(std::string_view english, std::string_view placeholder, std::string_view value) {
    std::string text = localized(english);
    if (const auto at = text.find(placeholder); !placeholder.empty() && at != std::string::npos)
        text.replace(at, placeholder.size(), value);
    return text;
}

std::string currentLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find(':'));  // LANGUAGE lists several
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
    if (found == entries_.end() || !found->second.isString() || found->second.string()->empty())
        return std::string(english);
    return *found->second.string();
}

std::string localized(std::string_view english) {
    // A function-local static is initialised once even when several threads arrive together.
    static const LocalizationTable table = LocalizationTable::load(Bundle::main(), currentLanguage());
    return table.lookup(english);
}

}  // namespace base

namespace base {

namespace {

// The first readable table of that name for the language, its base language or English.
std::optional<Dictionary> loadNamedTable(const Bundle& bundle, std::string_view table,
                                         std::string_view language) {
    std::string full(language);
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
    std::lock_guard lock(mutex);
    auto found = tables.find(table);
    if (found == tables.end()) {
        auto entries = loadNamedTable(Bundle::main(), table, currentLanguage());
        found =
            tables
                .emplace(std::string(table), LocalizationTable(entries ? std::move(*entries) : Dictionary()))
                .first;
    }
    return found->second.lookup(key);
}

}  // namespace base
