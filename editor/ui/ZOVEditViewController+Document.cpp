// ZOVEditViewController: applying settings with a cross-fade and its undo step, the output update after
// a slider change, reset, the last used adjustments, flattening the tune adjustments into the base image,
// saving and closing, the swipe page, the histogram and the painted applications. The save's resolution
// choice and the swipe gesture between neighbours build on these.
#include <cerrno>
#include <filesystem>
#include <utility>
#include "app/core/GAManager.h"
#include "app/core/StoreReviewPromptController.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/core/ZOVEditSaveOutcome.h"
#include "editor/core/ZOVShareFiles.h"
#include "editor/ui/ZOVEditExport.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "library/core/ImageMetadata.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Bundle.h"
#include "platform/base/ExitWork.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imaging/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FrostedSideMenuController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "tools/ui/ZOVSlider.h"

void ZOVEditViewController::registerSettingsUndo(const FilterSettings& settings,
                                                 const std::string& actionName) {
    undoManager_.registerUndo(this, [weak = weakSelf(), settings] {
        if (auto self = weak.lock()) self->applySettings(settings);
    });
    if (!actionName.empty()) undoManager_.setActionName(actionName);
    updateButtonStates();
}

// Applies stored settings with a cross-fade and registers the step back to the present settings. It runs
// as an undo or a redo, whose manager gives the step back the name of the step it takes back.
void ZOVEditViewController::applySettings(const FilterSettings& settings) {
    registerSettingsUndo(config()->filterSettings(), {});
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf(), settings] {
            auto self = weak.lock();
            if (!self) return;
            self->config()->resetToDefaults();
            self->config()->applySettings(settings);
            auto manager = self->filterManager();
            manager->imageGeometryChanged();
            if (settings.dictionary().contains("Stickers")) manager->updateOverlayImage();
            self->glkFilteredImageView_->filterParametersDidChange();
        },
        nullptr);
    modePickerViewController()->updateActiveStates();
    updateActivityButtonState();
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

    // The full-size render takes seconds on a large photo: it runs on a worker under the progress HUD,
    // which takes the presses meant for what lies under it meanwhile.
    auto progress = ui::ProgressWork::begin(view(), base::localized("Applying adjustments"));
    replaceBaseImageOnWorker(*progress, outputImageAtScale(1),
                             [weak = weakSelf(), settings, progress](bool replaced) {
                                 if (auto self = weak.lock()) self->flattenAdjustments(settings, replaced);
                                 progress->end();
                             });
}

void ZOVEditViewController::flattenAdjustments(const FilterSettings& settings, bool replaced) {
    auto manager = filterManager();
    if (!replaced) {
        showHUDMessage(base::localized("The adjustments could not be applied."));
        return;
    }
    manager->setConfig(config());
    imageAdjustments_ = imageAdjustments_.adjustmentsAfterApplyingFilterSettings(settings);
    config()->resetToDefaults();
    manager->imageGeometryChanged();
    filterSettingsBeforeTune_ = config()->filterSettings();
    updateButtonStates();
    exitTuneModeAndApplySettings(false);
    modePickerViewController()->updateActiveStates();
    updateControlsFromCurrentSettingsAnimated(true);
    manager->updateOverlayImage();
    glkFilteredImageView_->filterParametersDidChange();
}

namespace {

// The largest side of a tile a worker's full-size render draws in one pass.
constexpr int kWorkerRenderTile = 1024;

// `image` rendered into pixels for the base image, at its place; none when it cannot be.
imaging::Image renderedBaseImage(const imaging::Image& image, imaging::Context& context,
                                 imaging::ColorSpace space) {
    const base::Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return {};
    const imaging::PixelFormat format =
        imaging::isWideGamut(space) ? imaging::PixelFormat::RGBAh : imaging::PixelFormat::RGBA8;
    // A picture a tool rendered already, on a worker, in the form the editor keeps is taken as it is:
    // nothing of it is rendered again.
    if (const imaging::Bitmap* made = image.bitmap();
        made && made->format == format && made->colorSpace == space)
        return image;
    auto bitmap = context.render(image, extent, format, space);
    if (!bitmap) return {};
    imaging::Image flattened = imaging::Image::fromBitmap(std::move(*bitmap));
    if (extent.origin.x != 0 || extent.origin.y != 0)
        flattened =
            flattened.transformed(base::AffineTransform::translation(extent.origin.x, extent.origin.y));
    return flattened;
}

}  // namespace

// The pixels are rendered before anything is replaced: a render that fails leaves the base image as it was.
bool ZOVEditViewController::replaceBaseImageWithImage(const imaging::Image& image) {
    auto context = ciContext();
    if (!context) return false;
    const imaging::Image flattened =
        renderedBaseImage(image, *context, filterManager()->intermediateColorSpace());
    if (!flattened) return false;
    installBaseImage(flattened);
    return true;
}

