// ZOVEditViewController: opening an asset: preparing (saving or dropping the open photo's changes and
// resetting the per-photo state), the preview at once, the working image fetched in the background, and
// the saved settings re-applied. Each opening has a number; a load result carries its metadata and the
// number of the opening that asked for it, and is dropped whole when another opening has begun since.
#include <cmath>

#include "app/ui/PassThroughProgressHUD.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/EditSettingsCheck.h"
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

namespace {

std::string sizeText(base::Size size) {
    return "{" + std::to_string(size.width) + ", " + std::to_string(size.height) + "}";
}

std::string rectText(const base::Rect& rect) {
    return "{{" + std::to_string(rect.origin.x) + ", " + std::to_string(rect.origin.y) + "}, " +
           sizeText(rect.size) + "}";
}

}  // namespace

void ZOVEditViewController::openAsset(const std::shared_ptr<ZOVAsset>& asset,
                                      std::function<void()> previewCompletionBlock,
                                      std::function<void()> completionBlock) {
    prepareToLoadNewImageWithCompletionHandler([weak = weakSelf(), asset, previewCompletionBlock,
                                                completionBlock] {
        auto self = weak.lock();
        if (!self) return;
        const std::uint64_t generation = ++self->openingGeneration_;
        self->setCurrentAsset(asset);
        if (auto presenter = self->delegate();
            presenter && presenter->implementsEditViewControllerDidOpenAsset())
            presenter->editViewControllerDidOpenAsset(*self, asset);
        base::Queue::main().after(kLoadingHUDDelay, [weak, generation] {
            auto self = weak.lock();
            if (!self || self->openingGeneration_ != generation || self->loadingState_ == kWorkingImageLoaded)
                return;
            auto hud = self->loadingProgressHUD_.lock();
            if (!hud) {
                auto host = self->view()->superview() ? self->view()->superview() : self->view();
                hud = PassThroughProgressHUD::showHUDAddedTo(host, true);
                hud->setLabelText(base::localized("Loading..."));
                self->loadingProgressHUD_ = hud;
            }
            hud->setMode(ui::ProgressHUDMode::Indeterminate);
        });
        self->openPreviewForAsset(asset, [weak, previewCompletionBlock] {
            if (previewCompletionBlock) previewCompletionBlock();
            if (auto self = weak.lock()) self->updateSwipeImages();
        });
        // The check that the asset is still the one being opened runs on the main queue; the work it
        // starts runs in the background.
        base::Queue::main().after(kFetchDelay, [weak, asset, generation, completionBlock] {
            auto self = weak.lock();
            if (!self || !asset || self->openingGeneration_ != generation) return;
            self->fetchStep(asset, completionBlock);
        });
    });
}

void ZOVEditViewController::prepareToLoadNewImageWithCompletionHandler(std::function<void()> completion) {
    saveChangesToCurrentImageWithCompletionHandler([weak = weakSelf(), completion] {
        auto self = weak.lock();
        if (!self) return;
        self->config()->resetToDefaults();
        self->filterSettingsBeforeTune_ = self->config()->filterSettings();
        self->imageAdjustments_ = ZOVImageAdjustments();
        self->baseImageChanged_ = false;
        self->savedAdjustmentData_.reset();
        self->savedAsNewItem_.reset();
        self->loadingState_ = kNothingLoaded;
        self->undoManager_.removeAllActions();
        self->cleanUndoImagesDirectory();
        self->currentPhoto_ = {};
        self->currentPhotoOriginal_ = {};
        self->filterManager()->setInputImage({});
        self->setInputRawFilter(nullptr);
        self->currentPhotoIsRaw_ = false;
        self->setCurrentPhotoMetadata(std::nullopt);
        self->getFullResolutionCIImageBlock_ = nullptr;
        if (self->glkFilteredImageView_) {
            self->glkFilteredImageView_->stopFadeAnimation();
            self->glkFilteredImageView_->inputImageDidChange();
        }
        self->filterManager()->stopLightingPreprocessing();
        self->filterManager()->clearLightingPreprocessingCaches();
        self->updateButtonStates();
        if (completion) completion();
    });
}

