// ZOVEditViewController: paging between the neighbouring photos and the histogram over the image.
//
// The scroll view holds one page per photo: the previous one (when there is one), the current one and the
// next one. The current page is the filtered image view; the neighbours' pages are image views showing
// their thumbnails. A drag past the start of a neighbour's page prepares the editor for that photo (saving
// the open photo's changes), shows the neighbour's thumbnail through the filter manager and makes it the
// current asset; the end of the scroll then opens it.
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/ui/ZOVEditViewController.h"
#include "engine/core/CIImageOrientation.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr const char* kShowHistogramKey = "EditMode.ShowHistogram";
constexpr const char* kHistogramShowLumaKey = "EditMode.HistogramShowLuma";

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

ui::Image swipeThumbnail(const std::shared_ptr<ZOVAsset>& asset) {
    if (!asset) return {};
    return asset->thumbnailAtSize(
        {ZOVEditViewController::kSwipeThumbnailSide, ZOVEditViewController::kSwipeThumbnailSide}, false);
}

}  // namespace

// The pages.

void ZOVEditViewController::updateScrollViewContent() {
    if (!scrollView_ || !glkFilteredImageView_) return;
    auto source = dataSource();
    const bool hasPrevious = source && currentAsset_ && source->assetBeforeAsset(currentAsset_);
    const bool hasNext = source && currentAsset_ && source->assetAfterAsset(currentAsset_);
    const base::Size size = scrollView_->bounds().size;
    const double start = hasPrevious ? size.width : 0;
    double contentWidth = size.width;
    if (hasPrevious) contentWidth += size.width;
    if (hasNext) contentWidth += size.width;
    scrollViewStartingOffset_ = {start, 0};
    scrollView_->setContentSize({contentWidth, size.height});
    scrollView_->setContentOffset(scrollViewStartingOffset_);
    const base::Rect frame{{start, 0}, {std::max(0.0, size.width - kScrollViewGap), size.height}};
    if (glkFilteredImageView_->frame() != frame) glkFilteredImageView_->setFrame(frame);
}

void ZOVEditViewController::updateSwipeImages() {
    auto source = dataSource();
    std::shared_ptr<ZOVAsset> previous, next;
    if (source && currentAsset_) {
        previous = source->assetBeforeAsset(currentAsset_);
        next = source->assetAfterAsset(currentAsset_);
    }
    swipePrevImageView_->setImage(swipeThumbnail(previous));
    swipeNextImageView_->setImage(swipeThumbnail(next));
}

// Each neighbour's view is hidden exactly when it has no picture; the previous one lies at the content's
// start, the next one a page to the right of the current photo.
void ZOVEditViewController::layOutSwipeImageViews() {
    swipePrevImageView_->setHidden(swipePrevImageView_->image().isNull());
    swipeNextImageView_->setHidden(swipeNextImageView_->image().isNull());
    swipePrevImageView_->setFrame({{0, 0}, glkFilteredImageView_->bounds().size});
    swipeNextImageView_->setFrame(glkFilteredImageView_->frame().offsetBy(scrollView_->bounds().width(), 0));
}

bool ZOVEditViewController::canNavigateToPreviousAsset() const {
    return !swipePrevImageView_->image().isNull() && glkFilteredImageView_->zoomScale() == 1.0;
}

bool ZOVEditViewController::canNavigateToNextAsset() const {
    return !swipeNextImageView_->image().isNull() && glkFilteredImageView_->zoomScale() == 1.0;
}

// Key commands: they ask before dropping or saving the open photo's changes.

void ZOVEditViewController::previousAssetAction() {
    navigateByKeyCommand(false);
}

void ZOVEditViewController::nextAssetAction() {
    navigateByKeyCommand(true);
}

void ZOVEditViewController::navigateByKeyCommand(bool forward) {
    if (loadingState_ == kNothingLoaded) return;
    if (!(forward ? canNavigateToNextAsset() : canNavigateToPreviousAsset())) return;
    // A save or a swipe's preparation is running: this command would save the same photo again.
    if (saveGuard_.busy() || swipePreparation_ == SwipePreparation::Running) return;
    promptToSaveChangesWithCompletionHandler([weak = weakSelf(), forward](bool save, bool cancelled) {
        auto self = weak.lock();
        if (!self || cancelled) return;
        // With nothing loaded the coming opening saves nothing.
        auto go = [weak, forward] {
            auto self = weak.lock();
            if (!self) return;
            self->loadingState_ = kNothingLoaded;
            self->scrollToNeighbour(forward);
        };
        if (save) {
            self->saveChangesToCurrentImageWithCompletionHandler(go);
        } else {
            go();
        }
    });
}

void ZOVEditViewController::scrollToPreviousAsset() {
    scrollToNeighbour(false);
}

void ZOVEditViewController::scrollToNextAsset() {
    scrollToNeighbour(true);
}

