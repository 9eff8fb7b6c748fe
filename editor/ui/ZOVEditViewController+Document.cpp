// ZOVEditViewController: applying settings with a cross-fade and its undo step, the output update after
// a slider change, reset, the last used adjustments, flattening the tune adjustments into the base image,
// saving and closing, the swipe page, the histogram and the painted applications. The save's resolution
// choice and the swipe gesture between neighbours build on these.
#include "app/core/GAManager.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/core/ZOVEditSaveOutcome.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "library/core/ImageMetadata.h"
#include "library/core/UIImageSave.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Paths.h"
#include "platform/imageio/Bitmap.h"
#include "platform/ui/ProgressHUD.h"
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Queue.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/imaging/Context.h"
#include "platform/ui/FrostedSideMenuController.h"
#include "tools/ui/ZOVSlider.h"

namespace {
constexpr const char* kLastImageAdjustmentsKey = "LastImageAdjustments";

// The localised "Reset %@" filled with a mode's name.
std::string resetTitle(const std::string& modeName) {
    std::string pattern = base::localized("Reset %@");
    const auto at = pattern.find("%@");
    return at == std::string::npos ? pattern : pattern.replace(at, 2, modeName);
}
}  // namespace

void ZOVEditViewController::registerSettingsUndo(const FilterSettings& settings,
                                                 const std::string& actionName) {
    undoManager_.registerUndo(this, [weak = weakSelf(), settings] {
        if (auto self = weak.lock()) self->applySettings(settings);
    });
    if (!actionName.empty()) undoManager_.setActionName(actionName);
    updateButtonStates();
}

// Applies stored settings with a cross-fade and registers the step back to the present settings.
void ZOVEditViewController::applySettings(const FilterSettings& settings) {
    registerSettingsUndo(config()->filterSettings(), undoManager_.isUndoing()
                                                         ? undoManager_.undoActionName()
                                                         : undoManager_.redoActionName());
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf(), settings] {
            auto self = weak.lock();
            if (!self) return;
            self->config()->setFilterSettings(settings);
            self->glkFilteredImageView_->filterParametersDidChange();
        },
        nullptr);
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
    updateControlsFromCurrentSettingsAnimated(true);
    updateHistogramIfVisible();
}

void ZOVEditViewController::updateOutputImageAnimated(bool animated) {
    if (modePickerViewController()->currentMode() == ModePickerModes::Focus)
        filterManager()->clearFocusCache();
    const float value = slider_->value();
    if (auto parameter =
            std::dynamic_pointer_cast<ParameterConfiguration>(sliderTargetConfigForCurrentMode())) {
        if (parameter->value().floatValue() == value) return;
        filterManager()->clearMaskingCache();
        auto change = [parameter, value] { parameter->setValue(base::Value(static_cast<double>(value))); };
        if (animated) {
            glkFilteredImageView_->performFadeAnimationWithDuration(
                kAnimationDuration,
                [weak = weakSelf(), change] {
                    change();
                    if (auto self = weak.lock()) self->glkFilteredImageView_->filterParametersDidChange();
                },
                nullptr);
        } else {
            change();
            glkFilteredImageView_->filterParametersDidChange();
        }
    }
    modePickerViewController()->updateActiveStates();
    updateActivityButtonState();
    updateButtonStates();
    updateHistogramIfVisible();
}

void ZOVEditViewController::resetAction() {
    if (inTuneMode_) {
        auto info = modePickerViewController()->infoForCurrentMode();
        if (!info || !info->hasAdjustments()) return;
        registerSettingsUndo(config()->filterSettings(), resetTitle(info->displayName()));
        glkFilteredImageView_->performFadeAnimationWithDuration(
            kAnimationDuration,
            [weak = weakSelf(), info] {
                info->resetAdjustments();
                auto self = weak.lock();
                if (!self) return;
                self->glkFilteredImageView_->filterParametersDidChange();
                self->modePickerViewController()->updateActiveStates();
                self->updateActivityButtonState();
                self->updateButtonStates();
                self->updateControlsFromCurrentSettingsAnimated(true);
                self->updateHistogramIfVisible();
            },
            nullptr);
        return;
    }
    if (config()->allPararametersAreDefaults()) return;
    registerSettingsUndo(config()->filterSettings(), base::localized("Reset All Adjustments"));
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf()] {
            auto self = weak.lock();
            if (!self) return;
            self->config()->resetToDefaults();
            self->applyAsShotSettingsToFilterConfigurationSet(*self->config());
            self->glkFilteredImageView_->filterParametersDidChange();
            self->modePickerViewController()->updateActiveStates();
            self->updateButtonStates();
            self->updateControlsFromCurrentSettingsAnimated(true);
        },
        nullptr);
}

