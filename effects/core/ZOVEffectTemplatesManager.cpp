/*
 * Loads effect packs from a folder into two tables, the packs and a flat list of templates, and
 * answers lookups by name from them. Both tables are handed to the same append call, so a further
 * folder adds to what is there.
 */
#include "effects/core/ZOVEffectTemplatesManager.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Bundle.h"

ZOVEffectTemplatesManager& ZOVEffectTemplatesManager::sharedManager() {
    static ZOVEffectTemplatesManager manager;
    return manager;
}

ZOVEffectTemplatesManager::ZOVEffectTemplatesManager()
    : ZOVEffectTemplatesManager(ContentFolder::join(base::Bundle::main().resourcePath(), "Effects")) {}

ZOVEffectTemplatesManager::ZOVEffectTemplatesManager(const std::string& folder) {
    if (!folder.empty()) addTemplatesFromDirectory(folder);
}

void ZOVEffectTemplatesManager::addTemplatesFromDirectory(const std::string& folder) {
    ContentFolder::appendPacks(folder, ContentFolder::packFolderNames(folder, "ZOVEffectTemplatesManager"),
                               ZOVEffectPack::packWithURL, packs_, allTemplates_);
}

ZOVEffectPackPtr ZOVEffectTemplatesManager::packWithName(std::string_view name) const {
    return ContentFolder::firstNamed(packs_, name);
}

ZOVEffectTemplatePtr ZOVEffectTemplatesManager::templateWithName(std::string_view name) const {
    // Searches across packs, so the first of several templates sharing a name wins. A template put
    // into a pack with insertTemplate does not enter this list.
    return ContentFolder::firstNamed(allTemplates_, name);
}
