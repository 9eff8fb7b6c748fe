// ZOVStickerTemplate: one sticker of a sticker pack: its names and its two lazily loaded images.
#pragma once

#include "platform/base/Value.h"
#include "platform/ui/Image.h"

#include <memory>
#include <optional>
#include <string>

class ZOVStickerTemplate;
using ZOVStickerTemplatePtr = std::shared_ptr<ZOVStickerTemplate>;

class ZOVStickerTemplate {
public:
    // A sticker from one "stickers" entry; file names are taken relative to `assetsPath` (the pack folder).
    static ZOVStickerTemplatePtr templateWithDictionary(const base::Dictionary& entry,
                                                        const std::string& assetsPath);
    // The image at a full path: the bundle's named image of its last three components
    // ("Stickers/<pack>/<file>") when the file lies in the bundle, else the file itself; null when neither
    // loads.
    static ui::Image imageWithFilePath(const std::string& path);

    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& imageFilePath() const { return imageFilePath_; }
    const std::string& thumbnailFilePath() const { return thumbnailFilePath_; }

    // Loaded on the first successful read and kept; a missing image logs and is retried on every read.
    ui::Image image();
    void setImage(ui::Image image) { image_ = std::move(image); }
    // Loaded on first read and kept; a missing thumbnail logs once and the image stands in.
    ui::Image thumbnail();
    void setThumbnail(ui::Image thumbnail) { thumbnail_ = std::move(thumbnail); }

private:
    ZOVStickerTemplate() = default;

    std::string name_;
    std::string displayName_;
    std::string imageFilePath_;
    std::string thumbnailFilePath_;
    ui::Image image_;
    std::optional<ui::Image> thumbnail_;
};
