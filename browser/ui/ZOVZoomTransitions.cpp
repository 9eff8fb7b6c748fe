/*
 * Builds what a zoom between a thumbnail and the viewer needs: the picture to fly, blocks that
 * find the end views, and a configured animator. When no picture is at hand, givePhoto starts a
 * request on a worker queue and hands results back on the main queue. The worker, the image
 * callback and the animator's cancel hook share one small mutex-guarded record, so whichever runs
 * last sees whether the transition has ended.
 */
#include "browser/ui/ZOVZoomTransitions.h"

#include <mutex>
#include <utility>

#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVCachingImageManager.h"
#include "platform/base/Queue.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "viewer/ui/ZOVAssetPageViewController.h"

namespace zoomtransitions {

// A null view fails both casts and gives an empty image, as does a view of any other class.
ui::Image shownPicture(const std::shared_ptr<ui::View>& view) {
    if (auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(view)) return cell->image();
    if (auto imageView = std::dynamic_pointer_cast<ui::ImageView>(view)) return imageView->image();
    return {};
}

void givePhoto(ZOVPhotoViewTransitionAnimator& animator, const std::shared_ptr<ZOVAsset>& asset,
               const ui::Image& shown) {
    // A screen that shows none yet (its cell's decode still to come) flies the item's picture in hand.
    const ui::Image photo =
        shown.isNull() && asset ? ZOVCachingImageManager::pictureInHandForAsset(*asset) : shown;
    animator.setPhoto(photo);
    if (!photo.isNull() || !asset) return;
    // The request is made on a worker (some items are always read synchronously); once the transition
    // ends, a picture still to come is never set, and the request is cancelled.
    struct Request {
        // Guards the two fields below and is released before each call into the asset or the
        // animator.
        std::mutex mutex;
        bool ended = false;
        // 0 stands for no request to cancel: not yet made, or already taken by the hook.
        std::int32_t id = 0;
    };
    auto request = std::make_shared<Request>();
    // Weak, so a slow decode does not keep the animator alive. shared_from_this needs an animator
    // already owned by a shared_ptr, as makeAnimator's is.
    std::weak_ptr<ZOVPhotoViewTransitionAnimator> weak =
        std::static_pointer_cast<ZOVPhotoViewTransitionAnimator>(animator.shared_from_this());
    animator.setPhotoRequestCancel([request, asset] {
        std::int32_t id = 0;
        {
            std::lock_guard lock(request->mutex);
            request->ended = true;
            // Taking the id and leaving 0 means a second run of the hook cancels nothing.
            id = std::exchange(request->id, 0);
        }
        if (id != 0) asset->cancelGetUIImageRequest(id);
    });
    base::Queue::global(base::Queue::Priority::High).async([request, asset, weak] {
        {
            std::lock_guard lock(request->mutex);
            if (request->ended) return;
        }
        const std::int32_t id =
            asset->getUIImageWithOptions(ZOVAsset::kDisplaySize, [request, weak](const ui::Image& image) {
                if (image.isNull()) return;
                base::Queue::main().async([request, weak, image] {
                    {
                        std::lock_guard lock(request->mutex);
                        // Checked again here because the transition can end while this block waits
                        // on the main queue.
                        if (request->ended) return;
                    }
                    if (auto animator = weak.lock()) animator->setPhoto(image);
                });
            });
        // If the transition ended while the request was being made, the hook found id 0 and
        // cancelled nothing, so the worker must cancel it itself.
        bool ended = false;
        {
            std::lock_guard lock(request->mutex);
            ended = request->ended;
            if (!ended) request->id = id;
        }
        if (ended) asset->cancelGetUIImageRequest(id);
    });
}

ZOVPhotoViewTransitionAnimator::ViewBlock viewerPage(const std::shared_ptr<ZOVAssetPageViewController>& viewer) {
    std::weak_ptr<ZOVAssetPageViewController> weakViewer = viewer;
    // Holds the viewer weakly, so a stored block does not prolong its life. Gives null once the
    // viewer is gone or has no current page, and leaves the rect untouched.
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