bool ZOVEditViewController::canRepeatLastImageAdjustments() const {
    return !base::UserDefaults::standard().value(kLastImageAdjustmentsKey).isNull();
}

void ZOVEditViewController::repeatLastImageAdjustmentsAction() {
    const base::Value stored = base::UserDefaults::standard().value(kLastImageAdjustmentsKey);
    if (!stored.isArray()) return;
    auto list = ZOVImageAdjustments::imageAdjustmentsFromPropertyList(stored);
    if (!list || list->count() == 0) return;
    if (auto problem = EditSettingsCheck::problemWithAdjustments(*list)) {
        base::logf("ZOVEditViewController: the last image adjustments are not applied (%s)",
                   problem->c_str());
        return;
    }
    registerSettingsUndo(config()->filterSettings(), base::localized("Repeat Last Image Adjustments"));
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf(), steps = *list] {
            auto self = weak.lock();
            if (!self) return;
            self->config()->resetToDefaults();
            self->applyAsShotSettingsToFilterConfigurationSet(*self->config());
            for (const auto& step : steps.adjustmentsArray()) self->config()->applySettings(step);
            self->glkFilteredImageView_->filterParametersDidChange();
        },
        nullptr);
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
    updateControlsFromCurrentSettingsAnimated(true);
}

// The tune adjustments rendered into the base image: the tune changes and the flatten are two steps, the
// flatten's step holding the base image from before it.
void ZOVEditViewController::applyCurrentAdjustmentsEverywhere() {
    if (!inTuneMode_ || currentPhoto_.extent().isEmpty()) return;
    GAManager::trackEvent("UI", "Editor", "Adjustments SA Flat");
    auto& history = ZOVEditUndoHistory::forEditor(*this);
    const FilterSettings settings = config()->filterSettings();
    if (!(settings == filterSettingsBeforeTune_)) {
        registerSettingsUndo(filterSettingsBeforeTune_, base::localized("Adjustments"));
        undoManager_.endUndoGrouping();
        undoManager_.beginUndoGrouping();
    }
    history.addUndoStep(base::localized("Flatten Adjustments"), settings, true);

    auto manager = filterManager();
    replaceBaseImageWithImage(outputImageAtScale(1));
    manager->setConfig(config());
    imageAdjustments_ = imageAdjustments_.adjustmentsAfterApplyingFilterSettings(settings);
    config()->resetToDefaults();
    manager->imageGeometryChanged();
    manager->updateOverlayImage();
    filterSettingsBeforeTune_ = config()->filterSettings();
    updateButtonStates();
    exitTuneModeAndApplySettings(false);
    modePickerViewController()->updateActiveStates();
    updateControlsFromCurrentSettingsAnimated(true);
    glkFilteredImageView_->filterParametersDidChange();
}

void ZOVEditViewController::replaceBaseImageWithImage(const imaging::Image& image) {
    auto manager = filterManager();
    currentPhoto_ = {};
    manager->setInputImage({}, true);
    const base::Rect extent = image.extent();
    auto context = ciContext();
    if (!context || extent.isEmpty() || extent.isInfinite()) return;
    const imaging::ColorSpace space = manager->intermediateColorSpace();
    const bool wide = space == imaging::ColorSpace::DisplayP3 || space == imaging::ColorSpace::LinearSRGB;
    auto bitmap = context->render(image, extent, wide ? imaging::PixelFormat::RGBAh : imaging::PixelFormat::RGBA8,
                                  space);
    if (!bitmap) return;
    currentPhoto_ = imaging::Image::fromBitmap(std::move(*bitmap));
    if (extent.origin.x != 0 || extent.origin.y != 0)
        currentPhoto_ = currentPhoto_.transformed(base::AffineTransform::translation(extent.origin.x, extent.origin.y));
    manager->setInputImage(currentPhoto_, false);
    setInputRawFilter(nullptr);
    baseImageChanged_ = true;
    glkFilteredImageView_->inputImageDidChange();
    updateButtonStates();
    base::Queue::main().after(0.1, [weak = weakSelf()] {
        if (auto self = weak.lock())
            self->filterManager()->startLightingPreprocessingUsingSourceImage(self->currentPhoto_, nullptr);
    });
}

void ZOVEditViewController::cleanUndoImagesDirectory() {
    ZOVEditUndoHistory::forEditor(*this).clean();
}

void ZOVEditViewController::undoAction() {
    if (!undoManager_.canUndo()) return;
    undoManager_.undo();
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
}

void ZOVEditViewController::redoAction() {
    if (!undoManager_.canRedo()) return;
    undoManager_.redo();
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
}

