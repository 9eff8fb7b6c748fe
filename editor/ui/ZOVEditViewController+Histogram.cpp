// ZOVEditViewController: the histogram over the image, and the paging between the neighbouring photos,
// which ZOVEditSwipe does.
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/ui/ZOVEditSwipe.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/UserDefaults.h"

namespace {

// Shows and hides the histogram over the photo, and passes paging calls and scroll events on to
// swipe_, which must exist before any of them arrives. The flag histogramShown_ governs the
// histogram: it changes at the start of a show or hide, before the fade has run, and both the
// requests for data and their late answers check it. The two user actions, the toggle and the tap
// that changes channels, also store their result in the user defaults under the keys below.
constexpr const char* kShowHistogramKey = "EditMode.ShowHistogram";
constexpr const char* kHistogramShowLumaKey = "EditMode.HistogramShowLuma";

}  // namespace

// Paging between the neighbouring photos.

void ZOVEditViewController::updateScrollViewContent() {
    swipe_->updateScrollViewContent();
}
void ZOVEditViewController::updateSwipeImages() {
    swipe_->updateSwipeImages();
}
bool ZOVEditViewController::canNavigateToPreviousAsset() const {
    return swipe_->canNavigateToPreviousAsset();
}
bool ZOVEditViewController::canNavigateToNextAsset() const {
    return swipe_->canNavigateToNextAsset();
}
// The key commands and the programmatic scrolls share one convention for the flag: false goes to
// the previous photo, true to the next.
void ZOVEditViewController::previousAssetAction() {
    swipe_->navigateByKeyCommand(false);
}
void ZOVEditViewController::nextAssetAction() {
    swipe_->navigateByKeyCommand(true);
}
void ZOVEditViewController::scrollToPreviousAsset() {
    swipe_->scrollToNeighbour(false);
}
void ZOVEditViewController::scrollToNextAsset() {
    swipe_->scrollToNeighbour(true);
}
void ZOVEditViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    swipe_->scrollViewWillBeginDragging();
}
void ZOVEditViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    swipe_->scrollViewDidScroll(scrollView);
}
void ZOVEditViewController::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    swipe_->scrollViewDidEndDragging(willDecelerate);
}
void ZOVEditViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    swipe_->scrollViewDidEndDecelerating(scrollView);
}
void ZOVEditViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
    swipe_->scrollViewDidEndScrollingAnimation(scrollView);
}

// The histogram over the image.

void ZOVEditViewController::updateHistogramIfVisible() {
    if (!histogramShown_ || loadingState_ == kNothingLoaded) return;
    // The answer comes through a callback that holds the controller weakly, so a pending request
    // does not keep a closed editor alive.
    filterManager()->getImageHistogramWithCompletionHandler(
        [weak = weakSelf()](std::shared_ptr<const ZOVImageHistogram> histogram) {
            // Each answer is shown as it comes, unless the histogram was hidden since.
            if (auto self = weak.lock(); self && self->histogramShown_)
                self->histogramView_->setHistogram(std::move(histogram));
        });
}

// 160 by 160 points at the left edge of the editor's view, its top on the navigation bar's bottom.
void ZOVEditViewController::placeHistogramView() {
    // Before there is a navigation bar the histogram starts at y 0; with a bar whose frame ends at
    // y 64, it starts at 64.
    const double top = navigationBar_ ? navigationBar_->frame().maxY() : 0;
    // With no autoresizing the square keeps its size and position when the root view is resized,
    // so it moves only when this method is called again.
    histogramView_->setAutoresizingMask(ui::Autoresizing::None);
    histogramView_->setFrame({{view()->bounds().minX(), top}, {kHistogramSide, kHistogramSide}});
}

// Calling it for the state already reached does nothing, so a repeated show or hide neither
// restarts the fade nor asks for the histogram again.
void ZOVEditViewController::showHistogram(bool show, bool animated) {
    const double duration = animated ? kAnimationDuration : 0;
    if (show) {
        if (histogramShown_) return;
        // Set before updateHistogramIfVisible() below, which returns at once while the flag is
        // false.
        histogramShown_ = true;
        if (!histogramView_->superview()) {
            // Only a newly added view starts from transparent, so that the animation has something
            // to fade in from.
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
    // Cleared before the fade starts: an answer arriving during the fade is then dropped, and a
    // show during it can be told apart in the completion.
    histogramShown_ = false;
    ui::View::animate(
        duration, [this] { histogramView_->setAlpha(0); },
        [weak = weakSelf()](bool) {
            auto self = weak.lock();
            if (!self || self->histogramShown_) return;  // shown again meanwhile
            self->histogramView_->setAlpha(1);
            self->histogramView_->removeFromSuperview();
            // Lets go of the old data, so the next show does not start with the histogram of an
            // earlier picture.
            self->histogramView_->setHistogram(nullptr);
        });
    tuneHistogramBarButtonItem_->setTintColor(ZOVUISkin::sharedSkin().tintColor());
}

// The new state is worked out first because showHistogram() changes histogramShown_. Only this
// action stores the choice; other callers of showHistogram() leave the default as it is.
void ZOVEditViewController::showHistogramAction() {
    const bool show = !histogramShown_;
    showHistogram(show, true);
    base::UserDefaults::standard().setValue(kShowHistogramKey, base::Value(show));
}

// Switches between luma alone and the three colours together, judging by the luma channel: with
// luma off, luma becomes true and red, green and blue become false; the next tap reverses all
// four.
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
