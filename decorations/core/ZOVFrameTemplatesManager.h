// ZOVFrameTemplatesManager: the registry of frame packs shipped in the bundle's "Frames" folder.
#pragma once

#include "decorations/core/ZOVFramePack.h"

#include <string>
#include <vector>

class ZOVFrameTemplatesManager {
public:
    // The registry of the bundle's "Frames" folder, built once on first use (safe against concurrent calls).
    static ZOVFrameTemplatesManager& sharedManager();

    // The packs of the bundle's "Frames" folder.
    ZOVFrameTemplatesManager();
    // The packs of another folder (an empty registry when `folder` is empty).
    explicit ZOVFrameTemplatesManager(const std::string& folder);

    // Appends the packs its manifest names, in order, or, with no usable manifest, every sub-folder in the
    // order the file system lists them.
    void addTemplatesFromDirectory(const std::string& folder);

    const std::vector<ZOVFramePackPtr>& packs() const { return packs_; }
    const std::vector<ZOVFrameTemplatePtr>& allTemplates() const { return allTemplates_; }
    // The first template of that name; none for "" (the empty frame belongs to no pack).
    ZOVFrameTemplatePtr templateWithName(std::string_view name) const;
    // The first pack holding that very template object.
    ZOVFramePackPtr packForTemplate(const ZOVFrameTemplatePtr& frame) const;

private:
    std::vector<ZOVFramePackPtr> packs_;
    std::vector<ZOVFrameTemplatePtr> allTemplates_;
};
