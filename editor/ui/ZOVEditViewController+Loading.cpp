// ZOVEditViewController: the loading state and what follows from the photo being loaded (colour
// management, the RAW indicator, the as-shot settings); the opening itself is ZOVEditOpening.
#include <cmath>
#include <utility>

#include "app/ui/PassThroughProgressHUD.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditOpening.h"
#include "editor/ui/ZOVEditToolSteps.h"
#include "editor/ui/ZOVEditViewController.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawFilterImage.h"
#include "platform/ui/AlertController.h"
#include "tools/ui/ZOVSlider.h"

// Opening (ZOVEditOpening).

void ZOVEditViewController::openAsset(const std::shared_ptr<ZOVAsset>& asset,
                                      std::function<void()> previewCompletionBlock,
                                      std::function<void()> completionBlock) {
    // Each method in this opening section passes its call on to opening_ and holds no state of its
    // own. The callbacks are moved into the opening, so nothing here may call them afterwards.
    opening_->openAsset(asset, std::move(previewCompletionBlock), std::move(completionBlock));
}

void ZOVEditViewController::prepareToLoadNewImageWithCompletionHandler(std::function<void()> completion) {
    opening_->prepareToLoadNewImageWithCompletionHandler(std::move(completion));
}

bool ZOVEditViewController::openPreviewForAsset(const std::shared_ptr<ZOVAsset>& asset,
                                                std::function<void()> completion) {
    return opening_->openPreviewForAsset(asset, std::move(completion));
}

void ZOVEditViewController::prefetchPreviewForAsset(const std::shared_ptr<ZOVAsset>& asset) {
    opening_->prefetchPreview(asset);
}

void ZOVEditViewController::setPictureOnScreen(const std::shared_ptr<ZOVAsset>& asset,
                                               const ui::Image& picture) {
    opening_->setPictureOnScreen(asset, picture);
}

std::optional<std::thread::id> ZOVEditViewController::previewDecodedOn() const {
    return opening_->previewDecodedOn();
}

void ZOVEditViewController::handleLoadResult(const imaging::Image& image, bool wasDownsampled,
                                             base::Size fullResolutionSize,
                                             std::shared_ptr<imageio::RawFilter> rawFilter,
                                             std::optional<base::Dictionary> adjustmentInfo,
                                             std::function<void()> completion) {
    opening_->handleLoadResult(image, wasDownsampled, fullResolutionSize, std::move(rawFilter),
                               std::move(adjustmentInfo), std::move(completion));
}

const std::string& ZOVEditViewController::openFailureMessage() const {
    return opening_->failureMessage();
}

// The loading state.

void ZOVEditViewController::loadingStateDidChange() {
    // A preview is shown at once without a fade, and the method returns before the working-image
    // steps below: no original is kept, no lighting preprocessing starts and no histogram is
    // refreshed for a preview.
    if (loadingState_ == kPreviewShown) {
        slider_->setEnabled(true);
        filterManager()->setInputImage(currentPhoto_);
        glkFilteredImageView_->inputImageDidChange();
        glkFilteredImageView_->setNeedsDisplay();
        return;
    }
    // States other than the preview and the loaded working image change nothing here.
    if (loadingState_ != kWorkingImageLoaded) return;
    updateControlsFromCurrentSettingsAnimated(true);
    modePickerViewController()->updateActiveStates();
    slider_->setEnabled(true);
    // The original is taken from the photo just loaded only while all three flags are clear. With
    // a changed base image, a derived asset or RAW mode, the earlier currentPhotoOriginal_ stays
    // as it was.
    if (!baseImageChanged_ && !editingDerivedAsset_ && !isRawMode()) currentPhotoOriginal_ = currentPhoto_;
    // The block reads currentPhoto_ when it runs, not when it is made, and holds the editor weakly
    // because the fade may run it later.
    auto change = [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        self->filterManager()->setInputImage(self->currentPhoto_);
        self->glkFilteredImageView_->inputImageDidChange();
    };
    // The fade is used only when the view has appeared and the scroll view is at rest. Otherwise
    // the new input is set directly, and the redraw has to be asked for by hand.
    if (viewDidAppear_ && !scrollView_->isDragging() && !scrollView_->isDecelerating()) {
        glkFilteredImageView_->performFadeAnimationWithDuration(kAnimationDuration, change, nullptr);
    } else {
        change();
        glkFilteredImageView_->setNeedsDisplay();
    }
    updateButtonStates();
    const std::uint64_t generation = opening_->generation();
    // Lighting preprocessing is put off by kDeferredStep and tied to the opening that asked for
    // it. If the generation has moved on by then, or the photo is empty, the step drops out
    // instead of working on a picture that was replaced.
    base::Queue::main().after(kDeferredStep, [weak = weakSelf(), generation] {
        auto self = weak.lock();
        if (!self || self->opening_->generation() != generation || self->currentPhoto_.extent().isEmpty())
            return;
        self->filterManager()->startLightingPreprocessingUsingSourceImage(self->currentPhoto_, [weak](bool) {
            if (auto self = base::lockReleasingOnMain(weak)) self->glkFilteredImageView_->setNeedsDisplay();
        });
    });
    updateHistogramIfVisible();
}