bool ZOVEditViewController::openPreviewForAsset(const std::shared_ptr<ZOVAsset>& asset,
                                                std::function<void()> completion) {
    if (!asset) {
        if (completion) completion();
        return false;
    }
    if (viewDidAppear_) {
        ui::Image thumbnail = asset->thumbnailAtSize({kPreviewThumbnailSide, kPreviewThumbnailSide}, false);
        if (!thumbnail.isNull()) currentPhoto_ = CIImageOrientation::imageWithUIImage(thumbnail);
        setCurrentAsset(asset);
        loadingState_ = kPreviewShown;
    } else {
        ui::Image display = asset->displaySizeUIImage();
        currentPhoto_ = display.isNull() ? imaging::Image() : CIImageOrientation::imageWithUIImage(display);
        setCurrentAsset(asset);
        loadingState_ = kPreviewShown;
        updateColorManagementForCurrentPhoto();
    }
    loadingStateDidChange();
    if (completion) completion();
    return true;
}

void ZOVEditViewController::fetchStep(const std::shared_ptr<ZOVAsset>& asset,
                                      std::function<void()> completion) {
    const std::uint64_t generation = openingGeneration_;
    auto weak = weakSelf();
    if (asset->isEditable()) {
        asset->requestContentEditingInputWithCompletionHandler(
            [weak, asset, completion, generation](
                const ui::Image& displayImage, std::optional<base::Dictionary> settings,
                ZOVAsset::FullResolutionLoader loader, bool, std::optional<base::Error>) {
                auto self = base::lockReleasingOnMain(weak);
                if (!self || self->openingGeneration_ != generation) return;
                self->contentEditingCallback(asset, displayImage, std::move(settings), std::move(loader),
                                             completion);
            },
            [weak](double fraction, bool&) {
                base::Queue::main().async([weak, fraction] {
                    if (auto self = weak.lock()) self->setProgressOnLoadingHUD(fraction);
                });
            });
        return;
    }
    base::Queue::global().async([weak, asset, completion, generation] {
        std::shared_ptr<imageio::RawFilter> rawFilter = asset->rawFilter();
        imaging::Image image;
        if (rawFilter) {
            std::lock_guard<std::recursive_mutex> lock(rawFilter->lock());
            image = imageio::rawFilterOutputImage(*rawFilter);
        }
        if (image.extent().isEmpty()) {
            rawFilter.reset();
            asset->getCIImageWithOptions(ZOVAsset::kUnadjusted | ZOVAsset::kSynchronous,
                                         [&image](const imaging::Image& delivered) { image = delivered; });
        }
        auto self = base::lockReleasingOnMain(weak);
        if (!self) return;
        const base::Size size = image.extent().size;
        self->handleLoadResultForOpening(generation, asset, image, false, size, rawFilter, std::nullopt,
                                         completion);
    });
}

