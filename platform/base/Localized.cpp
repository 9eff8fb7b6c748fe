#include "platform/base/Localized.h"

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include <cstdlib>

namespace base {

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
