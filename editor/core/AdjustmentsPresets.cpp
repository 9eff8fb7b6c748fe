#include "editor/core/AdjustmentsPresets.h"

#include "editor/core/EditSettingsCheck.h"
#include "platform/base/Log.h"

namespace AdjustmentsPresets {

std::vector<ZOVEditPreset> fromPropertyList(const base::Value& value) {
    std::vector<ZOVEditPreset> presets;
    const base::Array* entries = value.arrayValue();
    if (!entries) return presets;
    for (const base::Value& entry : *entries) {
        const base::Dictionary* fields = entry.dictionaryValue();
        if (!fields) continue;
        const auto steps = fields->find("imageAdjustments");
        if (steps == fields->end() || !steps->second.isArray()) continue;
        auto adjustments = ZOVImageAdjustments::imageAdjustmentsFromPropertyList(steps->second);
        if (!adjustments) continue;
        if (auto problem = EditSettingsCheck::problemWithAdjustments(*adjustments)) {
            base::logf("AdjustmentsPresets: a stored preset is left out (%s)", problem->c_str());
            continue;
        }
        ZOVEditPreset preset;
        const auto title = fields->find("localizedTitle");
        if (title != fields->end())
            if (const std::string* text = title->second.string()) preset.localizedTitle = *text;
        preset.imageAdjustments = std::move(*adjustments);
        presets.push_back(std::move(preset));
    }
    return presets;
}

std::vector<ZOVEditPreset> load(const base::UserDefaults& defaults) {
    return fromPropertyList(defaults.value(kDefaultsKey));
}

base::Value propertyList(const std::vector<ZOVEditPreset>& presets) {
    base::Array entries;
    entries.reserve(presets.size());
    for (const auto& preset : presets) {
        entries.push_back(base::Value(base::Dictionary{
            {"localizedTitle", base::Value(preset.localizedTitle)},
            {"imageAdjustments", preset.imageAdjustments.propertyList()},
        }));
    }
    return base::Value(std::move(entries));
}

void save(const std::vector<ZOVEditPreset>& presets, base::UserDefaults& defaults) {
    defaults.setValue(kDefaultsKey, propertyList(presets));
}

}  // namespace AdjustmentsPresets