ZOVEditViewController::WorkerRender ZOVEditViewController::workerRender() {
    auto main = ciContext();
    const auto& glContext = filterManager()->eaglContext();
    std::shared_ptr<gl::ShareGroup> group = glContext ? glContext->shareGroup() : nullptr;
    const imaging::ContextOptions options = main ? main->options() : imaging::ContextOptions{};
    return [group, options](const std::function<void(imaging::Context&)>& render) {
        auto context = group ? gl::Context::create(group) : nullptr;
        if (!context) return false;
        gl::ScopedCurrent current(context.get());
        if (!current.ok()) return false;
        auto made = imaging::Context::create(options, context);
        if (!made) return false;
        // The GL of the process draws one pass at a time: a full-size pass would hold the window's
        // drawing behind it for as long as it takes. Drawn a tile at a time, the window's frames go
        // between the tiles.
        made->setMaximumTileSize(kWorkerRenderTile);
        render(*made);
        return true;
    };
}

void ZOVEditViewController::replaceBaseImageOnWorker(ui::ProgressWork& progress, const imaging::Image& image,
                                                     std::function<void(bool replaced)> then) {
    replaceBaseImageOnWorker(progress, [image](imaging::Context&) { return image; }, std::move(then));
}

void ZOVEditViewController::replaceBaseImageOnWorker(ui::ProgressWork& progress, WorkerPicture picture,
                                                     std::function<void(bool replaced)> then) {
    const imaging::ColorSpace space = filterManager()->intermediateColorSpace();
    progress.run([weak = weakSelf(), picture = std::move(picture), render = workerRender(), space,
                  then = std::move(then)] {
        imaging::Image flattened;
        render([&](imaging::Context& context) {
            if (const imaging::Image image = picture(context)) flattened = renderedBaseImage(image, context, space);
        });
        return ui::ProgressWork::MainPart([weak, flattened, then] {
            auto self = weak.lock();
            if (!self) return;
            if (flattened) self->installBaseImage(flattened);
            if (then) then(bool(flattened));
        });
    });
}

void ZOVEditViewController::renderToolDisplayImageOnWorker(ui::ProgressWork& progress, base::Size imageSize,
                                                           std::function<void(const imaging::Image&)> then) {
    const imaging::Image graph = toolDisplayGraph(imageSize);
    const imaging::ColorSpace space = filterManager()->intermediateColorSpace();
    // Made into a texture on the worker too, as the tool's pipeline draws it at every frame (kept as
    // pixels when it does not fit one): the main thread only takes the picture.
    const auto storage = graph ? filterManager()->intermediateStorageFor(graph) : std::nullopt;
    progress.run([weak = weakSelf(), graph, render = workerRender(), space, storage, then = std::move(then)] {
        imaging::Image made;
        if (graph)
            render([&](imaging::Context& context) {
                made = renderedBaseImage(graph, context, space);
                if (made && storage)
                    if (imaging::Image texture = CIImageFromGLTexture::textureBackedImageFromImage(
                            made, context, storage->colorSpace, storage->format))
                        made = std::move(texture);
            });
        return ui::ProgressWork::MainPart([weak, made, then] {
            if (weak.lock()) then(made);
        });
    });
}

void ZOVEditViewController::replaceBaseImageInStages(const std::shared_ptr<ui::ProgressWork>& progress,
                                                     std::vector<BaseImageStage> stages,
                                                     std::function<void(bool applied)> then) {
    if (stages.empty()) {
        if (then) then(true);
        return;
    }
    BaseImageStage stage = std::move(stages.front());
    stages.erase(stages.begin());
    WorkerPicture picture = stage.plan ? stage.plan() : nullptr;
    if (!picture) {
        if (then) then(false);
        return;
    }
    replaceBaseImageOnWorker(*progress, std::move(picture),
                             [weak = weakSelf(), progress, applied = std::move(stage.applied),
                              rest = std::move(stages), then = std::move(then)](bool replaced) {
                                 auto self = weak.lock();
                                 if (!self) return;
                                 if (!replaced) {
                                     if (then) then(false);
                                     return;
                                 }
                                 if (applied) applied();
                                 self->replaceBaseImageInStages(progress, rest, then);
                             });
}

