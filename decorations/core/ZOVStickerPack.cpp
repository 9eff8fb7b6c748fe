/*
 * Builds a sticker pack from a folder, either from its manifest or from the files it contains.
 * Both sources are reduced to the same kind of dictionary entry, so a single loop creates the
 * stickers. The pack's thumbnail path is settled at that time, but its image is read on request.
 */
#include "decorations/core/ZOVStickerPack.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"

#include <filesystem>

namespace {

// Sticker entries made from the folder's own files, for a pack without a manifest.
std::vector<base::Dictionary> entriesFromListing(const std::string& folder) {
    std::vector<base::Dictionary> entries;
    for (const std::string& file : ContentFolder::listing(folder, false)) {
        // Skips hidden files and names starting with "@", such as the pack's own "@thumb.png".
        if (file.empty() || file.front() == '.' || file.front() == '@') continue;
        std::string name = std::filesystem::path(file).replace_extension().string();
        entries.push_back(base::Dictionary{{"name", base::Value(name)},
                                           {"imageFilename", base::Value(file)},
                                           {"thumbnailFilename", base::Value(name + "@thumb.png")}});
    }
    return entries;
}

}  // namespace

ZOVStickerPackPtr ZOVStickerPack::packWithURL(const std::string& folder) {
    ZOVStickerPackPtr pack(new ZOVStickerPack());
    const std::string folderName = ContentFolder::lastComponent(folder);
    pack->name_ = folderName;
    pack->displayName_ = base::localizedStringFromTable(folderName, "Stickers");

    std::vector<base::Dictionary> entries;
    if (auto manifest = ContentFolder::readDictionary(ContentFolder::join(folder, "manifest.plist"))) {
        auto version = manifest->find("version");
        // A missing version reads as 0 and rejects the pack, unlike a frame pack, where it may be
        // absent.
        std::int64_t number = version == manifest->end() ? 0 : version->second.toInt(0);
        if (number != 1) {
            base::logf("Sticker pack %s invalid version %d", folderName.c_str(), int(number));
            return nullptr;
        }
        auto name = ContentFolder::stringForKey(*manifest, "name");
        if (!name) {
            base::logf("Sticker pack %s missing name", folderName.c_str());
            return nullptr;
        }
        // Only name_ follows the manifest; the display name keeps the one looked up by folder
        // name.
        pack->name_ = *name;
        // A thumbnail path that is not plain and relative is ignored, leaving the pack without a
        // thumbnail file.
        if (auto thumbnail = ContentFolder::stringForKey(*manifest, "thumbnailFilename");
            thumbnail && ContentFolder::isPlainRelativePath(*thumbnail))
            pack->thumbnailImageFilename_ = ContentFolder::join(folder, *thumbnail);
        // Without a "stickers" array the pack is still returned, just with no stickers.
        if (auto stickers = manifest->find("stickers");
            stickers != manifest->end() && stickers->second.isArray()) {
            for (const base::Value& entry : *stickers->second.arrayValue()) {
                if (const base::Dictionary* dictionary = entry.dictionaryValue())
                    entries.push_back(*dictionary);
                else
                    base::logf("Sticker pack %s: ignoring sticker entry %s", folderName.c_str(),
                               entry.description().c_str());
            }
        }
    } else {
        base::logf("Sticker pack %s missing or invalid manifest.plist file", folderName.c_str());
        pack->thumbnailImageFilename_ = ContentFolder::join(folder, "@thumb.png");
        entries = entriesFromListing(folder);
    }
    for (const base::Dictionary& entry : entries)
        pack->templates_.push_back(ZOVStickerTemplate::templateWithDictionary(entry, folder));
    return pack;
}

ui::Image ZOVStickerPack::thumbnailImage() {
    // A null image is not remembered as a failure, so the file is tried again on the next call. An
    // image given to setThumbnailImage() takes precedence, and setting a null one brings the file
    // back into use.
    if (thumbnailImage_.isNull() && thumbnailImageFilename_)
        thumbnailImage_ = ZOVStickerTemplate::imageWithFilePath(*thumbnailImageFilename_);
    return thumbnailImage_;
}

ZOVStickerTemplatePtr ZOVStickerPack::stickerWithName(std::string_view name) const {
    return ContentFolder::firstNamed(templates_, name);
}
