#include "browser/ui/ZOVZoomTransitions.h"

#include "library/core/ZOVAsset.h"
#include "platform/ui/Screen.h"
#include "viewer/ui/ZOVAssetPageViewController.h"

namespace zoomtransitions {

ui::Image photoOf(const std::shared_ptr<ZOVAsset>& asset, bool thumbnailFallback) {
    ui::Image photo;
    if (!asset) return photo;
    asset->getUIImageWithOptions(ZOVAsset::kDisplaySize | ZOVAsset::kSynchronous,
                                 [&photo](const ui::Image& image) { photo = image; });
    if (photo.isNull() && thumbnailFallback) photo = asset->thumbnailAtSize({320, 320}, false);
    return photo;
}

ZOVPhotoViewTransitionAnimator::ViewBlock viewerPage(const std::shared_ptr<ZOVAssetPageViewController>& viewer) {
    std::weak_ptr<ZOVAssetPageViewController> weakViewer = viewer;
    return [weakViewer](base::Rect*) -> std::shared_ptr<ui::View> {
        auto strong = weakViewer.lock();
        auto* page = strong ? strong->currentAssetPageView() : nullptr;
        return page ? page->contentView() : nullptr;
    };
}

std::shared_ptr<ZOVPhotoViewTransitionAnimator> makeAnimator(ZOVPhotoViewTransitionAnimator::ViewBlock from,
                                                             ZOVPhotoViewTransitionAnimator::ViewBlock to,
                                                             bool fromViewIsCropped, bool toViewIsCropped,
                                                             const ui::Image& photo) {
    auto animator = std::make_shared<ZOVPhotoViewTransitionAnimator>();
    animator->setDuration(0.3);
    animator->setGetFromViewBlock(std::move(from));
    animator->setGetToViewBlock(std::move(to));
    animator->setFromViewIsCropped(fromViewIsCropped);
    animator->setToViewIsCropped(toViewIsCropped);
    animator->setPhoto(photo);
    return animator;
}

bool thumbnailsAreCropped() { return ui::Screen::main().idiom() != ui::UserInterfaceIdiom::Pad; }

}  // namespace zoomtransitions
