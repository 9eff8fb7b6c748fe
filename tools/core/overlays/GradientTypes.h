// The gradient mask's types as the gradient tool offers them: which overlay each shows, and the type last
// chosen, kept in the user defaults under "GradientType".
#pragma once

#include <cstdint>

namespace base {
class UserDefaults;
}

namespace gradienttypes {

enum class GradientType : std::int64_t { None = 0, Linear = 1, MirroredLinear = 2, Circular = 3, Elliptical = 4 };
inline constexpr const char* kDefaultsKey = "GradientType";
inline constexpr std::int64_t kTypeCount = 5;

// A stored or selected index as a type: anything outside 0..4 is no gradient.
GradientType gradientTypeForIndex(std::int64_t index);
// The type to open with: the stored one, circular when none is stored, no gradient for an unknown one.
GradientType rememberedGradientType(const base::UserDefaults& defaults);
void rememberGradientType(base::UserDefaults& defaults, GradientType type);

}  // namespace gradienttypes