// The rendered pixels take the base image's place.
void ZOVEditViewController::installBaseImage(const imaging::Image& flattened) {
    auto manager = filterManager();
    currentPhoto_ = {};
    manager->setInputImage({}, true);
    currentPhoto_ = flattened;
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

// Undo and redo show what they take back ("Undo %@") for a moment: the step runs 10 ms after the HUD
// appears, and the HUD goes 300 ms after the step. A press that comes while an earlier one's step is
// still to run lets that step run first, so that each press takes back one step and names its own; the
// message passes touches through to the buttons under it, so that quick presses all reach them.
void ZOVEditViewController::undoAction() {
    finishPendingHistoryWalk();
    if (!undoManager_.canUndo()) return;
    walkHistory(true);
}

void ZOVEditViewController::redoAction() {
    finishPendingHistoryWalk();
    if (!undoManager_.canRedo()) return;
    walkHistory(false);
}

void ZOVEditViewController::walkHistory(bool undo) {
    const std::string text = base::localizedFormat(undo ? "Undo %@" : "Redo %@", "%@",
                                                   undo ? undoManager_.undoActionName() : undoManager_.redoActionName());
    historyHUDHiding_.cancel();
    auto hud = historyHUD_.lock();
    if (hud && !hud->isShowing()) hud.reset();
    if (auto root = view(); root && !hud) {
        hud = ui::ProgressHUD::showHUDAddedTo(root, true);
        hud->setPassesTouchesThrough(true);
        historyHUD_ = hud;
    }
    if (hud) hud->setLabelText(text);
    // The message of a walk lets quick presses through, unless it stands for a read-back under way.
    if (hud && !ZOVEditUndoHistory::forEditor(*this).restoring()) hud->setPassesTouchesThrough(true);
    pendingHistoryWalkUndoes_ = undo;
    pendingHistoryWalk_ = base::Queue::main().after(kDeferredStep, [weak = weakSelf(), undo] {
        if (auto self = weak.lock()) self->performHistoryWalk(undo);
    });
}

void ZOVEditViewController::performHistoryWalk(bool undo) {
    pendingHistoryWalk_.cancel();
    pendingHistoryWalkUndoes_.reset();
    auto& history = ZOVEditUndoHistory::forEditor(*this);
    // A step whose picture is still being read back is put back before the next one is taken.
    if (history.restoring()) {
        history.whenRestored([weak = weakSelf(), undo] {
            if (auto self = weak.lock()) self->performHistoryWalk(undo);
        });
        return;
    }
    if (undo && undoManager_.canUndo()) undoManager_.undo();
    if (!undo && undoManager_.canRedo()) undoManager_.redo();
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
    historyHUDHiding_.cancel();
    auto hideHUD = [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto hud = self->historyHUD_.lock()) hud->setPassesTouchesThrough(true);
        self->historyHUDHiding_ = base::Queue::main().after(kAnimationDuration, [hud = self->historyHUD_] {
            if (auto shown = hud.lock()) shown->hide(true);
        });
    };
    // While the step's picture is read back its message is the progress HUD: it takes the presses meant
    // for the editor, as every progress HUD does, and goes once the picture is back.
    if (history.restoring()) {
        if (auto hud = historyHUD_.lock()) hud->setPassesTouchesThrough(false);
        history.whenRestored(hideHUD);
    } else {
        hideHUD();
    }
}

