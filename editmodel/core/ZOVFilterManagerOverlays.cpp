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
    return FilterOverlays::imageWithStickersAndFrameApplied(image, config, overlayImage_,
                                                            renderGeometryOf(*this));
}

imaging::Image ZOVFilterManager::textFilteredImage(const imaging::Image& image,
                                                   const FilterConfigurationSet& config) {
    return FilterOverlays::textFilteredImage(image, config, imageRectInsetByFrameAtRenderScale(renderScale_),
                                             renderGeometryOf(*this));
}
