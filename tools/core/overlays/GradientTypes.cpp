/*
 * Maps stored integers to gradient types, with None for those out of range, and remembers the last
 * type in the user defaults.
 */
#include "tools/core/overlays/GradientTypes.h"

#include "platform/base/UserDefaults.h"

namespace gradienttypes {

GradientType gradientTypeForIndex(std::int64_t index) {
    if (index < 0 || index >= kTypeCount) return GradientType::None;
    return GradientType(index);
}

GradientType rememberedGradientType(const base::UserDefaults& defaults) {
    // Checked separately because the -1 fallback below would yield None.
    if (defaults.value(kDefaultsKey).isNull()) return GradientType::Circular;
    return gradientTypeForIndex(defaults.integerForKey(kDefaultsKey, -1));
}

void rememberGradientType(base::UserDefaults& defaults, GradientType type) {
    defaults.setValue(kDefaultsKey, base::Value(std::int64_t(type)));
}

}  // namespace gradienttypes
