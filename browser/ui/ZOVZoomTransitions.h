// What the browser's screens share when they zoom a thumbnail into the page viewer and back: the photo
// flown, the viewer's page as the far end, and the animator itself.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

class ZOVAsset;
class ZOVAssetPageViewController;

namespace zoomtransitions {

// The item's display-size image, read synchronously; with thumbnailFallback, its 320 × 320 thumbnail
// (not square) when that yields nothing.
ui::Image photoOf(const std::shared_ptr<ZOVAsset>& asset, bool thumbnailFallback);

// The viewer's current page's content view, looked up when the animator asks.
ZOVPhotoViewTransitionAnimator::ViewBlock viewerPage(const std::shared_ptr<ZOVAssetPageViewController>& viewer);

// A 0.3 s flight of photo from the view `from` gives to the view `to` gives.
std::shared_ptr<ZOVPhotoViewTransitionAnimator> makeAnimator(ZOVPhotoViewTransitionAnimator::ViewBlock from,
                                                             ZOVPhotoViewTransitionAnimator::ViewBlock to,
                                                             bool fromViewIsCropped, bool toViewIsCropped,
                                                             const ui::Image& photo);

// Thumbnails are cropped squares on a phone and whole pictures on a pad.
bool thumbnailsAreCropped();

}  // namespace zoomtransitions
