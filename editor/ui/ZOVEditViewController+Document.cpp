// ZOVEditViewController: applying settings with a cross-fade and its undo step, the output update after
// a slider change, reset, the last used adjustments, the save hooks, the swipe page, the histogram and
// the painted applications. The full undo history with base images, flattening, saving with its
// resolution choice and swiping to the neighbours build on these.
#include "app/core/GAManager.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditViewController.h"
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

void ZOVEditViewController::applyCurrentAdjustmentsEverywhere() {
    exitTuneModeAndApplySettings(true);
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

void ZOVEditViewController::saveChangesToCurrentImageWithCompletionHandler(std::function<void()> completion) {
    if (currentAsset_ && loadingState_ != kNothingLoaded && !haveUnsavedChanges())
        currentAsset_->cancelContentEditingInputRequest();
    if (completion) completion();
}

void ZOVEditViewController::saveAction() {}

void ZOVEditViewController::cancelWithPromptAction() {
    if (auto presenter = delegate()) presenter->editViewControllerShouldExit(*this);
}

void ZOVEditViewController::menuAction() {
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto* menu = dynamic_cast<ui::FrostedSideMenuController*>(parent.get())) {
            menu->presentMenuViewController();
            return;
        }
    }
}

// The whole current result at a render scale; the view's own scale and region are left as they were.
imaging::Image ZOVEditViewController::wholeOutputImageAtScale(double scale) {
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
    imaging::Image output = wholeOutputImageAtScale(scale);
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
    if (!canNavigateToPreviousAsset()) return;
    openAsset(dataSource()->assetBeforeAsset(currentAsset_), nullptr, nullptr);
}

void ZOVEditViewController::nextAssetAction() {
    if (!canNavigateToNextAsset()) return;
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