// Saving hooks: what the save and close roads ask of the editor's state.

bool ZOVEditViewController::haveUnsavedChanges() {
    if (loadingState_ == kNothingLoaded) return false;
    if (savedAsNewItem_ && savedAsNewItem_->first == config()->activeFilterSettings() &&
        savedAsNewItem_->second == imageAdjustments_.count())
        return false;
    if (baseImageChanged_) return true;
    const FilterSettings current = config()->activeFilterSettings();
    if (savedAdjustmentData()) {
        FilterConfigurationSet saved;
        applyAsShotSettingsToFilterConfigurationSet(saved);
        saved.applySettings(*savedAdjustmentData());
        return !(saved.activeFilterSettings() == current);
    }
    FilterConfigurationSet untouched;
    applyAsShotSettingsToFilterConfigurationSet(untouched);
    return !(untouched.activeFilterSettings() == current);
}

// Before another photo is loaded: a failed save keeps this photo and its edit open (and says so) instead
// of going on and losing the edit.
void ZOVEditViewController::saveChangesToCurrentImageWithCompletionHandler(std::function<void()> completion) {
    if (currentPhoto_.extent().isEmpty() || !haveUnsavedChanges()) {
        if (currentAsset_ && loadingState_ != kNothingLoaded) currentAsset_->cancelContentEditingInputRequest();
        if (completion) completion();
        return;
    }
    saveCurrentImageWithCompletionBlock(
        [weak = weakSelf(), completion](std::optional<std::string> identifier, std::optional<base::Error> error,
                                        bool savedInPlace) {
            auto self = weak.lock();
            if (!self) return;
            if (self->handleSaveResult(identifier, error, savedInPlace, false) && completion) completion();
        });
}

void ZOVEditViewController::saveAction() {
    GAManager::trackEvent("UI", "Editor", "Save");
    if (!haveUnsavedChanges()) {
        closeEditor();
        return;
    }
    saveCurrentImageWithCompletionBlock(
        [weak = weakSelf()](std::optional<std::string> identifier, std::optional<base::Error> error,
                            bool savedInPlace) {
            if (auto self = weak.lock()) self->handleSaveResult(identifier, error, savedInPlace, true);
        });
}

bool ZOVEditViewController::handleSaveResult(const std::optional<std::string>& identifier,
                                             const std::optional<base::Error>& error, bool savedInPlace,
                                             bool closeOnSuccess) {
    const std::string current =
        currentAsset_ ? currentAsset_->persistentIdentifier().value_or(std::string()) : std::string();
    const auto decision = ZOVEditSaveOutcome::decide(identifier, error, current, savedInPlace);
    switch (decision.action) {
    case ZOVEditSaveOutcome::Action::Close:
        savedAsNewItem_ = std::make_pair(config()->activeFilterSettings(), imageAdjustments_.count());
        if (closeOnSuccess) closeEditor();
        return true;
    case ZOVEditSaveOutcome::Action::StayOpenSaved:
        savedAsNewItem_ = std::make_pair(config()->activeFilterSettings(), imageAdjustments_.count());
        return true;
    case ZOVEditSaveOutcome::Action::StayOpenUnsaved:
        if (!decision.message.empty()) showHUDMessage(decision.message);
        return false;
    }
    return false;
}