void ZOVEditViewController::contentEditingCallback(const std::shared_ptr<ZOVAsset>& asset,
                                                   const ui::Image& displayImage,
                                                   std::optional<base::Dictionary> settings,
                                                   ZOVAsset::FullResolutionLoader loader,
                                                   std::function<void()> completion) {
    base::crashLog("Received image with size = " + sizeText(displayImage.size()));
    const std::uint64_t generation = openingGeneration_;
    auto weak = weakSelf();
    if (!displayImage.isNull()) {
        imaging::Image display = CIImageOrientation::imageWithUIImage(displayImage);
        const base::Size extent = display.extent().size;
        if (extent.width > 0 && extent.height > 0) {
            const double scale =
                std::min(kEarlyPreprocessingSide / extent.width, kEarlyPreprocessingSide / extent.height);
            // Started from the main queue, as every other run is: a run started here, on the delivering
            // thread, could race the working image's run and leave its small tone maps in place.
            base::Queue::main().async(
                [weak, generation, early = display.transformed(base::AffineTransform::scale(scale, scale))] {
                    auto self = weak.lock();
                    if (!self || self->openingGeneration_ != generation ||
                        self->loadingState_ == kWorkingImageLoaded)
                        return;
                    self->filterManager()->startLightingPreprocessingUsingSourceImage(early, nullptr);
                });
        }
    }
    if (!loader) {
        // An item that gives no full-resolution fetcher is edited at its display size.
        imaging::Image display =
            displayImage.isNull() ? imaging::Image() : CIImageOrientation::imageWithUIImage(displayImage);
        const base::Size size = display.extent().size;
        imageLoadingDispatchQueue_->async([weak, generation, asset, display, size, settings, completion] {
            if (auto self = base::lockReleasingOnMain(weak))
                self->handleLoadResultForOpening(generation, asset, display, false, size, nullptr, settings,
                                                 completion);
        });
        return;
    }
    getFullResolutionCIImageBlock_ = loader;
    const double delay =
        viewDidAppear_ ? kFullResolutionDelayAfterAppearance : kFullResolutionDelayBeforeAppearance;
    auto queue = imageLoadingDispatchQueue_;
    queue->after(delay, [weak, generation, asset, loader, settings, completion] {
        loader(
            [weak, generation, asset, settings, completion](const imaging::Image& image, bool wasDownsampled,
                                                            std::shared_ptr<imageio::RawFilter> rawFilter,
                                                            base::Size fullResolution) {
                if (auto self = base::lockReleasingOnMain(weak))
                    self->handleLoadResultForOpening(generation, asset, image, wasDownsampled, fullResolution,
                                                     std::move(rawFilter), settings, completion);
            },
            true);
    });
}

void ZOVEditViewController::setProgressOnLoadingHUD(double progress) {
    auto hud = loadingProgressHUD_.lock();
    if (!hud) return;
    if (progress != 1.0) hud->setMode(ui::ProgressHUDMode::AnnularDeterminate);
    hud->setProgress(progress);
}

void ZOVEditViewController::handleLoadResult(const imaging::Image& image, bool wasDownsampled,
                                             base::Size fullResolutionSize,
                                             std::shared_ptr<imageio::RawFilter> rawFilter,
                                             std::optional<base::Dictionary> adjustmentInfo,
                                             std::function<void()> completion) {
    handleLoadResultForOpening(openingGeneration_, currentAsset_, image, wasDownsampled, fullResolutionSize,
                               std::move(rawFilter), std::move(adjustmentInfo), std::move(completion));
}

// First half, on the queue that delivered the image: what the result needs besides the image is read
// here and travels with it to the main queue (nothing of the editor is written on this queue).
void ZOVEditViewController::handleLoadResultForOpening(
    std::uint64_t generation, std::shared_ptr<ZOVAsset> asset, const imaging::Image& image,
    bool wasDownsampled, base::Size fullResolutionSize, std::shared_ptr<imageio::RawFilter> rawFilter,
    std::optional<base::Dictionary> adjustmentInfo, std::function<void()> completion) {
    bool editingDerived = false;
    if (asset && asset->isEditedVersion()) {
        auto stored = asset->adjustmentData();
        editingDerived = !stored || stored->empty();
    }
    base::crashLog("Opening image with extent = " + rectText(image.extent()));
    const base::Rect extent = image.extent();
    if (!extent.isEmpty() && !extent.isInfinite() && eaglContextForImageLoading_) {
        gl::ScopedCurrent current(eaglContextForImageLoading_.get());
        auto context = imaging::Context::create(
            filterManager_ ? filterManager_->contextOptions() : imaging::ContextOptions{},
            eaglContextForImageLoading_);
        // The loading context may be busy on its queue: the warm-up is then left out.
        if (context && current.ok()) {
            imaging::Image small =
                CIImageUtil::imageByScalingToFitSize(image, {kTextureWarmUpSide, kTextureWarmUpSide});
            CIImageFromGLTexture::textureBackedImageFromImage(small, *context, image.colorSpace());
        }
    }
    auto weak = weakSelf();
    auto deliver = [weak, generation, asset, image, wasDownsampled, fullResolutionSize, rawFilter,
                    adjustmentInfo, editingDerived, completion](std::optional<base::Dictionary> metadata) {
        base::Queue::main().async([=] {
            if (auto self = weak.lock())
                self->finishLoadResult(image, wasDownsampled, fullResolutionSize, rawFilter, adjustmentInfo,
                                       metadata, editingDerived, asset, generation, completion);
        });
    };
    if (asset && !extent.isEmpty()) {
        asset->getMetadata(deliver);
    } else {
        deliver(std::nullopt);
    }
}