void ZOVEditViewController::finishPendingHistoryWalk() {
    if (pendingHistoryWalkUndoes_) performHistoryWalk(*pendingHistoryWalkUndoes_);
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
    saveCurrentImageAdjustmentsAsLastUsed();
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

// Chooses the resolution: a working image that was not downsampled saves as it is (and counts towards the
// store review); a downsampled one asks whether to replay the edit on the full image.
void ZOVEditViewController::saveCurrentImageWithCompletionBlock(SaveCompletion completion) {
    if (!saveGuard_.begin()) {
        // A save of this edit is running: this request is the same edit again and writes nothing.
        base::Queue::main().async([completion] {
            if (completion)
                completion(std::nullopt, base::Error{"Pixqua", 3072, base::localized("A save is in progress.")}, false);
        });
        return;
    }
    auto finish = [weak = weakSelf(), completion](std::optional<std::string> identifier,
                                                  std::optional<base::Error> error, bool savedInPlace) {
        if (auto self = weak.lock()) self->saveGuard_.end();
        if (completion) completion(identifier, error, savedInPlace);
    };
    trackSaveAdjustedParameters();
    if (loadingState_ == kPreviewShown) {
        // Only the preview is here, smaller than the photo: the save waits for the working image (and then
        // asks for the resolution as any save does), its progress shown from now.
        std::weak_ptr<ui::ProgressHUD> waiting;
        if (auto root = view()) {
            auto hud = ui::ProgressHUD::showHUDAddedTo(root, false);
            ui::ProgressWork::holdKeysUnder(hud);
            waiting = hud;
        }
        afterWorkingImage_ = [weak = weakSelf(), waiting, finish](bool loaded) {
            if (auto hud = waiting.lock()) hud->hide(false);
            auto self = weak.lock();
            if (self && loaded) {
                self->chooseResolutionAndSave(finish);
                return;
            }
            finish(std::nullopt, base::Error{"Pixqua", EIO, base::localized("The photo could not be opened")},
                   false);
        };
        return;
    }
    chooseResolutionAndSave(finish);
}

void ZOVEditViewController::runAfterWorkingImage(bool loaded) {
    if (auto step = std::exchange(afterWorkingImage_, nullptr)) step(loaded);
}

void ZOVEditViewController::chooseResolutionAndSave(SaveCompletion finish) {
    if (!loadedImageWasDownsampled_ || !getFullResolutionCIImageBlock_) {
        saveCurrentImageAtFullResolution(
            false, [weak = weakSelf(), finish](std::optional<std::string> identifier, std::optional<base::Error> error,
                                               bool savedInPlace) {
                if (!error) StoreReviewPromptController::shared().eventOcurred();
                finish(identifier, error, savedInPlace);
                // Asked once the save's outcome is known: a question shown over an editor that is closing
                // would be taken away with it.
                if (error) return;
                if (auto self = weak.lock())
                    self->promptForReviewWhenSettled();
                else
                    StoreReviewPromptController::shared().promptIfEventCountExceeded();
            });
        return;
    }
    const base::Size output = filterManager()->outputImageSize();
    const double reduced = output.width * output.height / 1'000'000.0;
    const double q = fullImageResolution_.width > 0 ? loadedImageResolution_.width / fullImageResolution_.width : 1;
    const double full = q > 0 ? reduced / (q * q) : reduced;
    base::NumberFormatter number;  // "%.1f" in the user's locale
    number.setNumberStyle(base::NumberFormatter::Style::Decimal);
    number.setMinimumFractionDigits(1);
    number.setMaximumFractionDigits(1);
    number.setUsesGroupingSeparator(false);
    auto fill = [&number](const char* format, double megapixels) {
        return base::localizedFormat(format, "%.1f", number.stringFromNumber(megapixels));
    };
    auto alert = ui::AlertController::create(
        "",
        base::localized("Saving this image at full resolution will require extra processing time.  Would you "
                        "like to save it at reduced resolution instead?"),
        ui::AlertControllerStyle::Alert);
    auto weak = weakSelf();
    alert->addAction(ui::AlertAction::create(fill("Reduced (%.1f megapixels)", reduced),
                                             ui::AlertActionStyle::Default, [weak, finish](ui::AlertAction&) {
                                                 if (auto self = weak.lock())
                                                     self->saveCurrentImageAtFullResolution(false, finish);
                                             }));
    alert->addAction(ui::AlertAction::create(fill("Full (%.1f megapixels)", full),
                                             ui::AlertActionStyle::Default, [weak, finish](ui::AlertAction&) {
                                                 if (auto self = weak.lock())
                                                     self->saveCurrentImageAtFullResolution(true, finish);
                                             }));
    auto cancel = ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Default,
                                          [finish](ui::AlertAction&) {
                                              finish(std::nullopt, base::Error{"Pixqua", 3072, ""}, false);
                                          });
    alert->addAction(cancel);
    alert->setCancellingAction(cancel);  // Escape
    if (auto root = view()) {
        alert->popoverPresentationController().setSourceView(root);
        alert->popoverPresentationController().setSourceRect(root->bounds());
    }
    presentViewController(alert, true);
}

// Renders the edit, writes it and hands it to the presenter (the asset being edited) or to the library (a
// new item). The completion runs exactly once, on the main queue.
void ZOVEditViewController::saveCurrentImageAtFullResolution(bool fullResolution, SaveCompletion completion) {
    if (auto root = view()) ui::ProgressWork::holdKeysUnder(ui::ProgressHUD::showHUDAddedTo(root, false));
    // From here until the edit is handed over, a quitting application runs on: the save completes
    // (or, stopped before its file is written, leaves the photo as it was).
    auto render = [weak = weakSelf(), fullResolution, completion, stay = base::ExitWork()] {
        auto self = weak.lock();
        if (!self) return;
        self->produceFilteredImageAtFullResolution(fullResolution, {},
                                                   [weak, completion, stay](imaging::Image output) {
                                                       if (auto self = weak.lock())
                                                           self->writeAndHandOver(output, completion, stay);
                                                   });
    };
    base::Queue::main().after(kDeferredStep, std::move(render));
}

