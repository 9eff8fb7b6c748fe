// ZOVEffectTemplatesManager: the read-only table of effect packs shipped in the bundle's "Effects" folder.
#pragma once

#include "effects/core/ZOVEffectPack.h"

#include <string>
#include <vector>

class ZOVEffectTemplatesManager {
public:
    // The table of the bundle's "Effects" folder, built once on first use (safe against concurrent calls).
    static ZOVEffectTemplatesManager& sharedManager();

    // The packs of the bundle's "Effects" folder.
    ZOVEffectTemplatesManager();
    // The packs of another folder (an empty table when `folder` is empty).
    explicit ZOVEffectTemplatesManager(const std::string& folder);

    // Appends the packs of the folder: those its manifest names, in order, or, with no usable manifest,
    // every sub-folder in the order the file system lists them.
    void addTemplatesFromDirectory(const std::string& folder);

    const std::vector<ZOVEffectPackPtr>& packs() const { return packs_; }
    const std::vector<ZOVEffectTemplatePtr>& allTemplates() const { return allTemplates_; }
    ZOVEffectPackPtr packWithName(std::string_view name) const;
    ZOVEffectTemplatePtr templateWithName(std::string_view name) const;

private:
    std::vector<ZOVEffectPackPtr> packs_;
    std::vector<ZOVEffectTemplatePtr> allTemplates_;
};