void ZOVEditViewController::whenWorkingImageSettles(std::function<void(bool loaded)> then) {
    if (!then) return;
    // With the working image already loaded, the callback runs synchronously inside this call. In
    // other states it is queued until workingImageDidSettle, which also reports a failed load, as
    // false.
    if (loadingState_ == kWorkingImageLoaded) {
        then(true);
        return;
    }
    workingImageWaiters_.push_back(std::move(then));
}

void ZOVEditViewController::workingImageDidSettle(bool loaded) {
    // The list is emptied before the first waiter runs. A waiter that registers again therefore
    // lands in the fresh list, neither disturbing this loop nor being called twice by it.
    for (auto& waiter : std::exchange(workingImageWaiters_, {})) waiter(loaded);
}

void ZOVEditViewController::applyAsShotSettingsToFilterConfigurationSet(FilterConfigurationSet& document) {
    // These defaults stand for a photo without a RAW filter: kAsShotTemperature and a tint of 0.
    double temperature = kAsShotTemperature;
    double tint = 0;
    if (inputRawFilter_) {
        // Read as the filter was made, without its lock: a develop on a worker holds the lock for
        // seconds, and the main thread must not wait for it.
        temperature = inputRawFilter_->asShotTemperature();
        tint = inputRawFilter_->asShotTint();
    }
    document.setAsShotWhiteBalanceTemperature(temperature, tint);
}

void ZOVEditViewController::updateColorManagementForCurrentPhoto() {
    const imaging::ColorSpace space = currentPhoto_.colorSpace();
    // Files hold encoded values: a photo of no space, or of linear pixels (a RAW develop), is written
    // in sRGB, never as linear values in 8 bits that a reader shows dark.
    outputColorSpace_ = space == imaging::ColorSpace::None || space == imaging::ColorSpace::LinearSRGB
                            ? imaging::ColorSpace::SRGB
                            : space;
    // Wide colour follows the photo's own space, not the output space. A Display P3 photo is
    // written in P3 with wide colour on; a linear sRGB one is written in sRGB with it off.
    filterManager()->setWideColorEnabled(space == imaging::ColorSpace::DisplayP3);
}

void ZOVEditViewController::setInputRawFilter(std::shared_ptr<imageio::RawFilter> filter) {
    // The field is set first because updateRawModeIndicator reads it. A null filter is accepted
    // and hides the indicator.
    inputRawFilter_ = std::move(filter);
    filterManager()->setInputRawFilter(inputRawFilter_);
    updateRawModeIndicator();
    ZOVEditToolSteps::photoKindDidChange(*this);
}

void ZOVEditViewController::updateRawModeIndicator() {
    if (!rawModeLabel_) return;
    // The label shows only for a RAW photo outside tune mode, so entering and leaving tune mode
    // must call this again after changing inTuneMode_.
    const double alpha = inputRawFilter_ && !inTuneMode_ ? 1.0 : 0.0;
    ui::View::animate(kAnimationDuration, [this, alpha] { rawModeLabel_->setAlpha(alpha); });
}

const std::optional<FilterSettings>& ZOVEditViewController::savedAdjustmentData() {
    // The settings are read from the asset on first use and then kept. Missing, empty or rejected
    // data leaves the optional unset, so the next call asks the asset again.
    if (!savedAdjustmentData_ && currentAsset_) {
        if (auto stored = currentAsset_->adjustmentData(); stored && !stored->empty()) {
            if (!EditSettingsCheck::problemWithSettings(*stored))
                savedAdjustmentData_ = FilterSettings(*stored);
        }
    }
    return savedAdjustmentData_;
}