void ZOVEditViewController::writeAndHandOver(const imaging::Image& output, SaveCompletion completion,
                                             const base::ExitWork& stay) {
    // The progress HUD goes before a message takes the screen, so that the hide cannot take the message.
    WrittenEditDone finish = [weak = weakSelf(), completion](std::optional<std::string> identifier,
                                                             std::optional<base::Error> error, bool savedInPlace,
                                                             std::string message) {
        base::Queue::main().async([weak, completion, identifier, error, savedInPlace, message] {
            if (auto self = weak.lock()) {
                ui::ProgressHUD::hideHUDForView(self->view(), true);
                if (!message.empty()) self->showHUDMessage(message);
            }
            if (completion) completion(identifier, error, savedInPlace);
        });
    };
    auto done = [finish](std::optional<std::string> identifier, std::optional<base::Error> error, bool savedInPlace) {
        finish(std::move(identifier), std::move(error), savedInPlace, {});
    };
    if (output.extent().isEmpty()) {
        done(std::nullopt, base::Error{"Pixqua", EIO, base::localized("The image could not be rendered.")},
             false);
        return;
    }
    auto context = ciContext();
    const FilterSettings settings =
        baseImageChanged_ || editingDerivedAsset_ ? FilterSettings() : config()->filterSettings();
    const base::Rect extent = output.extent();
    if (!context || extent.isEmpty() || extent.isInfinite()) {
        done(std::nullopt, base::Error{"Pixqua", EIO, base::localized("The image could not be rendered.")},
             false);
        return;
    }
    base::Value metadata = ImageMetadata::metadataWithModifiedImageOrientation(
        currentPhotoMetadata_ ? base::Value(*currentPhotoMetadata_) : base::Value(base::Dictionary()),
        ImageMetadata::ImageOrientationUp, static_cast<std::uint64_t>(extent.width()),
        static_cast<std::uint64_t>(extent.height()), std::string("Pixqua Pro"), std::nullopt);
    metadata[imageio::keys::DestinationLossyCompressionQuality] = 0.8;
    auto folder = base::Paths::makePrivateTemporaryFolder();
    if (!folder) {
        done(std::nullopt, folder.error(), false);
        return;
    }
    const std::string path = *folder + "/" + base::Paths::uniqueName() + ".jpg";
    auto removeFile = [path] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    };
    // Rendered and encoded strip by strip off the main queue (the encoder compresses each strip while
    // the next is drawn, and the screen stays live under the progress HUD); handed over on the main queue.
    // The still the library keeps beside an edit saved in place is rendered there too, from the photo as
    // it stands now: the hand-over renders nothing on the main queue.
    const bool inPlace = currentAsset_ && currentAsset_->isEditable();
    const imaging::Image previewGraph =
        inPlace ? stillGraphAtScale(glkFilteredImageView_->fitToViewScale()) : imaging::Image();
    auto handOver = [weak = weakSelf(), path, settings, done, finish, removeFile, stay](bool written,
                                                                                        ui::Image preview) {
        auto self = weak.lock();
        if (!self) {
            removeFile();
            done(std::nullopt, base::Error{"Pixqua", 3072, ""}, false);
            return;
        }
        if (!written) {
            done(std::nullopt, base::Error{"Pixqua", EIO, base::localized("The image could not be written.")},
                 false);
            return;
        }
        self->handOverWrittenEdit(path, settings, preview, finish, removeFile);
    };
    auto saveContext = saveRenderingContext();
    auto& queue = imageLoadingDispatchQueue_ ? *imageLoadingDispatchQueue_ : base::Queue::global();
    queue.async([saveContext, output, extent, space = outputColorSpace_, metadata, path, previewGraph,
                 previewSpace = displayColorSpace(), handOver] {
        auto written = imageio::writeRenderedJPEG(*saveContext, output, extent, space, metadata, path);
        if (!written) base::logf("Saving the edit: %s", written.error().localizedDescription.c_str());
        ui::Image preview;
        if (written && previewGraph)
            preview = CIImageUtil::createUIImageWithContext(previewGraph, *saveContext, previewSpace,
                                                            imaging::PixelFormat::RGBA8)
                          .value_or(ui::Image());
        base::Queue::main().async([handOver, ok = bool(written), preview] { handOver(ok, preview); });
    });
}

// A rendering context of the saves' and exports' own in the screen's share group, so that the screen's
// renders never wait for theirs: it renders on the loading queue in a GL context of its own, never in the
// main thread's.
std::shared_ptr<imaging::Context> ZOVEditViewController::saveRenderingContext() {
    auto context = ciContext();
    if (!context) return nullptr;
    if (!saveContext_ || saveContextSource_.lock() != context) {
        const auto& screen = filterManager()->eaglContext();
        saveContext_ = screen ? imaging::Context::create(context->options(), screen) : nullptr;
        if (saveContext_ && saveContext_->shareGroup() != context->shareGroup()) saveContext_ = nullptr;
        saveContextSource_ = context;
    }
    return saveContext_ ? saveContext_ : context;
}

void ZOVEditViewController::handOverWrittenEdit(const std::string& path, const FilterSettings& settings,
                                                const ui::Image& preview, const WrittenEditDone& done,
                                                const std::function<void()>& removeFile) {
    auto asset = currentAsset_;
    if (asset && asset->isEditable()) {
        auto presenter = delegate();
        if (!presenter) {
            removeFile();
            done(std::nullopt, ZOVAsset::saveError(), true, {});
            return;
        }
        presenter->editViewControllerSaveModifiedImage(
            *this, path, preview, asset, settings.dictionary(),
            [done, removeFile](std::optional<std::string> identifier, std::optional<base::Error> error) {
                removeFile();
                done(identifier, error, true, {});
            });
        return;
    }
    ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(
        path, [done, removeFile](std::optional<std::string> identifier, std::optional<base::Error> error) {
            removeFile();
            const bool saved = !error && identifier;
            done(identifier, error, false,
                 saved ? base::localized("The image was saved to the Photo Library.") : std::string());
        });
}


