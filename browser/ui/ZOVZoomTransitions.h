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

// The picture a view shows of its photo (a thumbnail cell of the grid or the strip, a viewer's photo
// page): null when it shows none.
ui::Image shownPicture(const std::shared_ptr<ui::View>& view);

// Gives the animator its photo without reading a file on the main thread: `shown` (a picture already
// on the display) at once; when there is none, the item's display-size picture requested on a worker
// and set when it comes, the request ended with the transition.
void givePhoto(ZOVPhotoViewTransitionAnimator& animator, const std::shared_ptr<ZOVAsset>& asset,
               const ui::Image& shown);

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
