/*
 * Keeps a registry of frame packs plus a flat list of their templates. Both lists are filled
 * together by addTemplatesFromDirectory(), which hands ZOVFramePack::packWithURL to the shared
 * folder loader, and the lookups then search them in order.
 */
#include "decorations/core/ZOVFrameTemplatesManager.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Bundle.h"

#include <algorithm>

ZOVFrameTemplatesManager& ZOVFrameTemplatesManager::sharedManager() {
    static ZOVFrameTemplatesManager manager;
    return manager;
}

ZOVFrameTemplatesManager::ZOVFrameTemplatesManager()
    : ZOVFrameTemplatesManager(ContentFolder::join(base::Bundle::main().resourcePath(), "Frames")) {}

ZOVFrameTemplatesManager::ZOVFrameTemplatesManager(const std::string& folder) {
    if (!folder.empty()) addTemplatesFromDirectory(folder);
}

void ZOVFrameTemplatesManager::addTemplatesFromDirectory(const std::string& folder) {
    ContentFolder::appendPacks(folder, ContentFolder::packFolderNames(folder, "ZOVFrameTemplatesManager"),
                               ZOVFramePack::packWithURL, packs_, allTemplates_);
}

ZOVFrameTemplatePtr ZOVFrameTemplatesManager::templateWithName(std::string_view name) const {
    return ContentFolder::firstNamed(allTemplates_, name);
}

ZOVFramePackPtr ZOVFrameTemplatesManager::packForTemplate(const ZOVFrameTemplatePtr& frame) const {
    if (!frame) return nullptr;
    // The search compares shared pointers, so it matches the object itself and ignores the
    // template's name-based equality. Two packs may hold frames of the same name and each frame
    // still finds its own pack.
    for (const ZOVFramePackPtr& pack : packs_)
        if (std::find(pack->templates().begin(), pack->templates().end(), frame) != pack->templates().end())
            return pack;
    return nullptr;
}
