// ZOVEffectPack: one effect pack folder, its display name, thumbnail and templates.
#pragma once

#include "effects/core/ZOVEffectTemplate.h"
#include "platform/ui/Image.h"

#include <memory>
#include <string>
#include <vector>

class ZOVEffectPack;
using ZOVEffectPackPtr = std::shared_ptr<ZOVEffectPack>;

class ZOVEffectPack {
public:
    // The pack in that folder; none when its property list is missing, unreadable or not version 1.
    static ZOVEffectPackPtr packWithURL(const std::string& folder);

    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
    // Null when the pack has no thumbnail file.
    const ui::Image& thumbnailImage() const { return thumbnailImage_; }
    void setThumbnailImage(ui::Image image) { thumbnailImage_ = std::move(image); }
    const std::vector<ZOVEffectTemplatePtr>& templates() const { return templates_; }

    // The first template of that name, or none.
    ZOVEffectTemplatePtr effectWithName(std::string_view name) const;
    void insertTemplate(ZOVEffectTemplatePtr effect, std::size_t index);
    // "<name> effect pack (<n> effects)".
    std::string description() const;

private:
    ZOVEffectPack() = default;

    std::string name_;
    std::string displayName_;
    ui::Image thumbnailImage_;
    std::vector<ZOVEffectTemplatePtr> templates_;
};
