// Installs the viewer's picture flights (ZOVPhotoViewTransitionAnimator, ImageViewTransitionAnimator) as the
// transitions of the screens below the viewer (the filter-splash screens, the editor's tool screens).
#pragma once

#include <memory>

#include "platform/ui/ImageViewTransitioning.h"

class ImageViewTransitionAnimator;
class ZOVPhotoViewTransitionAnimator;

// The animator of one flight, as installed.
std::shared_ptr<ZOVPhotoViewTransitionAnimator> makePictureFlightAnimator(const ui::PictureFlight& flight);
std::shared_ptr<ImageViewTransitionAnimator> makeImageViewFlightAnimator(const ui::Image& picture,
                                                                         std::shared_ptr<ui::View> fromView,
                                                                         ui::ContentMode fromMode,
                                                                         std::shared_ptr<ui::View> toView,
                                                                         ui::ContentMode toMode);

void installViewerTransitions();
