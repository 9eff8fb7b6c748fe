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
    overlayDrawnAhead_ = false;
    overlayImage_ = {};
    if (inputImage_.isNull() || !FilterOverlays::hasStickersOrFrame(config())) return;
    overlayImage_ = FilterOverlays::drawOverlayImage(config(), unframedOutputImageSize());
}

std::function<void()> ZOVFilterManager::overlayImageDrawing() {
    if (inputImage_.isNull() || !FilterOverlays::hasStickersOrFrame(config())) return {};
    overlayDrawnAhead_ = true;
    // The drawing and its match are kept where every thread finds them (the last drawing of the same
    // definitions at the same size, the last match of the same pixels).
    std::shared_ptr<const FilterConfigurationSet> definitions(config().copy());
    const base::Size size = unframedOutputImageSize();
    const auto context = ciContext();
    const imaging::ColorSpace working = context ? context->workingColorSpace() : imaging::ColorSpace::None;
    return [definitions, size, working] {
        const imaging::Image drawing = FilterOverlays::drawOverlayImage(*definitions, size);
        if (drawing && working != imaging::ColorSpace::None) drawing.bitmapMatchedTo(working);
    };
}

imaging::Image ZOVFilterManager::imageWithStickersAndFrameApplied(const imaging::Image& image,
                                                                  const FilterConfigurationSet& config) {
    if (overlaysDisabled_ || !FilterOverlays::hasStickersOrFrame(config)) return image;
    if (overlayImage_.isNull() && overlayDrawnAhead_) return image;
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
