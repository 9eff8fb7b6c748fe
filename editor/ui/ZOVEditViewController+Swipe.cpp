// ZOVEditViewController: paging between the neighbouring photos and the histogram over the image.
#include "app/core/GAManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/FrostedSideMenuController.h"

// The swipe page: the photo fills the scroll view's first page; the neighbours' pictures stay empty
// until swiping to them is built.
void ZOVEditViewController::updateScrollViewContent() {
    if (!scrollView_) return;
    const base::Rect bounds = scrollView_->bounds();
    scrollView_->setContentSize(bounds.size);
    placeFilteredImageView();
}

void ZOVEditViewController::updateSwipeImages() {}

bool ZOVEditViewController::canNavigateToPreviousAsset() const {
    auto source = dataSource();
    return source && currentAsset_ && !inTuneMode_ && source->assetBeforeAsset(currentAsset_) != nullptr;
}

bool ZOVEditViewController::canNavigateToNextAsset() const {
    auto source = dataSource();
    return source && currentAsset_ && !inTuneMode_ && source->assetAfterAsset(currentAsset_) != nullptr;
}

void ZOVEditViewController::previousAssetAction() {
    if (!canNavigateToPreviousAsset() || saveGuard_.busy()) return;  // one save per swipe
    openAsset(dataSource()->assetBeforeAsset(currentAsset_), nullptr, nullptr);
}

void ZOVEditViewController::nextAssetAction() {
    if (!canNavigateToNextAsset() || saveGuard_.busy()) return;  // one save per swipe
    openAsset(dataSource()->assetAfterAsset(currentAsset_), nullptr, nullptr);
}

void ZOVEditViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
    scrollViewStartingOffset_ = scrollView.contentOffset();
}

void ZOVEditViewController::scrollViewDidEndDragging(ui::ScrollView&, bool) {}

void ZOVEditViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {}

// The histogram over the image.

void ZOVEditViewController::updateHistogramIfVisible() {
    if (!histogramShown_ || loadingState_ == kNothingLoaded) return;
    filterManager()->getImageHistogramWithCompletionHandler(
        [weak = weakSelf()](std::shared_ptr<const ZOVImageHistogram> histogram) {
            if (auto self = weak.lock()) self->histogramView_->setHistogram(std::move(histogram));
        });
}

void ZOVEditViewController::showHistogram(bool show, bool animated) {
    if (show == histogramShown_) return;
    histogramShown_ = show;
    if (show) {
        histogramView_->setHidden(false);
        updateHistogramIfVisible();
    }
    ui::View::animate(
        animated ? kAnimationDuration : 0, [this, show] { histogramView_->setAlpha(show ? 1 : 0); },
        [weak = weakSelf(), show](bool) {
            if (auto self = weak.lock(); self && !show && !self->histogramShown_)
                self->histogramView_->setHidden(true);
        });
}

void ZOVEditViewController::showHistogramAction() {
    const bool show = !histogramShown_;
    base::UserDefaults::standard().setValue("EditMode.ShowHistogram", base::Value(show));
    showHistogram(show, true);
}

void ZOVEditViewController::histogramTapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
    const bool luma = !histogramView_->showLumaChannel();
    base::UserDefaults::standard().setValue("EditMode.HistogramShowLuma", base::Value(luma));
    histogramView_->setShowLumaChannel(luma);
    histogramView_->setShowRedChannel(!luma);
    histogramView_->setShowGreenChannel(!luma);
    histogramView_->setShowBlueChannel(!luma);
}
