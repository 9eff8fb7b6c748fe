// Helpers shared by the catalogue's filter families.
#include "platform/imaging/filters/CatalogueFilters.h"

namespace imaging::filters::catalogue {

Image colorImage(const Filter& filter, const std::string& key, const Color& fallback) {
    return Image::constantColor(filter.colorForKey(key).value_or(fallback));
}

base::Point pointForKey(const Filter& filter, const std::string& key) {
    return filter.vectorForKey(key).point();
}

base::Rect outset(const base::Rect& rect, double amount) {
    if (rect.isNull() || rect.isInfinite()) return rect;
    // A negative inset grows the rectangle: with an amount of 8, a width of 100 becomes 116.
    return rect.insetBy(-amount, -amount);
}

Image gaussianBlur(const Image& image, double sigma) {
    if (!image || sigma <= 0) return image;
    // The blur is looked up by name, so registerBlurFilters must have run first.
    return image.applyingFilter("CIGaussianBlur", {{"inputRadius", sigma}});
}

std::shared_ptr<const Kernel> kernelFromSource(const char* source) {
    std::string error;
    // Takes the first kernel in the source; at(0) throws if parsing yields none.
    return Kernel::parse(source, &error).at(0);
}

// Both curve functions clamp negatives to zero first, as GLSL pow is undefined for a negative
// base; values above 1 are not clamped.
const char* const kColorHelpers = R"(
float cat_luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 cat_toSrgb(vec3 v) {
    vec3 a = max(v, vec3(0.0));
    return mix(1.055 * pow(a, vec3(1.0 / 2.4)) - 0.055, a * 12.92, vec3(lessThanEqual(a, vec3(0.0031308))));
}
vec3 cat_fromSrgb(vec3 v) {
    vec3 a = max(v, vec3(0.0));
    return mix(pow((a + 0.055) / 1.055, vec3(2.4)), a / 12.92, vec3(lessThanEqual(a, vec3(0.04045))));
}
)";

}  // namespace imaging::filters::catalogue
