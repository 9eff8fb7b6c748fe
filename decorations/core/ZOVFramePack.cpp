/*
 * Builds one frame pack from a folder and supplies the picture that represents it. The factory
 * collects frame folder names from "pack.plist", or from the directory when the plist lists none,
 * checks the version, then turns each usable folder into a template. Templates keep their listed
 * order, which also decides which frames appear in the collage. The thumbnail is resolved lazily
 * from the pack's own image or from its templates.
 */
#include "decorations/core/ZOVFramePack.h"

#include "decorations/core/ContentFolder.h"
#include "engine/core/UIImageCollageFilter.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"

#include <algorithm>
#include <filesystem>

ZOVFramePackPtr ZOVFramePack::packWithURL(const std::string& folder) {
    ZOVFramePackPtr pack(new ZOVFramePack());
    pack->name_ = ContentFolder::lastComponent(folder);
    // The display name is looked up by folder name, before the plist's "name" can replace name_
    // below.
    pack->displayName_ = base::localizedStringFromTable(pack->name_, "Frames");

    // A trailing slash leaves the path without a filename, so it is dropped first:
    // "/app/Frames/Wood/" and "/app/Frames/Wood" both give the prefix "Frames/Wood".
    std::filesystem::path path(folder);
    if (!path.has_filename()) path = path.parent_path();
    const std::string resourcePrefix = path.parent_path().filename().string() + "/" + pack->name_;

    base::Dictionary properties =
        ContentFolder::readDictionary(ContentFolder::join(folder, "pack.plist")).value_or(base::Dictionary());
    std::vector<std::string> frames;
    // Once "frames" is an array, it is final: if it is empty or its entries are rejected, the
    // result is a pack without templates, and the directory is not listed instead.
    if (auto listed = properties.find("frames"); listed != properties.end() && listed->second.isArray()) {
        for (const base::Value& entry : *listed->second.arrayValue()) {
            const std::string* frameName = entry.string();
            if (frameName && ContentFolder::isPlainName(*frameName))
                frames.push_back(*frameName);
            else
                base::logf("ZOVFramePack: ignoring frame entry %s in %s", entry.description().c_str(),
                           pack->name_.c_str());
        }
    } else {
        frames = ContentFolder::listing(folder, true);
        if (frames.empty()) return nullptr;
    }
    // A missing version is accepted; one that is present must read as 1.
    if (auto version = properties.find("version");
        version != properties.end() && version->second.toInt(0) != 1) {
        base::logf("ZOVFramePack: %s has an unsupported version", pack->name_.c_str());
        return nullptr;
    }
    if (auto name = ContentFolder::stringForKey(properties, "name")) pack->name_ = *name;
    if (auto thumbnail = ContentFolder::stringForKey(properties, "thumbnailFilename"))
        pack->thumbnailImageFilename_ = resourcePrefix + "/" + *thumbnail;

    // Names that do not lead to a folder yield null and are skipped, so templates_ holds no null
    // pointers and the collage can dereference them unchecked.
    for (const std::string& frameName : frames)
        if (auto frame = ZOVFrameTemplate::templateWithURL(ContentFolder::join(folder, frameName)))
            pack->templates_.push_back(std::move(frame));
    return pack;
}

const ui::Image& ZOVFramePack::thumbnailImage() {
    if (!thumbnailImage_) {
        ui::Image image;
        if (thumbnailImageFilename_) {
            image = ui::Image::namedAtPath(*thumbnailImageFilename_);
            if (image.isNull()) base::logf("ZOVFramePack: %s has no thumbnail image", name_.c_str());
        }
        // The optional is filled whatever the outcome, so a failed lookup is neither repeated nor
        // logged again.
        thumbnailImage_ = image.isNull() ? collageOfFirstThumbnails() : std::move(image);
    }
    return *thumbnailImage_;
}

// Without a thumbnail of its own, a pack shows its first three frames' thumbnails (the third one first, so
// the first lies on top), skipping the empty frame and frames without a thumbnail.
ui::Image ZOVFramePack::collageOfFirstThumbnails() const {
    std::vector<ui::Image> thumbnails;
    // The decrement happens inside the test, so the unsigned index stops cleanly at zero: five
    // templates visit 2, 1, 0, and an empty pack visits none.
    for (std::size_t index = std::min<std::size_t>(templates_.size(), kCollageTemplates); index-- > 0;) {
        const ZOVFrameTemplatePtr& frame = templates_[index];
        if (frame->name().empty() || frame->thumbnailImage().isNull()) continue;
        thumbnails.push_back(frame->thumbnailImage());
    }
    return UIImageCollageFilter::imageCollageWithImages(thumbnails, {kCollageSide, kCollageSide},
                                                        kCollageMaximumRotation, ui::Color(0, 0, 0, 0),
                                                        std::nullopt);
}
