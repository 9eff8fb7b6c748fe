// ZOVStickerPack: one sticker pack folder, its names, thumbnail and stickers.
#pragma once

#include "decorations/core/ZOVStickerTemplate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZOVStickerPack;
using ZOVStickerPackPtr = std::shared_ptr<ZOVStickerPack>;

class ZOVStickerPack {
public:
    // The pack in that folder; none when its manifest has a version other than 1 or no name. A folder without
    // a readable manifest becomes a pack of the pictures it holds.
    static ZOVStickerPackPtr packWithURL(const std::string& folder);

    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    const std::optional<std::string>& thumbnailImageFilename() const { return thumbnailImageFilename_; }
    // Loaded on the first successful read and kept; null when the pack has no thumbnail file.
    ui::Image thumbnailImage();
    void setThumbnailImage(ui::Image image) { thumbnailImage_ = std::move(image); }
    const std::vector<ZOVStickerTemplatePtr>& templates() const { return templates_; }
    ZOVStickerTemplatePtr stickerWithName(std::string_view name) const;

private:
    ZOVStickerPack() = default;

    std::string name_;
    std::string displayName_;
    std::optional<std::string> thumbnailImageFilename_;
    ui::Image thumbnailImage_;
    std::vector<ZOVStickerTemplatePtr> templates_;
};