void ZOVEditViewController::cancelWithPromptAction() {
    promptToSaveChangesWithCompletionHandler([weak = weakSelf()](bool save, bool cancelled) {
        auto self = weak.lock();
        if (!self || cancelled) return;
        if (save) {
            self->saveAction();
        } else {
            self->cancelAction();
        }
    });
}

// Closing: zoomed in, the photo first zooms out. The undo images go at once: each editor has a folder of its
// own, so a reopened editor keeps its files.
void ZOVEditViewController::promptForReviewWhenSettled() {
    if (closing_ && isViewLoaded() && view()->window()) {
        reviewWhenClosed_ = true;
        return;
    }
    StoreReviewPromptController::shared().promptIfEventCountExceeded();
}

void ZOVEditViewController::closeEditor() {
    if (closeRequested_) return;
    closeRequested_ = true;
    closing_ = true;
    if (currentAsset_) currentAsset_->cancelContentEditingInputRequest();
    auto finish = [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto presenter = self->delegate()) presenter->editViewControllerShouldExit(*self);
        self->filterManager()->stopLightingPreprocessing();
        self->saveCurrentImageAdjustmentsAsLastUsed();
        self->cleanUndoImagesDirectory();
        self->export_->finishSendToAppFiles();
    };
    if (glkFilteredImageView_ && glkFilteredImageView_->zoomScale() != 1) {
        glkFilteredImageView_->animateToZoomScale(1, {0, 0});
        base::Queue::main().after(kAnimationDuration, finish);
        return;
    }
    finish();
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

// The edited photo's graph at a scale, for a picture of it; none when there is no photo or no finite extent.
imaging::Image ZOVEditViewController::stillGraphAtScale(double scale) {
    if (filterManager()->inputImage().extent().isEmpty() || scale <= 0) return {};
    imaging::Image output = outputImageAtScale(scale);
    if (output.extent().isEmpty() || output.extent().isInfinite()) return {};
    return output;
}

// The edited photo as a picture (the still shown while the image area changes size, previews).
ui::Image ZOVEditViewController::filteredPhotoUIImageAtScale(double scale, imaging::ColorSpace colorSpace) {
    const imaging::Image output = stillGraphAtScale(scale);
    auto context = filterManager()->ciContext();
    if (!output || !context) return {};
    return CIImageUtil::createUIImageWithContext(output, *context, colorSpace, imaging::PixelFormat::RGBA8)
        .value_or(ui::Image());
}

// A picture the view holds (a texture or pixels in hand), as a still: no chain is rendered for it.
ui::Image ZOVEditViewController::stillOfPictureInHand(const imaging::Image& picture, imaging::ColorSpace colorSpace) {
    auto context = filterManager()->ciContext();
    if (picture.isNull() || !context) return ui::Image();
    return CIImageUtil::createUIImageWithContext(picture, *context, colorSpace, imaging::PixelFormat::RGBA8)
        .value_or(ui::Image());
}

ui::Image ZOVEditViewController::photoStillUIImageAtScale(double scale, imaging::ColorSpace colorSpace) {
    auto manager = filterManager();
    // The whole photo as the view shows it stands for it: rendering the chain here would hold the main
    // thread for the whole photo. Only a picture of this photo does (the last one stays on screen until
    // a neighbour swiped to is drawn).
    const ZOVGLKFilteredImageView& view = *glkFilteredImageView_;
    const ZOVGLKFilteredImageView::DrawnState drawn = view.drawnState(), now = view.currentState();
    if (zoomScale() == 1.0 && !view.shownPicture().isNull() && drawn.manager == now.manager &&
        drawn.input == now.input && drawn.rawFilter == now.rawFilter)
        return stillOfPictureInHand(view.shownPicture(), colorSpace);
    // Nor does a view that has not drawn its input yet (a tool's result, the working image after the
    // preview): the whole picture it shows of this photo meanwhile stands for it.
    if (zoomScale() == 1.0 && !view.pictureWhileDeveloping().isNull())
        return stillOfPictureInHand(view.pictureWhileDeveloping(), colorSpace);
    // A RAW whose develop at that scale is not in hand would develop here: the picture the view shows
    // meanwhile stands in for it.
    if (manager->isRawMode() && !manager->hasRawDevelop(manager->rawDevelopForChainAtScale(scale)))
        return stillOfPictureInHand(view.pictureWhileDeveloping(), colorSpace);
    return filteredPhotoUIImageAtScale(scale, colorSpace);
}

