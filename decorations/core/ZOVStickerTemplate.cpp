/*
 * Turns a dictionary entry into a sticker whose two images are read on demand. Creation resolves
 * both file paths inside the assets folder without opening them. Image and thumbnail requests
 * later go through one shared loader, and a missing thumbnail falls back to the full image.
 */
#include "decorations/core/ZOVStickerTemplate.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Bundle.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"

#include <filesystem>

namespace {

// A file name from a sticker entry, when it stays inside the pack folder.
std::optional<std::string> entryFileName(const base::Dictionary& entry, std::string_view key,
                                         const std::string& name) {
    // The result has three cases: no value when the key is absent, so the caller uses a default
    // name; the value when it is acceptable; and an empty string when it is refused, which
    // prevents that default and loads nothing.
    auto value = ContentFolder::stringForKey(entry, key);
    if (!value) return std::nullopt;
    if (ContentFolder::isPlainRelativePath(*value)) return value;
    base::logf("Warning: sticker %s names a file outside its pack: %s", name.c_str(), value->c_str());
    return std::string();
}

}  // namespace

ZOVStickerTemplatePtr ZOVStickerTemplate::templateWithDictionary(const base::Dictionary& entry,
                                                                 const std::string& assetsPath) {
    ZOVStickerTemplatePtr sticker(new ZOVStickerTemplate());
    sticker->name_ = ContentFolder::stringForKey(entry, "name").value_or(std::string());
    sticker->displayName_ = base::localizedStringFromTable(sticker->name_, "Stickers");
    if (sticker->displayName_.empty()) sticker->displayName_ = sticker->name_;
    // Without file names in the entry, a sticker "Cat" uses "Cat.png" and "Cat Thumbnail.png".
    std::string image =
        entryFileName(entry, "imageFilename", sticker->name_).value_or(sticker->name_ + ".png");
    std::string thumbnail =
        entryFileName(entry, "thumbnailFilename", sticker->name_).value_or(sticker->name_ + " Thumbnail.png");
    // A name that would leave the pack folder loads nothing.
    auto inPack = [&](const std::string& file) {
        // The path is checked again because the default names are built from the sticker's name,
        // which has not been checked.
        if (file.empty() || !ContentFolder::isPlainRelativePath(file)) return std::string();
        return assetsPath.empty() ? file : ContentFolder::join(assetsPath, file);
    };
    sticker->imageFilePath_ = inPack(image);
    sticker->thumbnailFilePath_ = inPack(thumbnail);
    return sticker;
}

ui::Image ZOVStickerTemplate::imageWithFilePath(const std::string& path) {
    if (path.empty()) return ui::Image();
    std::filesystem::path file(path);
    if (base::Bundle::main().containsPath(path)) {
        std::filesystem::path pack = file.parent_path();
        // The resource name is made of the last three path components, as in
        // "Stickers/Animals/Cat.png". If the named lookup fails, the file itself is tried below.
        if (!pack.parent_path().filename().empty()) {
            std::string resource = pack.parent_path().filename().string() + "/" + pack.filename().string() +
                                   "/" + file.filename().string();
            ui::Image image = ui::Image::namedAtPath(resource);
            if (!image.isNull()) return image;
        }
    }
    if (!ContentFolder::isFile(path)) return ui::Image();
    return ui::Image::fromFile(path);
}

ui::Image ZOVStickerTemplate::image() {
    // A failed read stays null, so later calls try again and repeat the warning.
    if (image_.isNull()) {
        image_ = imageWithFilePath(imageFilePath_);
        if (image_.isNull())
            base::logf("Warning: sticker %s missing image file %s", name_.c_str(), imageFilePath_.c_str());
    }
    return image_;
}

ui::Image ZOVStickerTemplate::thumbnail() {
    if (!thumbnail_) {
        ui::Image loaded = imageWithFilePath(thumbnailFilePath_);
        if (loaded.isNull()) {
            base::logf("Warning: sticker %s missing thumbnail file %s", name_.c_str(),
                       thumbnailFilePath_.c_str());
            loaded = image();
        }
        // Whatever was obtained is kept, even a null image, so a missing thumbnail is looked up
        // and logged once.
        thumbnail_ = std::move(loaded);
    }
    return *thumbnail_;
}