// Second half, on the main queue.
void ZOVEditViewController::finishLoadResult(
    const imaging::Image& image, bool wasDownsampled, base::Size fullResolutionSize,
    std::shared_ptr<imageio::RawFilter> rawFilter, std::optional<base::Dictionary> adjustmentInfo,
    std::optional<base::Dictionary> metadata, bool editingDerived, std::shared_ptr<ZOVAsset> notedAsset,
    std::uint64_t openingGeneration, std::function<void()> completion) {
    if (auto hud = loadingProgressHUD_.lock()) hud->hide(true);
    loadingProgressHUD_.reset();
    if (openingGeneration != openingGeneration_ || notedAsset != currentAsset_) return;
    if (image.extent().isEmpty() || image.extent().isInfinite()) {
        failOpening(notedAsset, openingGeneration);
        return;
    }
    if (metadata) setCurrentPhotoMetadata(std::move(metadata));
    editingDerivedAsset_ = editingDerived;

    loadingState_ = kWorkingImageLoaded;
    currentPhoto_ = image;
    setInputRawFilter(rawFilter);
    currentPhotoIsRaw_ = rawFilter != nullptr;
    updateColorManagementForCurrentPhoto();
    applyAsShotSettingsToFilterConfigurationSet(*config());
    filterManager()->setConfig(config());
    loadedImageResolution_ = image.extent().size;
    fullImageResolution_ = fullResolutionSize;
    loadedImageWasDownsampled_ = wasDownsampled;

    if (adjustmentInfo && !adjustmentInfo->empty()) {
        if (auto problem = EditSettingsCheck::problemWithSettings(*adjustmentInfo)) {
            base::logf("ZOVEditViewController: the saved adjustments of %s are not applied (%s)",
                       notedAsset ? notedAsset->description().c_str() : "the photo", problem->c_str());
        } else {
            config()->applySettings(FilterSettings(*adjustmentInfo));
            filterSettingsBeforeTune_ = config()->filterSettings();
            filterManager()->imageGeometryChanged();
            updateButtonStates();
            filterManager()->updateOverlayImage();
        }
    } else if (adjustmentInfo) {
        editingDerivedAsset_ = true;
    }
    loadingStateDidChange();
    if (!scrollView_->isDragging()) updateScrollViewContent();
    if (completion) completion();
}

// A photo the readers cannot open: its error text, and the editor does not stay open on it.
void ZOVEditViewController::failOpening(const std::shared_ptr<ZOVAsset>& asset, std::uint64_t) {
    base::logf("ZOVEditViewController: %s could not be opened",
               asset ? asset->description().c_str() : "the photo");
    openFailureMessage_ = base::localized("The photo could not be opened");
    auto alert = ui::AlertController::create(openFailureMessage_, "", ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Default,
                                             [weak = weakSelf()](ui::AlertAction&) {
                                                 auto self = weak.lock();
                                                 if (!self) return;
                                                 self->openFailureMessage_.clear();
                                                 if (auto presenter = self->delegate())
                                                     presenter->editViewControllerShouldExit(*self);
                                             }));
    currentPhoto_ = {};
    filterManager()->setInputImage({});
    loadingState_ = kNothingLoaded;
    if (glkFilteredImageView_) {
        glkFilteredImageView_->inputImageDidChange();
        glkFilteredImageView_->setNeedsDisplay();
    }
    slider_->setEnabled(false);
    if (view()->window()) {
        presentViewController(alert, true);
    } else if (auto presenter = delegate()) {
        openFailureMessage_.clear();
        presenter->editViewControllerShouldExit(*this);
    }
}

