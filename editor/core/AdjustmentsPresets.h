// AdjustmentsPresets: the user's adjustment presets as kept in the user defaults under
// "AdjustmentsPresets": an array in list order of {"localizedTitle": name, "imageAdjustments": steps}.
// Reading checks every entry: one whose steps are not a list, or whose settings do not fit the edit
// document, is left out of the list (and out of the store at the next save).
#pragma once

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