namespace {
const imaging::Image& layoutPictureInHand(const ZOVGLKFilteredImageView& view) {
    const imaging::Image& shown = view.shownPicture();
    return shown.isNull() ? view.pictureWhileDeveloping() : shown;
}
}  // namespace

ui::Image ZOVEditViewController::layoutStillInHand(imaging::ColorSpace colorSpace) {
    return stillOfPictureInHand(layoutPictureInHand(*glkFilteredImageView_), colorSpace);
}

void ZOVEditViewController::readLayoutStillInBackground(imaging::ColorSpace colorSpace,
                                                        std::function<void(const ui::Image&)> read) {
    glkFilteredImageView_->readPictureInBackground(layoutPictureInHand(*glkFilteredImageView_), colorSpace,
                                                   std::move(read));
}

void ZOVEditViewController::renderStillOnWorker(StillRoad road, std::function<imaging::Image()> graph,
                                                imaging::ColorSpace colorSpace,
                                                std::function<void(const ui::Image&)> deliver) {
    std::uint64_t& latest = stillRequests_[static_cast<int>(road)];
    const std::uint64_t request = ++latest;
    if (!stillQueue_)
        stillQueue_ = std::make_shared<base::Queue>(base::Bundle::main().bundleIdentifier() + ".Editor.Stills");
    // Handed over on the main queue, through the test's gate when one is set: only the latest still asked
    // for on its road, only one that was rendered, and never once its editor has gone.
    auto handOver = [weak = weakSelf(), road, request, deliver](const ui::Image& still) {
        auto self = weak.lock();
        if (!self || still.isNull() || self->stillRequests_[static_cast<int>(road)] != request) return;
        deliver(still);
    };
    auto render = [weak = weakSelf(), road, request, graph, colorSpace, handOver] {
        auto self = weak.lock();
        if (!self || self->stillRequests_[static_cast<int>(road)] != request) return;  // superseded
        const imaging::Image output = graph();
        if (output.isNull()) return;  // nothing to render: the stand-in stays
        gl::renderWork().async(*self->stillQueue_, [weak, output, colorSpace, handOver,
                                                    work = self->workerRender()] {
            ui::Image still;
            work([&](imaging::Context& context) {
                still = CIImageUtil::createUIImageWithContext(output, context, colorSpace,
                                                              imaging::PixelFormat::RGBA8)
                            .value_or(ui::Image());
            });
            base::Queue::main().async([weak, handOver, still] {
                auto self = weak.lock();
                auto gate = self ? self->stillRenderGate_ : nullptr;
                if (!gate) return handOver(still);
                gate([handOver, still] { base::Queue::main().async([handOver, still] { handOver(still); }); });
            });
        });
    };
    // A RAW's develops at the still's scale are made on a worker first: the chain built here takes them.
    auto manager = filterManager();
    if (manager->isRawMode())
        manager->afterRawDevelopsOf([graph] { graph(); }, render);
    else
        render();
}

void ZOVEditViewController::cancelAction() {
    GAManager::trackEvent("UI", "Editor", "Cancel");
    closeEditor();
}

void ZOVEditViewController::promptToSaveChangesWithCompletionHandler(
    std::function<void(bool save, bool cancelled)> completion) {
    if (!haveUnsavedChanges()) {
        if (completion) completion(false, false);
        return;
    }
    auto answer = std::make_shared<std::function<void(bool, bool)>>(std::move(completion));
    auto reply = [answer](bool save, bool cancelled) {
        auto taken = std::move(*answer);
        *answer = nullptr;
        if (taken) taken(save, cancelled);
    };
    auto alert = ui::AlertController::create(base::localized("Unsaved changes"),
                                             base::localized("Do you want to save changes to the current photo?"),
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("Yes"), ui::AlertActionStyle::Default,
                                             [reply](ui::AlertAction&) { reply(true, false); }));
    alert->addAction(ui::AlertAction::create(base::localized("No"), ui::AlertActionStyle::Destructive,
                                             [reply](ui::AlertAction&) { reply(false, false); }));
    alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                             [reply](ui::AlertAction&) { reply(false, true); }));
    alert->popoverPresentationController().setBarButtonItem(cancelBarButtonItem_);
    presentViewController(alert, true);
}

void ZOVEditViewController::trackSaveAdjustedParameters() {
    for (const auto& info : modePickerViewController()->modesInfo())
        if (info && info->hasAdjustments())
            GAManager::trackEvent("Save", "Editor", GAManager::pickerModeName(static_cast<int>(info->mode())));
}

void ZOVEditViewController::trackExportAdjustedParameters() {
    for (const auto& info : modePickerViewController()->modesInfo())
        if (info && info->hasAdjustments())
            GAManager::trackEvent("Export", "Editor", GAManager::pickerModeName(static_cast<int>(info->mode())));
}

