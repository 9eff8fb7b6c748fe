// ZOVFramePack: one frame pack folder with its templates and thumbnail.
#pragma once

#include "decorations/core/ZOVFrameTemplate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZOVFramePack;
using ZOVFramePackPtr = std::shared_ptr<ZOVFramePack>;

class ZOVFramePack {
public:
    // The pack in that folder; none when it lists no frames and has no sub-folders, or its version is not 1.
    static ZOVFramePackPtr packWithURL(const std::string& folder);

    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    const std::optional<std::string>& thumbnailImageFilename() const { return thumbnailImageFilename_; }
    static constexpr std::size_t kCollageTemplates = 3;
    static constexpr double kCollageSide = 80;
    static constexpr double kCollageMaximumRotation = 0.19634954084936207;  // pi / 16

    // The pack's thumbnail image (made on first request and kept): its own, else a collage of its first
    // frames' thumbnails.
    const ui::Image& thumbnailImage();
    const std::vector<ZOVFrameTemplatePtr>& templates() const { return templates_; }

private:
    ZOVFramePack() = default;
    ui::Image collageOfFirstThumbnails() const;

    std::string name_;
    std::string displayName_;
    std::optional<std::string> thumbnailImageFilename_;
    std::optional<ui::Image> thumbnailImage_;
    std::vector<ZOVFrameTemplatePtr> templates_;
};
