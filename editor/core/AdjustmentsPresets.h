// AdjustmentsPresets: the user's adjustment presets as kept in the user defaults under
// "AdjustmentsPresets": an array in list order of {"localizedTitle": name, "imageAdjustments": steps}.
// Reading checks every entry: one whose steps are not a list, or whose settings do not fit the edit
// document, is left out of the list (and out of the store at the next save).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editmodel/core/ZOVImageAdjustments.h"
#include "platform/base/UserDefaults.h"

struct ZOVEditPreset {
    std::string localizedTitle;
    ZOVImageAdjustments imageAdjustments;
};

namespace AdjustmentsPresets {

inline constexpr const char* kDefaultsKey = "AdjustmentsPresets";

// The stored list (empty when the key is missing or holds no array).
std::vector<ZOVEditPreset> load(const base::UserDefaults& defaults = base::UserDefaults::standard());
// Rewrites the whole stored list.
void save(const std::vector<ZOVEditPreset>& presets,
          base::UserDefaults& defaults = base::UserDefaults::standard());
// The property-list form of the list.
base::Value propertyList(const std::vector<ZOVEditPreset>& presets);
// The list read from a property list, checked as load() does.
std::vector<ZOVEditPreset> fromPropertyList(const base::Value& value);

}  // namespace AdjustmentsPresets

// The presets list as the side panel edits it: every change is written through at once.
class ZOVEditPresetsList {
public:
    explicit ZOVEditPresetsList(base::UserDefaults& defaults = base::UserDefaults::standard())
        : defaults_(defaults) {}

    // Reads the stored list again (presets added in another editor visit show up).
    void loadPresets();
    const std::vector<ZOVEditPreset>& presets() const { return presets_; }

    // The index of the preset with exactly this name (case-sensitive), if any.
    std::optional<std::size_t> indexOfPresetNamed(const std::string& name) const;
    // Appends a new preset (names need not be unique or non-empty).
    void addPreset(const std::string& name, const ZOVImageAdjustments& adjustments);
    // Replaces a preset's adjustments; its place and name stay. False for an index out of range.
    bool replaceAdjustments(std::size_t index, const ZOVImageAdjustments& adjustments);
    bool rename(std::size_t index, const std::string& name);
    bool remove(std::size_t index);
    // Takes the preset out of `from` and inserts it at `to`.
    bool move(std::size_t from, std::size_t to);

private:
    void savePresets() { AdjustmentsPresets::save(presets_, defaults_); }

    base::UserDefaults& defaults_;
    std::vector<ZOVEditPreset> presets_;
};
