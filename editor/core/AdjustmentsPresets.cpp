/*
 * Converts presets to and from their property-list form and keeps an editable list in step with
 * the user defaults. Reading filters entries one by one, so a bad entry costs only itself, while
 * writing replaces the whole stored array. ZOVEditPresetsList changes its copy in memory first and
 * then saves all of it. Call loadPresets before the first edit, or that edit's save overwrites the
 * stored list with the still empty copy plus the change.
 */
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
        // Runs before the steps are moved into the preset, so nothing that fails the check reaches
        // the list.
        if (auto problem = EditSettingsCheck::problemWithAdjustments(*adjustments)) {
            base::logf("AdjustmentsPresets: a stored preset is left out (%s)", problem->c_str());
            continue;
        }
        ZOVEditPreset preset;
        const auto title = fields->find("localizedTitle");
        // A missing title, or one that is not a string, does not drop the entry; the preset stays
        // with an empty name.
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

void ZOVEditPresetsList::loadPresets() { presets_ = AdjustmentsPresets::load(defaults_); }

std::optional<std::size_t> ZOVEditPresetsList::indexOfPresetNamed(const std::string& name) const {
    // Names may repeat and the first match wins: in A, B, A the name A gives 0.
    for (std::size_t i = 0; i < presets_.size(); ++i)
        if (presets_[i].localizedTitle == name) return i;
    return std::nullopt;
}

void ZOVEditPresetsList::addPreset(const std::string& name, const ZOVImageAdjustments& adjustments) {
    // The settings are not checked here but when the list is next read.
    presets_.push_back({name, adjustments});
    savePresets();
}

bool ZOVEditPresetsList::replaceAdjustments(std::size_t index, const ZOVImageAdjustments& adjustments) {
    if (index >= presets_.size()) return false;
    presets_[index].imageAdjustments = adjustments;
    savePresets();
    return true;
}

bool ZOVEditPresetsList::rename(std::size_t index, const std::string& name) {
    if (index >= presets_.size()) return false;
    presets_[index].localizedTitle = name;
    savePresets();
    return true;
}

bool ZOVEditPresetsList::remove(std::size_t index) {
    if (index >= presets_.size()) return false;
    // Later presets move down by one, so indices a caller kept from before no longer fit.
    presets_.erase(presets_.begin() + static_cast<std::ptrdiff_t>(index));
    savePresets();
    return true;
}

// The target is the index the preset has afterwards, counted with it already taken out: moving 0
// to 2 in A, B, C, D gives B, C, A, D. The last index is valid too, because the insert then lands
// at the end of the shortened list.
bool ZOVEditPresetsList::move(std::size_t from, std::size_t to) {
    if (from >= presets_.size() || to >= presets_.size()) return false;
    ZOVEditPreset preset = std::move(presets_[from]);
    presets_.erase(presets_.begin() + static_cast<std::ptrdiff_t>(from));
    presets_.insert(presets_.begin() + static_cast<std::ptrdiff_t>(to), std::move(preset));
    savePresets();
    return true;
}
