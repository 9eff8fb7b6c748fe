// The overlay stages of the filter manager: stickers and frame from the kept
// overlay image, then texts.
#include "editmodel/core/FilterOverlays.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "platform/base/Log.h"

namespace {

FilterOverlays::RenderGeometry renderGeometryOf(const ZOVFilterManager& manager) {
    return {manager.unframedOutputImageSize(), manager.renderScale(), manager.renderROI()};
}

}  // namespace

void ZOVFilterManager::updateOverlayImage() {
    overlayImage_ = {};
    if (inputImage_.isNull() || !FilterOverlays::hasStickersOrFrame(config())) return;
    overlayImage_ = FilterOverlays::drawOverlayImage(config(), unframedOutputImageSize());
}

imaging::Image ZOVFilterManager::imageWithStickersAndFrameApplied(const imaging::Image& image,
                                                                  const FilterConfigurationSet& config) {
    if (overlaysDisabled_ || !FilterOverlays::hasStickersOrFrame(config)) return image;
    if (overlayImage_.isNull()) updateOverlayImage();
    if (overlayImage_.isNull()) {
        base::log("Failed to create overlay image");
        return image;
    }
    // The drawing is sRGB: matched into the working space once per drawing (and once for all
    // managers while the drawing stays the same), not in a pass of every render.
    if (!matchedOverlaySource_.isSameImage(overlayImage_)) {
        const auto context = ciContext();
        matchedOverlay_ =
            context ? overlayImage_.bitmapMatchedTo(context->workingColorSpace()) : overlayImage_;
        matchedOverlaySource_ = overlayImage_;
    }
    return FilterOverlays::imageWithStickersAndFrameApplied(image, config, matchedOverlay_,
                                                            renderGeometryOf(*this));
}

imaging::Image ZOVFilterManager::textFilteredImage(const imaging::Image& image,
                                                   const FilterConfigurationSet& config) {
    return FilterOverlays::textFilteredImage(image, config, imageRectInsetByFrameAtRenderScale(renderScale_),
                                             renderGeometryOf(*this));
}
