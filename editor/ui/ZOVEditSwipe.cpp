#include "editor/ui/ZOVEditSwipe.h"

#include <utility>

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditViewController.h"
#include "engine/core/CIImageOrientation.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Queue.h"

namespace {

// A step that runs when a preparation goes on, and a second one, posted to the main queue, when the
// preparation lets go of the step without running it (its save failed or was refused): the
// preparation reports no failure of its own.
struct PreparationOutcome {
    std::function<void()> dropped;
    bool wentOn = false;
    ~PreparationOutcome() {
        if (!wentOn && dropped) base::Queue::main().async(std::move(dropped));
    }
};

std::function<void()> goOnOrDropped(std::function<void()> goOn, std::function<void()> dropped) {
    auto outcome = std::make_shared<PreparationOutcome>();
    outcome->dropped = std::move(dropped);
    return [outcome, goOn = std::move(goOn)] {
        outcome->wentOn = true;
        if (goOn) goOn();
    };
}

}  // namespace

// The pages' pictures.

const ZOVEditSwipe::Thumbnail& ZOVEditSwipe::thumbnailOf(const std::shared_ptr<ZOVAsset>& asset) {
    static const Thumbnail none;
    if (!asset) return none;
    for (const auto& thumbnail : thumbnails_)
        if (thumbnail.asset == asset) return thumbnail;
    Thumbnail& added = thumbnails_.emplace_back();
    added.asset = asset;
    auto requested = std::make_shared<std::int32_t>(0);
    const std::int32_t id = asset->requestThumbnailAtSize(
        {ZOVEditViewController::kSwipeThumbnailSide, ZOVEditViewController::kSwipeThumbnailSide}, false,
        [weak = editor_.weakSelf(), asset, requested](const ui::Image& image) {
            base::Queue::main().async([weak, asset, requested, image] {
                if (auto self = weak.lock()) self->swipe_->thumbnailDidArrive(asset, *requested, image);
            });
        });
    *requested = id;
    added.requestID = id;
    return added;
}

void ZOVEditSwipe::thumbnailDidArrive(const std::shared_ptr<ZOVAsset>& asset, std::int32_t requestID,
                                      const ui::Image& image) {
    if (requestID == 0) return;
    for (auto& thumbnail : thumbnails_) {
        // A read cancelled meanwhile (its photo is no longer near) has no entry of this request.
        if (thumbnail.asset != asset || thumbnail.requestID != requestID) continue;
        thumbnail.requestID = 0;
        thumbnail.image = image;
        if (previousShown_ == asset) showOnPage(false, asset);
        if (nextShown_ == asset) showOnPage(true, asset);
        return;
    }
}

void ZOVEditSwipe::showOnPage(bool next, const std::shared_ptr<ZOVAsset>& asset) {
    (next ? nextShown_ : previousShown_) = asset;
    auto& view = next ? editor_.swipeNextImageView_ : editor_.swipePrevImageView_;
    view->setImage(thumbnailOf(asset).image);
    // A picture that comes while the page is in sight shows at once.
    if (!view->image().isNull() && view->isHidden() &&
        (editor_.scrollView_->isDragging() || editor_.scrollView_->isDecelerating() ||
         neighbourScrollsPending_ > 0))
        view->setHidden(false);
}

bool ZOVEditSwipe::hasPage(bool next) const {
    const auto& asset = next ? nextShown_ : previousShown_;
    if (!asset) return false;
    for (const auto& thumbnail : thumbnails_)
        if (thumbnail.asset == asset) return thumbnail.requestID != 0 || !thumbnail.image.isNull();
    return false;
}

ui::Image ZOVEditSwipe::thumbnailAtHand(const std::shared_ptr<ZOVAsset>& asset) const {
    for (const auto& thumbnail : thumbnails_)
        if (thumbnail.asset == asset && thumbnail.requestID == 0) return thumbnail.image;
    return {};
}

void ZOVEditSwipe::cancelThumbnails() {
    for (const auto& thumbnail : std::exchange(thumbnails_, {}))
        if (thumbnail.requestID != 0) thumbnail.asset->cancelGetUIImageRequest(thumbnail.requestID);
}

// The pages.