void ZOVEditViewController::loadingStateDidChange() {
    if (loadingState_ == kPreviewShown) {
        slider_->setEnabled(true);
        filterManager()->setInputImage(currentPhoto_);
        glkFilteredImageView_->inputImageDidChange();
        glkFilteredImageView_->setNeedsDisplay();
        return;
    }
    if (loadingState_ != kWorkingImageLoaded) return;
    updateControlsFromCurrentSettingsAnimated(true);
    modePickerViewController()->updateActiveStates();
    slider_->setEnabled(true);
    if (!baseImageChanged_ && !editingDerivedAsset_ && !isRawMode()) currentPhotoOriginal_ = currentPhoto_;
    auto change = [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        self->filterManager()->setInputImage(self->currentPhoto_);
        self->glkFilteredImageView_->inputImageDidChange();
    };
    if (viewDidAppear_ && !scrollView_->isDragging() && !scrollView_->isDecelerating()) {
        glkFilteredImageView_->performFadeAnimationWithDuration(kAnimationDuration, change, nullptr);
    } else {
        change();
        glkFilteredImageView_->setNeedsDisplay();
    }
    updateButtonStates();
    const std::uint64_t generation = openingGeneration_;
    base::Queue::main().after(kDeferredStep, [weak = weakSelf(), generation] {
        auto self = weak.lock();
        if (!self || self->openingGeneration_ != generation || self->currentPhoto_.extent().isEmpty()) return;
        self->filterManager()->startLightingPreprocessingUsingSourceImage(self->currentPhoto_, [weak](bool) {
            if (auto self = base::lockReleasingOnMain(weak)) self->glkFilteredImageView_->setNeedsDisplay();
        });
    });
    updateHistogramIfVisible();
}

void ZOVEditViewController::applyAsShotSettingsToFilterConfigurationSet(FilterConfigurationSet& document) {
    double temperature = kAsShotTemperature;
    double tint = 0;
    if (inputRawFilter_) {
        std::lock_guard<std::recursive_mutex> lock(inputRawFilter_->lock());
        inputRawFilter_->setDefaults();
        temperature =
            inputRawFilter_->value(imageio::RawFilter::kInputNeutralTemperatureKey).toDouble(temperature);
        tint = inputRawFilter_->value(imageio::RawFilter::kInputNeutralTintKey).toDouble(tint);
    }
    document.setAsShotWhiteBalanceTemperature(temperature, tint);
}

void ZOVEditViewController::updateColorManagementForCurrentPhoto() {
    const imaging::ColorSpace space = currentPhoto_.colorSpace();
    outputColorSpace_ = space == imaging::ColorSpace::None ? imaging::ColorSpace::SRGB : space;
    filterManager()->setWideColorEnabled(space == imaging::ColorSpace::DisplayP3);
}

void ZOVEditViewController::setInputRawFilter(std::shared_ptr<imageio::RawFilter> filter) {
    inputRawFilter_ = std::move(filter);
    filterManager()->setInputRawFilter(inputRawFilter_);
    updateRawModeIndicator();
}

void ZOVEditViewController::updateRawModeIndicator() {
    if (!rawModeLabel_) return;
    const double alpha = inputRawFilter_ && !inTuneMode_ ? 1.0 : 0.0;
    ui::View::animate(kAnimationDuration, [this, alpha] { rawModeLabel_->setAlpha(alpha); });
}

const std::optional<FilterSettings>& ZOVEditViewController::savedAdjustmentData() {
    if (!savedAdjustmentData_ && currentAsset_) {
        if (auto stored = currentAsset_->adjustmentData(); stored && !stored->empty()) {
            if (!EditSettingsCheck::problemWithSettings(*stored))
                savedAdjustmentData_ = FilterSettings(*stored);
        }
    }
    return savedAdjustmentData_;
}
