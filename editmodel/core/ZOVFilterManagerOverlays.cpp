// The overlay stages of the filter manager: stickers with the frame, then text. Until the overlay
// drawing lands these pass their input on and draw nothing.
#include "editmodel/core/ZOVFilterManager.h"

imaging::Image ZOVFilterManager::imageWithStickersAndFrameApplied(const imaging::Image& image,
                                                                  const FilterConfigurationSet&) {
    return image;
}

imaging::Image ZOVFilterManager::textFilteredImage(const imaging::Image& image,
                                                   const FilterConfigurationSet&) {
    return image;
}

void ZOVFilterManager::updateOverlayImage() {
    overlayImage_ = {};
}
