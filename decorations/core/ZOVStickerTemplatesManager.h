// ZOVStickerTemplatesManager: the read-only table of sticker packs shipped in the bundle's "Stickers" folder.
#pragma once

#include "decorations/core/ZOVStickerPack.h"

#include <string>
#include <vector>

class ZOVStickerTemplatesManager {
public:
    // The table of the bundle's "Stickers" folder, built once on first use (safe against concurrent calls).
    static ZOVStickerTemplatesManager& sharedManager();

    ZOVStickerTemplatesManager();
    // The packs of another folder (an empty table when `folder` is empty).
    explicit ZOVStickerTemplatesManager(const std::string& folder);

    // Appends the packs its manifest names, in order; nothing without a manifest.
    void addTemplatesFromDirectory(const std::string& folder);

    const std::vector<ZOVStickerPackPtr>& packs() const { return packs_; }
    const std::vector<ZOVStickerTemplatePtr>& allTemplates() const { return allTemplates_; }
    ZOVStickerPackPtr packWithName(std::string_view name) const;
    // The sticker a stored sticker definition names ("Name" in the pack called "Pack"); none when either is
    // missing.
    ZOVStickerTemplatePtr templateWithName(std::string_view name, std::string_view packName) const;

private:
    std::vector<ZOVStickerPackPtr> packs_;
    std::vector<ZOVStickerTemplatePtr> allTemplates_;
};