void ZOVEditSwipe::updateScrollViewContent() {
    auto& editor = editor_;
    if (!editor.scrollView_ || !editor.glkFilteredImageView_) return;
    auto source = editor.dataSource();
    const auto& current = editor.currentAsset_;
    const bool hasPrevious = source && current && source->assetBeforeAsset(current);
    const bool hasNext = source && current && source->assetAfterAsset(current);
    const base::Size size = editor.scrollView_->bounds().size;
    const double start = hasPrevious ? size.width : 0;
    double contentWidth = size.width;
    if (hasPrevious) contentWidth += size.width;
    if (hasNext) contentWidth += size.width;
    startingOffset_ = {start, 0};
    editor.scrollView_->setContentSize({contentWidth, size.height});
    editor.scrollView_->setContentOffset(startingOffset_);
    const base::Rect frame{{start, 0},
                           {std::max(0.0, size.width - ZOVEditViewController::kScrollViewGap), size.height}};
    if (editor.glkFilteredImageView_->frame() != frame) editor.glkFilteredImageView_->setFrame(frame);
}

void ZOVEditSwipe::updateSwipeImages() {
    auto source = editor_.dataSource();
    const auto& current = editor_.currentAsset_;
    std::shared_ptr<ZOVAsset> previous, next;
    if (source && current) {
        previous = source->assetBeforeAsset(current);
        next = source->assetAfterAsset(current);
    }
    // The reads of photos no longer near are cancelled (a cancelled read never delivers).
    std::vector<Thumbnail> kept;
    for (auto& thumbnail : thumbnails_) {
        if (thumbnail.asset == previous || thumbnail.asset == current || thumbnail.asset == next)
            kept.push_back(std::move(thumbnail));
        else if (thumbnail.requestID != 0)
            thumbnail.asset->cancelGetUIImageRequest(thumbnail.requestID);
    }
    thumbnails_ = std::move(kept);
    thumbnailOf(current);  // the page a swipe leaves behind shows it
    showOnPage(false, previous);
    showOnPage(true, next);
}

// Each neighbour's view is hidden exactly when it has no picture; the previous one lies at the content's
// start, the next one a page to the right of the current photo.
void ZOVEditSwipe::layOutSwipeImageViews() {
    auto& previous = editor_.swipePrevImageView_;
    auto& next = editor_.swipeNextImageView_;
    previous->setHidden(previous->image().isNull());
    next->setHidden(next->image().isNull());
    previous->setFrame({{0, 0}, editor_.glkFilteredImageView_->bounds().size});
    next->setFrame(editor_.glkFilteredImageView_->frame().offsetBy(editor_.scrollView_->bounds().width(), 0));
}

bool ZOVEditSwipe::canNavigateToPreviousAsset() const {
    return hasPage(false) && editor_.glkFilteredImageView_->zoomScale() == 1.0;
}

bool ZOVEditSwipe::canNavigateToNextAsset() const {
    return hasPage(true) && editor_.glkFilteredImageView_->zoomScale() == 1.0;
}

void ZOVEditSwipe::navigateByKeyCommand(bool forward) {
    if (editor_.loadingState_ == ZOVEditViewController::kNothingLoaded) return;
    if (!(forward ? canNavigateToNextAsset() : canNavigateToPreviousAsset())) return;
    // A save or a swipe's preparation is running: this command would save the same photo again.
    if (editor_.saveGuard_.busy() || preparation_ == Preparation::Running) return;
    editor_.promptToSaveChangesWithCompletionHandler(
        [weak = editor_.weakSelf(), forward](bool save, bool cancelled) {
            auto self = weak.lock();
            if (!self || cancelled) return;
            // With nothing loaded the coming opening saves nothing.
            auto go = [weak, forward] {
                auto self = weak.lock();
                if (!self) return;
                self->loadingState_ = ZOVEditViewController::kNothingLoaded;
                self->swipe_->scrollToNeighbour(forward);
            };
            if (save) {
                self->saveChangesToCurrentImageWithCompletionHandler(go);
            } else {
                go();
            }
        });
}