void ZOVEditViewController::scrollToNeighbour(bool forward) {
    layOutSwipeImageViews();
    const base::Rect target = (forward ? swipeNextImageView_ : swipePrevImageView_)->frame();
    scrollView_->scrollRectToVisible(target, true);
    base::Queue::main().after(kAnimationDuration, [weak = weakSelf(), target] {
        auto self = weak.lock();
        if (!self) return;
        // The scroll has come to rest where it was going (its animation may not have taken its last step).
        self->scrollView_->scrollRectToVisible(target, false);
        self->scrollViewDidEndDecelerating(*self->scrollView_);
    });
}

// Scroll view delegate.

void ZOVEditViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    // A swipe whose save failed is over once a new drag begins.
    if (swipePreparation_ == SwipePreparation::Failed) swipePreparation_ = SwipePreparation::Idle;
    if (glkFilteredImageView_->zoomScale() <= 1.0) layOutSwipeImageViews();
}

void ZOVEditViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (!glkFilteredImageView_) return;
    if (glkFilteredImageView_->zoomScale() != 1.0 || glkFilteredImageView_->zoomPanInProgress()) {
        // Zoomed in, or a zoom or pan runs: the pages stay where they are.
        if (scrollView.contentOffset() != scrollViewStartingOffset_) scrollView.setContentOffset(scrollViewStartingOffset_);
        return;
    }
    // One preparation per swipe: the drag keeps reporting past the threshold while the save runs.
    if (swipePreparation_ != SwipePreparation::Idle || saveGuard_.busy()) return;
    const double x = scrollView.contentOffset().x;
    const bool forward = x > glkFilteredImageView_->frame().maxX() + kScrollViewGap;
    const bool backward = x < 0;
    if (!forward && !backward) return;
    auto source = dataSource();
    if (!source || !currentAsset_) return;
    auto neighbour = forward ? source->assetAfterAsset(currentAsset_) : source->assetBeforeAsset(currentAsset_);
    if (neighbour) swipeToNeighbour(neighbour, forward);
}

void ZOVEditViewController::swipeToNeighbour(const std::shared_ptr<ZOVAsset>& neighbour, bool forward) {
    // The page left behind shows the photo being left.
    (forward ? swipePrevImageView_ : swipeNextImageView_)->setImage(swipeThumbnail(currentAsset_));
    swipePreparation_ = SwipePreparation::Running;
    auto weak = weakSelf();
    prepareToLoadNewImageWithCompletionHandler(goOnOrDropped(
        [weak, neighbour, forward] {
            auto self = weak.lock();
            if (!self) return;
            self->swipePreparation_ = SwipePreparation::Idle;
            auto& arriving = forward ? self->swipeNextImageView_ : self->swipePrevImageView_;
            // The neighbour's thumbnail stands in until its own image has loaded.
            const ui::Image thumbnail = arriving->image();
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
            if (source) further = forward ? source->assetAfterAsset(neighbour) : source->assetBeforeAsset(neighbour);
            if (further) {
                arriving->setImage(swipeThumbnail(further));
            } else {
                base::Size content = scroll.contentSize();
                content.width -= self->glkFilteredImageView_->frame().size.width + kScrollViewGap;
                scroll.setContentSize(content);
                arriving->setImage({});
            }
            if (!dragging) self->scrollViewDidEndDecelerating(scroll);
        },
        [weak] {
            if (auto self = weak.lock()) self->swipePreparationDidNotGoOn();
        }));
}

// The open photo could not be saved: it stays open with its edit (the save has said why) and the pages
// go back to it once the finger has let go.
void ZOVEditViewController::swipePreparationDidNotGoOn() {
    if (swipePreparation_ != SwipePreparation::Running) return;
    ignoreViewDidLayoutSubviews_ = false;
    if (!inTuneMode_ && !currentModeViewController_) scrollView_->setScrollEnabled(true);
    updateSwipeImages();  // the page left behind showed this photo
    if (scrollView_->isDragging()) {
        swipePreparation_ = SwipePreparation::Failed;
        return;
    }
    swipePreparation_ = SwipePreparation::Idle;
    updateScrollViewContent();
    swipePrevImageView_->setHidden(true);
    swipeNextImageView_->setHidden(true);
    glkFilteredImageView_->setNeedsDisplay();
}

void ZOVEditViewController::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    if (glkFilteredImageView_->zoomScale() != 1.0 || glkFilteredImageView_->zoomPanInProgress() || willDecelerate)
        return;
    // The scroll view sets its resting offset (a fraction of a point away) after telling of the drag's
    // end: the end of the scroll reads it once that is done.
    base::Queue::main().async([weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->scrollView_->isDragging())
            self->scrollViewDidEndDecelerating(*self->scrollView_);
    });
}

void ZOVEditViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    if (glkFilteredImageView_->zoomScale() != 1.0 || glkFilteredImageView_->zoomPanInProgress()) return;
    // A swipe's preparation still runs: when it goes on it ends the scroll itself.
    if (swipePreparation_ == SwipePreparation::Running) return;
    const bool failedSwipe = swipePreparation_ == SwipePreparation::Failed;
    swipePreparation_ = SwipePreparation::Idle;
    const double x = scrollView.contentOffset().x;
    const double origin = glkFilteredImageView_->frame().origin.x;
    std::shared_ptr<ZOVAsset> target = loadingState_ == kWorkingImageLoaded ? nullptr : currentAsset_;
    auto source = dataSource();
    if (x < origin) target = source && currentAsset_ ? source->assetBeforeAsset(currentAsset_) : nullptr;
    if (x > origin) target = source && currentAsset_ ? source->assetAfterAsset(currentAsset_) : nullptr;
    if (failedSwipe) target = nullptr;  // the photo whose save failed stays open
    if (!target) {
        updateScrollViewContent();
        swipePrevImageView_->setHidden(true);
        swipeNextImageView_->setHidden(true);
        glkFilteredImageView_->setNeedsDisplay();
        return;
    }
    scrollView.setScrollEnabled(false);
    ignoreViewDidLayoutSubviews_ = true;
    swipePreparation_ = SwipePreparation::Running;
    auto weak = weakSelf();
    openAsset(target,
              goOnOrDropped(
                  [weak] {
                      auto self = weak.lock();
                      if (!self) return;
                      self->swipePreparation_ = SwipePreparation::Idle;
                      self->ignoreViewDidLayoutSubviews_ = false;
                      self->scrollView_->setScrollEnabled(true);
                      self->swipePrevImageView_->setHidden(true);
                      self->swipeNextImageView_->setHidden(true);
                      self->updateScrollViewContent();
                  },
                  [weak] {
                      if (auto self = weak.lock()) self->swipePreparationDidNotGoOn();
                  }),
              nullptr);
}

// The histogram over the image.

void ZOVEditViewController::updateHistogramIfVisible() {
    if (!histogramShown_ || loadingState_ == kNothingLoaded) return;
    filterManager()->getImageHistogramWithCompletionHandler(
        [weak = weakSelf()](std::shared_ptr<const ZOVImageHistogram> histogram) {
            // Each answer is shown as it comes, unless the histogram was hidden since.
            if (auto self = weak.lock(); self && self->histogramShown_)
                self->histogramView_->setHistogram(std::move(histogram));
        });
}

// 160 by 160 points at the left edge of the editor's view, its top on the navigation bar's bottom.
void ZOVEditViewController::placeHistogramView() {
    const double top = navigationBar_ ? navigationBar_->frame().maxY() : 0;
    histogramView_->setAutoresizingMask(ui::Autoresizing::None);
    histogramView_->setFrame({{view()->bounds().minX(), top}, {kHistogramSide, kHistogramSide}});
}

void ZOVEditViewController::showHistogram(bool show, bool animated) {
    const double duration = animated ? kAnimationDuration : 0;
    if (show) {
        if (histogramShown_) return;
        histogramShown_ = true;
        if (!histogramView_->superview()) {
            histogramView_->setAlpha(0);
            view()->addSubview(histogramView_);
        }
        // (Still in the view when a hide had not finished: it fades back in from where it is.)
        placeHistogramView();
        ui::View::animate(duration, [this] { histogramView_->setAlpha(1); });
        updateHistogramIfVisible();
        tuneHistogramBarButtonItem_->setTintColor(ZOVUISkin::sharedSkin().tintColorSpecial());
        return;
    }
    if (!histogramShown_) return;
    histogramShown_ = false;
    ui::View::animate(
        duration, [this] { histogramView_->setAlpha(0); },
        [weak = weakSelf()](bool) {
            auto self = weak.lock();
            if (!self || self->histogramShown_) return;  // shown again meanwhile
            self->histogramView_->setAlpha(1);
            self->histogramView_->removeFromSuperview();
            self->histogramView_->setHistogram(nullptr);
        });
    tuneHistogramBarButtonItem_->setTintColor(ZOVUISkin::sharedSkin().tintColor());
}

void ZOVEditViewController::showHistogramAction() {
    const bool show = !histogramShown_;
    showHistogram(show, true);
    base::UserDefaults::standard().setValue(kShowHistogramKey, base::Value(show));
}

void ZOVEditViewController::histogramTapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
    const bool luma = !histogramView_->showLumaChannel();
    ui::View::animate(kAnimationDuration, [this, luma] {
        histogramView_->setShowRedChannel(!luma);
        histogramView_->setShowGreenChannel(!luma);
        histogramView_->setShowBlueChannel(!luma);
        histogramView_->setShowLumaChannel(luma);
    });
    base::UserDefaults::standard().setValue(kHistogramShowLumaKey, base::Value(luma));
}
