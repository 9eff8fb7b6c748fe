/*
 * Makes effect templates from a pack's dictionary or from ready settings, and points their image
 * settings at files of the pack. The dictionary route checks its input, fills the fields and
 * qualifies the image paths last, because that step reads and rewrites the stored settings. It
 * does so through a temporary edit document: settings in, image parameters changed, settings out.
 */
#include "effects/core/ZOVEffectTemplate.h"

#include "decorations/core/ContentFolder.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Bundle.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"

namespace {

// The only settings that get qualified. An image parameter left out of this list keeps its path as
// the pack wrote it.
const char* const kImageParameters[] = {"ColorCube.LUTImage", "ColorCube.LUTImage2", "Texturize.Texture"};

// The file a qualified image value names, or none when no file is found.
std::optional<std::string> qualifiedImagePath(const std::string& assetsPath, const std::string& value) {
    // Tested before the join, so a name that is turned down never reaches a file lookup.
    if (!ContentFolder::isPlainRelativePath(value)) {
        base::logf("ZOVEffectTemplate: ignoring image name outside its pack: %s", value.c_str());
        return std::nullopt;
    }
    std::string candidate = ContentFolder::join(assetsPath, value);
    // An absolute path means a pack on disk. The value is tried as written, then with each
    // extension, so "grain" can become "grain.png"; the first file found wins and the result
    // carries its extension.
    if (!candidate.empty() && candidate.front() == '/') {
        for (const char* extension : {"", ".png", ".jpg"})
            if (ContentFolder::isFile(candidate + extension)) return candidate + extension;
        return std::nullopt;
    }
    // The lookup only confirms that the resource exists. The bundle-relative path is returned, not
    // the resolved one, so the settings do not depend on where the bundle lies.
    if (base::Bundle::main().pathForResourcePath(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

ZOVEffectTemplatePtr ZOVEffectTemplate::templateWithDictionary(const base::Value& dictionary,
                                                               const std::string& assetsPath) {
    const base::Dictionary* entries = dictionary.dictionaryValue();
    if (!entries) return nullptr;
    auto name = ContentFolder::stringForKey(*entries, "Name");
    auto settings = entries->find("Settings");
    if (!name || settings == entries->end() || !settings->second.isDictionary()) return nullptr;

    ZOVEffectTemplatePtr effect(new ZOVEffectTemplate());
    effect->name_ = *name;
    effect->displayName_ = base::localizedStringFromTable(*name, "Effects");
    effect->filterSettings_ = FilterSettings(*settings->second.dictionaryValue());
    if (auto mapping = entries->find("UserParameterMapping");
        mapping != entries->end() && mapping->second.isDictionary())
        effect->userParameterMapping_ = *mapping->second.dictionaryValue();
    effect->guideType_ = ContentFolder::stringForKey(*entries, "GuideType");
    auto flag = [&](std::string_view key) {
        auto found = entries->find(key);
        return found != entries->end() && found->second.toBool(false);
    };
    effect->isMonochrome_ = flag("IsMonochrome");
    effect->hideTextureControls_ = flag("HideTextureControls");
    auto colorize = entries->find("CanColorize");
    // Unlike the flags above, this one defaults to true: a missing key or a value that is not a
    // number leaves it on, and only a number that reads as false turns it off.
    effect->canColorize_ =
        colorize == entries->end() || !colorize->second.isNumber() || colorize->second.toBool(true);
    if (!assetsPath.empty()) effect->qualifySettingsWithAssetsPath(assetsPath);
    return effect;
}

ZOVEffectTemplatePtr ZOVEffectTemplate::templateWithName(std::string name, std::string displayName,
                                                         base::Dictionary settings) {
    ZOVEffectTemplatePtr effect(new ZOVEffectTemplate());
    effect->name_ = std::move(name);
    effect->displayName_ = std::move(displayName);
    effect->filterSettings_ = FilterSettings(std::move(settings));
    // The member starts out true, so it has to be cleared here; the other two flags already start
    // false.
    effect->canColorize_ = false;
    return effect;
}

ZOVEffectTemplatePtr ZOVEffectTemplate::templateForNoEffect() {
    return templateWithName("No Effect", "None", {});
}

void ZOVEffectTemplate::qualifySettingsWithAssetsPath(const std::string& assetsPath) {
    // The document resolves the dotted parameter names to parameter objects, which can then be
    // read and set one by one.
    FilterConfigurationSet document;
    document.applySettings(filterSettings_);
    bool replaced = false;
    for (const char* path : kImageParameters) {
        ParameterConfigurationPtr parameter = document.parameterConfigurationNamed(path);
        if (!parameter) continue;
        base::Value value = parameter->propertyValue();
        const std::string* text = value.string();
        // Values that are not strings, and empty strings, name no file and are left alone.
        if (!text || text->empty()) continue;
        // When no file is found the old value stays, so the template is still usable by name and
        // keeps its other settings.
        if (auto qualified = qualifiedImagePath(assetsPath, *text)) {
            parameter->applySetting(base::Value(*qualified));
            replaced = true;
        }
    }
    // Read back only after a replacement, so settings without one keep their original form instead
    // of the document's version of them.
    if (replaced) filterSettings_ = document.activeFilterSettings();
}
