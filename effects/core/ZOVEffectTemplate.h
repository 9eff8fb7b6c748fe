// ZOVEffectTemplate: one effect of an effect pack, a named preset of edit-document settings plus the
// metadata the effects tool drives it with.
#pragma once

#include "editmodel/core/FilterSettings.h"
#include "platform/base/Value.h"

#include <memory>
#include <optional>
#include <string>

class ZOVEffectTemplate;
using ZOVEffectTemplatePtr = std::shared_ptr<ZOVEffectTemplate>;

class ZOVEffectTemplate {
public:
    // A template from a pack's template dictionary; none without "Name" or "Settings". With a non-empty
    // assets path the image paths of the settings are qualified with it.
    static ZOVEffectTemplatePtr templateWithDictionary(const base::Value& dictionary,
                                                       const std::string& assetsPath);
    // A template with those settings: no mapping, all flags false, no path qualification.
    static ZOVEffectTemplatePtr templateWithName(std::string name, std::string displayName,
                                                 base::Dictionary settings);
    // "No Effect", shown as "None", with empty settings.
    static ZOVEffectTemplatePtr templateForNoEffect();

    // Rewrites "ColorCube.LUTImage", "ColorCube.LUTImage2" and "Texturize.Texture" to paths of files found
    // under the assets path (bundle-relative for a pack in the bundle). Values that are not plain relative
    // names are left as written, with a log line.
    void qualifySettingsWithAssetsPath(const std::string& assetsPath);

    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    const FilterSettings& filterSettings() const { return filterSettings_; }
    const std::optional<base::Dictionary>& userParameterMapping() const { return userParameterMapping_; }
    const std::optional<std::string>& guideType() const { return guideType_; }
    bool isMonochrome() const { return isMonochrome_; }
    bool hideTextureControls() const { return hideTextureControls_; }
    bool canColorize() const { return canColorize_; }

private:
    ZOVEffectTemplate() = default;

    std::string name_;
    std::string displayName_;
    FilterSettings filterSettings_;
    std::optional<base::Dictionary> userParameterMapping_;
    std::optional<std::string> guideType_;
    bool isMonochrome_ = false;
    bool hideTextureControls_ = false;
    bool canColorize_ = true;
};
