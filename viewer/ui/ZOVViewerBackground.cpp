/*
 * Chains blur, crop, darkening and saturation over a thumbnail, draws the result in one final
 * call, and keeps finished pictures in a map behind a mutex. render neither reads nor fills the
 * cache, so it is for the caller to try find first and store what it renders. A null image stands
 * for a failed render, and store drops it, so a failure is not remembered and the key can be tried
 * again.
 */
#include "viewer/ui/ZOVViewerBackground.h"

#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/PerThreadRenderContext.h"
#include "engine/core/ZOVDetailFilters.h"
#include "platform/imaging/Filter.h"

namespace ZOVViewerBackground {

namespace {
constexpr const char* kContextOwner = "ZOVAssetPageViewController";
}

ui::Image render(const ui::Image& thumbnail) {
    if (thumbnail.isNull()) return {};
    imaging::Image input = CIImageOrientation::imageWithUIImage(thumbnail);
    ZOVBlurFilter blur;
    blur.setValue("inputImage", input);
    blur.setValue("inputNormalizedBlurRadius", 0.25);
    imaging::Image blurred = blur.outputImage();
    base::Rect extent = blurred.extent();
    if (extent.isNull() || extent.isInfinite()) extent = input.extent();
    blurred = blurred.cropped(input.extent());

    auto multiply = imaging::Filter::create("CIMultiplyBlendMode");
    auto controls = imaging::Filter::create("CIColorControls");
    if (!multiply || !controls) return {};
    multiply->setValue("inputImage", blurred);
    // A constant colour has no bounds, hence the crop to the picture. Multiplying over black at
    // alpha 0.5 halves an opaque pixel: 0.8 becomes 0.4.
    multiply->setValue("inputBackgroundImage",
                       imaging::Image::constantColor(imaging::Color{0, 0, 0, 0.5}).cropped(blurred.extent()));
    controls->setValue("inputImage", multiply->outputImage());
    controls->setValue("inputSaturation", 2.0);

    auto context = perThreadRenderContext(kContextOwner);
    if (!context) {
        context = imaging::Context::create();
        setPerThreadRenderContext(kContextOwner, context);
    }
    if (!context) return {};
    auto image = CIImageUtil::createUIImageWithContext(controls->outputImage(), *context, imaging::ColorSpace::SRGB,
                                                       imaging::PixelFormat::RGBA8);
    return image ? *image : ui::Image();
}

// A hit is never a null image, since store refuses those; nullopt alone means a miss.
std::optional<ui::Image> Cache::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = backgrounds_.find(key);
    if (found == backgrounds_.end()) return std::nullopt;
    return found->second;
}

void Cache::store(const std::string& key, const ui::Image& background) {
    if (key.empty() || background.isNull()) return;
    std::lock_guard lock(mutex_);
    // Ten-by-ten pictures: past the capacity the cache starts again rather than keeping ages.
    if (backgrounds_.size() >= kCapacity && !backgrounds_.count(key)) backgrounds_.clear();
    // With 64 entries held, a 65th key ends up alone in the map, while a key already present only
    // has its picture replaced.
    backgrounds_[key] = background;
}

}  // namespace ZOVViewerBackground