void ZOVEditSwipe::scrollToNeighbour(bool forward) {
    layOutSwipeImageViews();
    const base::Rect target = (forward ? editor_.swipeNextImageView_ : editor_.swipePrevImageView_)->frame();
    ++neighbourScrollsPending_;
    editor_.scrollView_->scrollRectToVisible(target, true);
    base::Queue::main().after(ZOVEditViewController::kAnimationDuration, [weak = editor_.weakSelf(), target] {
        auto self = weak.lock();
        if (!self) return;
        --self->swipe_->neighbourScrollsPending_;
        // The scroll has come to rest where it was going (its animation may not have taken its last step).
        self->scrollView_->scrollRectToVisible(target, false);
        self->scrollViewDidEndDecelerating(*self->scrollView_);
    });
}

// Scroll view delegate.

void ZOVEditSwipe::scrollViewWillBeginDragging() {
    // A swipe whose save failed is over once a new drag begins.
    if (preparation_ == Preparation::Failed) preparation_ = Preparation::Idle;
    if (editor_.glkFilteredImageView_->zoomScale() <= 1.0) layOutSwipeImageViews();
}

void ZOVEditSwipe::scrollViewDidScroll(ui::ScrollView& scrollView) {
    const auto& imageView = editor_.glkFilteredImageView_;
    if (!imageView) return;
    if (imageView->zoomScale() != 1.0 || imageView->zoomPanInProgress()) {
        // Zoomed in, or a zoom or pan runs: the pages stay where they are.
        if (scrollView.contentOffset() != startingOffset_) scrollView.setContentOffset(startingOffset_);
        return;
    }
    const double x = scrollView.contentOffset().x;
    // Pages turned by no finger (a wheel notch) show the neighbours as a drag does.
    if (!scrollView.isDragging() && !scrollView.isDecelerating() && x != startingOffset_.x)
        layOutSwipeImageViews();
    // One preparation per swipe: the drag keeps reporting past the threshold while the save runs.
    if (preparation_ != Preparation::Idle || editor_.saveGuard_.busy()) return;
    const bool forward = x > imageView->frame().maxX() + ZOVEditViewController::kScrollViewGap;
    const bool backward = x < 0;
    if (!forward && !backward) return;
    auto source = editor_.dataSource();
    const auto& current = editor_.currentAsset_;
    if (!source || !current) return;
    auto neighbour = forward ? source->assetAfterAsset(current) : source->assetBeforeAsset(current);
    if (neighbour) swipeToNeighbour(neighbour, forward);
}

void ZOVEditSwipe::swipeToNeighbour(const std::shared_ptr<ZOVAsset>& neighbour, bool forward) {
    // The page left behind shows the photo being left.
    showOnPage(!forward, editor_.currentAsset_);
    preparation_ = Preparation::Running;
    auto weak = editor_.weakSelf();
    editor_.prepareToLoadNewImageWithCompletionHandler(goOnOrDropped(
        [weak, neighbour, forward] {
            auto self = weak.lock();
            if (!self) return;
            self->swipe_->preparation_ = Preparation::Idle;
            // The neighbour's thumbnail stands in until its own image has loaded.
            const ui::Image thumbnail = self->swipe_->thumbnailAtHand(neighbour);
            auto manager = self->filterManager();
            manager->setInputImage(thumbnail.isNull() ? imaging::Image()
                                                      : CIImageOrientation::imageWithUIImage(thumbnail));
            manager->setInputRawFilter(nullptr);
            self->glkFilteredImageView_->inputImageDidChange();
            self->glkFilteredImageView_->setNeedsDisplay();
            auto& scroll = *self->scrollView_;
            const double width = scroll.bounds().width();
            const bool dragging = scroll.isDragging();
            if (dragging) {
                const double x = scroll.contentOffset().x;
                scroll.setContentOffset({forward ? x - width : x + width, 0});
            } else {
                // The save ended after the finger let go: the scroll comes to rest on the current page
                // (its pending deceleration would undo the move) and the end of the scroll runs now.
                scroll.setContentOffset({self->glkFilteredImageView_->frame().origin.x, 0}, false);
            }
            self->setCurrentAsset(neighbour);
            auto source = self->dataSource();
            std::shared_ptr<ZOVAsset> further;
            if (source)
                further = forward ? source->assetAfterAsset(neighbour) : source->assetBeforeAsset(neighbour);
            self->swipe_->showOnPage(forward, further);
            if (!further) {
                base::Size content = scroll.contentSize();
                content.width -=
                    self->glkFilteredImageView_->frame().size.width + ZOVEditViewController::kScrollViewGap;
                scroll.setContentSize(content);
            }
            if (!dragging) self->scrollViewDidEndDecelerating(scroll);
        },
        [weak] {
            if (auto self = weak.lock()) self->swipe_->preparationDidNotGoOn();
        }));
}