void ZOVEditViewController::didFinishSavingProcessedImageWithError(const std::optional<base::Error>& error) {
    if (auto root = view()) ui::ProgressHUD::hideHUDForView(root, true);
    if (!error) return;
    auto alert = ui::AlertController::create(base::localized("Save"), error->localizedDescription, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    if (auto root = view()) {
        alert->popoverPresentationController().setSourceView(root);
        alert->popoverPresentationController().setSourceRect(root->bounds());
    }
    presentViewController(alert, true);
}

// A downsampled working image saved at full resolution: the full image is loaded on the loading queue and
// the recorded adjustments plus the current settings are replayed on it by filter managers of their own,
// then rendered there into pixels, so nothing of the on-screen pipeline is used or changed. Otherwise the
// current result, at working scale, through the on-screen chain (its scale and region are kept).
void ZOVEditViewController::produceFilteredImageAtFullResolution(bool fullResolution, base::Size size,
                                                                 std::function<void(imaging::Image)> completion) {
    auto fitScale = [size](base::Size extent) {
        if (size.width <= 0 || size.height <= 0 || extent.width <= 0 || extent.height <= 0) return 1.0;
        return std::min(size.width / extent.width, size.height / extent.height);
    };
    if (fullResolution && loadedImageWasDownsampled_ && getFullResolutionCIImageBlock_ && imageLoadingDispatchQueue_) {
        const ZOVImageAdjustments list = imageAdjustments_.adjustmentsAfterApplyingFilterSettings(config()->filterSettings());
        auto loader = getFullResolutionCIImageBlock_;
        auto loadingContext = eaglContextForImageLoading_;
        const imaging::ContextOptions options = filterManager()->contextOptions();
        const imaging::ColorSpace space = filterManager()->intermediateColorSpace();
        auto deliver = [completion](imaging::Image image) {
            base::Queue::main().async([completion, image] {
                if (completion) completion(image);
            });
        };
        // A render in the loading context's GL: part of the process's render work, which the exit waits
        // for (the editor does not, when it goes).
        gl::renderWork().async(*imageLoadingDispatchQueue_, [loader, list, loadingContext, options, space,
                                                             deliver, fitScale] {
            loader(
                [list, glContext = loadingContextOnceMade(loadingContext), options, space, deliver, fitScale](const imaging::Image& image, bool,
                                                                    std::shared_ptr<imageio::RawFilter>, base::Size) {
                    if (image.extent().isEmpty() || image.extent().isInfinite()) {
                        deliver({});
                        return;
                    }
                    std::optional<gl::ScopedCurrent> current;
                    if (glContext) current.emplace(glContext.get());
                    ZOVImageAdjustmentsApplicator applicator(glContext);
                    imaging::Image result = applicator.applyWithImageAdjustments(list, image);
                    const double scale = fitScale(result.extent().size);
                    if (scale < 1) result = CIImageUtil::imageByApplyingScale(result, {scale, scale}, true);
                    const base::Rect extent = result.extent();
                    auto context = imaging::Context::create(options, glContext);
                    if (!context || extent.isEmpty() || extent.isInfinite()) {
                        deliver({});
                        return;
                    }
                    auto pixels = context->render(result, extent, imaging::PixelFormat::RGBAh, space);
                    if (!pixels) {
                        deliver({});
                        return;
                    }
                    imaging::Image rendered = imaging::Image::fromBitmap(std::move(*pixels));
                    if (extent.origin.x != 0 || extent.origin.y != 0)
                        rendered = rendered.transformed(
                            base::AffineTransform::translation(extent.origin.x, extent.origin.y));
                    deliver(rendered);
                },
                false);
        });
        return;
    }
    // The graph is built on the main queue once the tone maps it needs are made (never while their run
    // goes on) and, for a RAW photo, once its develop is made on a worker; it completes once, with
    // nothing when the editor has gone meanwhile.
    auto build = [weak = weakSelf(), fitScale, completion] {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion({});
            return;
        }
        const imaging::Image output =
            self->outputImageAtScale(std::min(fitScale(self->filterManager()->outputImageSize()), 1.0));
        if (completion) completion(output);
    };
    auto developed = [weak = weakSelf(), fitScale, build] {
        auto self = weak.lock();
        if (!self || !self->inputRawFilter_) {
            build();
            return;
        }
        const double scale = std::min(fitScale(self->filterManager()->outputImageSize()), 1.0);
        self->filterManager()->afterRawDevelopsOf([&self, scale] { self->outputImageAtScale(scale); }, build);
    };
    if (!config()->tuneFilterConfiguration()->parameterConfigurationNamed("Lighting")->isDefault())
        filterManager()->whenLightingToneMapsReady(developed);
    else
        base::Queue::main().async(developed);
}
