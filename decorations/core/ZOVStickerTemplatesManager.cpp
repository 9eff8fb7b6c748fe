/*
 * Fills packs_ and allTemplates_ from a folder of sticker packs and answers lookups by name. A
 * non-empty folder goes from the constructor to addTemplatesFromDirectory, which hands both lists
 * to ContentFolder to be appended to. A further call adds to what is already there.
 */
#include "decorations/core/ZOVStickerTemplatesManager.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Bundle.h"

ZOVStickerTemplatesManager& ZOVStickerTemplatesManager::sharedManager() {
    static ZOVStickerTemplatesManager manager;
    return manager;
}

ZOVStickerTemplatesManager::ZOVStickerTemplatesManager()
    : ZOVStickerTemplatesManager(ContentFolder::join(base::Bundle::main().resourcePath(), "Stickers")) {}

ZOVStickerTemplatesManager::ZOVStickerTemplatesManager(const std::string& folder) {
    if (!folder.empty()) addTemplatesFromDirectory(folder);
}

void ZOVStickerTemplatesManager::addTemplatesFromDirectory(const std::string& folder) {
    ContentFolder::appendPacks(folder, ContentFolder::manifestEntries(folder, "ZOVStickerTemplatesManager"),
                               ZOVStickerPack::packWithURL, packs_, allTemplates_);
}

ZOVStickerPackPtr ZOVStickerTemplatesManager::packWithName(std::string_view name) const {
    return ContentFolder::firstNamed(packs_, name);
}

ZOVStickerTemplatePtr ZOVStickerTemplatesManager::templateWithName(std::string_view name,
                                                                   std::string_view packName) const {
    // The pack is found first, so equal sticker names in two packs stay apart; an unknown pack
    // gives null.
    ZOVStickerPackPtr pack = packWithName(packName);
    return pack ? pack->stickerWithName(name) : nullptr;
}
