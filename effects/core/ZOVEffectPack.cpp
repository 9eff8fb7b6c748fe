/*
 * Builds a pack from a folder whose last path component is the pack's name; that name also selects
 * the thumbnail, the property list and the localized title. The assets path is settled first,
 * since each template needs it to qualify its image settings. A bad property list or version
 * refuses the whole pack, while a bad effect entry costs only that entry.
 */
#include "effects/core/ZOVEffectPack.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"

#include <algorithm>
#include <filesystem>

ZOVEffectPackPtr ZOVEffectPack::packWithURL(const std::string& folder) {
    ZOVEffectPackPtr pack(new ZOVEffectPack());
    pack->name_ = ContentFolder::lastComponent(folder);
    pack->displayName_ = base::localizedStringFromTable(pack->name_, "Effects");

    std::string assetsPath;
    if (base::Bundle::main().containsPath(folder)) {
        // A pack in the bundle is addressed by bundle-relative paths: "Effects/<name>".
        std::filesystem::path path(folder);
        // A trailing slash leaves the path without a filename. Uncut, a folder ending in
        // "Effects/Retro/" would have "Retro" as its parent's name and yield "Retro/Retro" instead
        // of "Effects/Retro".
        if (!path.has_filename()) path = path.parent_path();
        assetsPath = ContentFolder::join(path.parent_path().filename().string(), pack->name_);
        pack->thumbnailImage_ = ui::Image::namedAtPath(assetsPath + "/" + pack->name_ + "-thumbnail");
    } else {
        // Outside the bundle the folder is used as given; when it is absolute, the templates look
        // for their images as files on disk.
        assetsPath = folder;
        pack->thumbnailImage_ = ui::Image::fromFile(ContentFolder::join(folder, pack->name_ + "-thumbnail"));
    }

    auto properties = ContentFolder::readDictionary(ContentFolder::join(folder, pack->name_ + ".plist"));
    if (!properties) {
        base::logf("ZOVEffectPack: no readable property list in %s", folder.c_str());
        return nullptr;
    }
    auto version = properties->find("version");
    // The fallback of 0 is not an accepted version, so a value that cannot be read as an integer
    // is refused like a wrong one.
    if (version == properties->end() || version->second.toInt(0) != 1) {
        base::logf("ZOVEffectPack: %s has an unsupported version", pack->name_.c_str());
        return nullptr;
    }
    // A missing "effects" key, or one that is not an array, still gives a valid pack with no
    // templates.
    if (auto effects = properties->find("effects"); effects != properties->end()) {
        if (const base::Array* entries = effects->second.arrayValue()) {
            for (const base::Value& entry : *entries) {
                if (auto effect = ZOVEffectTemplate::templateWithDictionary(entry, assetsPath))
                    pack->templates_.push_back(std::move(effect));
                else
                    base::logf("ZOVEffectPack: skipping an effect without name or settings in %s",
                               pack->name_.c_str());
            }
        }
    }
    return pack;
}

ZOVEffectTemplatePtr ZOVEffectPack::effectWithName(std::string_view name) const {
    return ContentFolder::firstNamed(templates_, name);
}

void ZOVEffectPack::insertTemplate(ZOVEffectTemplatePtr effect, std::size_t index) {
    // An index past the end is clamped to the size, so index 10 in a pack of 3 appends.
    templates_.insert(templates_.begin() + std::ptrdiff_t(std::min(index, templates_.size())),
                      std::move(effect));
}

std::string ZOVEffectPack::description() const {
    return base::format("%s effect pack (%d effects)", name_.c_str(), int(templates_.size()));
}