// The open photo could not be saved: it stays open with its edit (the save has said why) and the pages
// go back to it once the finger has let go.
void ZOVEditSwipe::preparationDidNotGoOn() {
    if (preparation_ != Preparation::Running) return;
    auto& editor = editor_;
    editor.ignoreViewDidLayoutSubviews_ = false;
    if (!editor.inTuneMode_ && !editor.currentModeViewController_) editor.scrollView_->setScrollEnabled(true);
    updateSwipeImages();  // the page left behind showed this photo
    if (editor.scrollView_->isDragging()) {
        preparation_ = Preparation::Failed;
        return;
    }
    preparation_ = Preparation::Idle;
    updateScrollViewContent();
    editor.swipePrevImageView_->setHidden(true);
    editor.swipeNextImageView_->setHidden(true);
    editor.glkFilteredImageView_->setNeedsDisplay();
}

void ZOVEditSwipe::scrollViewDidEndDragging(bool willDecelerate) {
    const auto& imageView = editor_.glkFilteredImageView_;
    if (imageView->zoomScale() != 1.0 || imageView->zoomPanInProgress() || willDecelerate) return;
    // The scroll view sets its resting offset (a fraction of a point away) after telling of the drag's
    // end: the end of the scroll reads it once that is done.
    base::Queue::main().async([weak = editor_.weakSelf()] {
        if (auto self = weak.lock(); self && !self->scrollView_->isDragging())
            self->scrollViewDidEndDecelerating(*self->scrollView_);
    });
}

void ZOVEditSwipe::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
    if (neighbourScrollsPending_ > 0) return;
    scrollViewDidEndDecelerating(scrollView);
}

void ZOVEditSwipe::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    auto& editor = editor_;
    if (editor.glkFilteredImageView_->zoomScale() != 1.0 || editor.glkFilteredImageView_->zoomPanInProgress())
        return;
    // A swipe's preparation still runs: when it goes on it ends the scroll itself.
    if (preparation_ == Preparation::Running) return;
    const bool failedSwipe = preparation_ == Preparation::Failed;
    preparation_ = Preparation::Idle;
    const double x = scrollView.contentOffset().x;
    const double origin = editor.glkFilteredImageView_->frame().origin.x;
    const auto& current = editor.currentAsset_;
    std::shared_ptr<ZOVAsset> target =
        editor.loadingState_ == ZOVEditViewController::kWorkingImageLoaded ? nullptr : current;
    auto source = editor.dataSource();
    if (x < origin) target = source && current ? source->assetBeforeAsset(current) : nullptr;
    if (x > origin) target = source && current ? source->assetAfterAsset(current) : nullptr;
    if (failedSwipe) target = nullptr;  // the photo whose save failed stays open
    if (!target) {
        updateScrollViewContent();
        editor.swipePrevImageView_->setHidden(true);
        editor.swipeNextImageView_->setHidden(true);
        editor.glkFilteredImageView_->setNeedsDisplay();
        return;
    }
    scrollView.setScrollEnabled(false);
    editor.ignoreViewDidLayoutSubviews_ = true;
    preparation_ = Preparation::Running;
    auto weak = editor.weakSelf();
    editor.openAsset(target,
                     goOnOrDropped(
                         [weak] {
                             auto self = weak.lock();
                             if (!self) return;
                             self->swipe_->preparation_ = Preparation::Idle;
                             self->ignoreViewDidLayoutSubviews_ = false;
                             self->scrollView_->setScrollEnabled(true);
                             self->swipePrevImageView_->setHidden(true);
                             self->swipeNextImageView_->setHidden(true);
                             self->swipe_->updateScrollViewContent();
                         },
                         [weak] {
                             if (auto self = weak.lock()) self->swipe_->preparationDidNotGoOn();
                         }),
                     nullptr);
}