void ZOVEditViewController::saveCurrentImageWithCompletionBlock(SaveCompletion completion) {
    if (!saveGuard_.begin()) {
        // A save of this edit is running: this request is the same edit again and writes nothing.
        base::Queue::main().async([completion] {
            if (completion)
                completion(std::nullopt, base::Error{"Pixqua", 3072, base::localized("A save is in progress.")}, false);
        });
        return;
    }
    auto done = [weak = weakSelf(), completion](std::optional<std::string> identifier,
                                                std::optional<base::Error> error, bool savedInPlace) {
        base::Queue::main().async([weak, completion, identifier, error, savedInPlace] {
            if (auto self = weak.lock()) {
                self->saveGuard_.end();
                ui::ProgressHUD::hideHUDForView(self->view(), true);
            }
            if (completion) completion(identifier, error, savedInPlace);
        });
    };
    if (auto root = view()) ui::ProgressHUD::showHUDAddedTo(root, false);
    auto manager = filterManager();
    auto context = ciContext();
    const FilterSettings settings =
        baseImageChanged_ || editingDerivedAsset_ ? FilterSettings() : config()->filterSettings();
    const imaging::Image output = outputImageAtScale(1);
    const base::Rect extent = output.extent();
    std::optional<imaging::Bitmap> rendered;
    if (context && !extent.isEmpty() && !extent.isInfinite())
        rendered = context->render(output, extent, imaging::PixelFormat::RGBA8, outputColorSpace_);
    if (!rendered) {
        done(std::nullopt, base::Error{"Get Saved Image", -1, base::localized("The image could not be rendered.")},
             false);
        return;
    }
    // Photos are opaque: the rendered pixels are written as they are.
    imageio::Bitmap pixels(rendered->width, rendered->height);
    for (int y = 0; y < rendered->height; ++y)
        std::copy_n(rendered->row(y), std::size_t(rendered->width) * 4, pixels.pixel(0, y));
    const base::Value metadata = ImageMetadata::metadataWithModifiedImageOrientation(
        currentPhotoMetadata_ ? base::Value(*currentPhotoMetadata_) : base::Value(base::Dictionary()), 1,
        static_cast<std::uint64_t>(rendered->width), static_cast<std::uint64_t>(rendered->height),
        std::string("Pixqua Pro"), std::nullopt);
    static std::uint64_t saveCounter = 0;
    std::string folder = base::Paths::privateTemporaryFolder();
    if (folder.empty()) folder = std::filesystem::temp_directory_path().string();
    const std::string path = folder + "/" + std::to_string(::getpid()) + "-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                             std::to_string(saveCounter++) + ".jpg";
    if (!UIImageSave::saveJPEGToURLFilePath(pixels, path, 0.8, metadata)) {
        done(std::nullopt, base::Error{"Pixqua", EIO, base::localized("The image could not be written.")}, false);
        return;
    }
    auto removeFile = [path] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    };
    auto asset = currentAsset_;
    if (asset && asset->isEditable()) {
        auto presenter = delegate();
        if (!presenter) {
            removeFile();
            done(std::nullopt, ZOVAsset::saveError(), true);
            return;
        }
        const ui::Image preview =
            filteredPhotoUIImageAtScale(glkFilteredImageView_->fitToViewScale(), displayColorSpace());
        presenter->editViewControllerSaveModifiedImage(
            *this, path, preview, asset, settings.dictionary(),
            [done, removeFile](std::optional<std::string> identifier, std::optional<base::Error> error) {
                removeFile();
                done(identifier, error, true);
            });
        return;
    }
    ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(
        path, [weak = weakSelf(), done, removeFile](std::optional<std::string> identifier,
                                                    std::optional<base::Error> error) {
            removeFile();
            if (!error && identifier)
                base::Queue::main().async([weak] {
                    if (auto self = weak.lock())
                        self->showHUDMessage(base::localized("The image was saved to the Photo Library."));
                });
            done(identifier, error, false);
        });
}

void ZOVEditViewController::cancelWithPromptAction() {
    closeEditor();
}

// The undo images go at once: each editor has a folder of its own, so a reopened editor keeps its files.
void ZOVEditViewController::closeEditor() {
    if (currentAsset_) currentAsset_->cancelContentEditingInputRequest();
    if (auto presenter = delegate()) presenter->editViewControllerShouldExit(*this);
    filterManager()->stopLightingPreprocessing();
    cleanUndoImagesDirectory();
}

void ZOVEditViewController::menuAction() {
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto* menu = dynamic_cast<ui::FrostedSideMenuController*>(parent.get())) {
            menu->presentMenuViewController();
            return;
        }
    }
}

// The filter manager's whole output at a scale; the on-screen scale and region are kept.
imaging::Image ZOVEditViewController::outputImageAtScale(double scale) {
    auto manager = filterManager();
    const double previousScale = manager->renderScale();
    const base::Rect previousROI = manager->renderROI();
    manager->setRenderScale(scale);
    manager->setRenderROI({});
    imaging::Image output = manager->outputImage();
    manager->setRenderScale(previousScale);
    manager->setRenderROI(previousROI);
    return output;
}

// The edited photo as a picture (the still shown while the image area changes size, previews).
ui::Image ZOVEditViewController::filteredPhotoUIImageAtScale(double scale, imaging::ColorSpace colorSpace) {
    auto manager = filterManager();
    if (manager->inputImage().extent().isEmpty() || scale <= 0) return {};
    const imaging::Image output = outputImageAtScale(scale);
    auto context = manager->ciContext();
    if (!context || output.extent().isEmpty() || output.extent().isInfinite()) return {};
    return CIImageUtil::createUIImageWithContext(output, *context, colorSpace, imaging::PixelFormat::RGBA8)
        .value_or(ui::Image());
}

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

// The filter-splash tool and the painted application of the tune adjustments are not on this platform
// yet: picking them leaves the editor as it is.
void ZOVEditViewController::enterFilterSplashMode() {}

void ZOVEditViewController::enterFilterSplashModeWithCurrentAdjustments() {}
