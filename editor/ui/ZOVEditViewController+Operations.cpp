// ZOVEditViewController: reset, the last used adjustments, stored lists of settings, show original and
// the side panel of edit operations and presets.
#include "app/core/GAManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditPanelViewController.h"
#include "editor/ui/ZOVEditPresets.h"
#include "editor/ui/ZOVEditRevert.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "engine/core/CIImageOrientation.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FrostedSideMenuController.h"
#include "platform/ui/Screen.h"

namespace {
constexpr const char* kLastImageAdjustmentsKey = "LastImageAdjustments";
// The revert from the side panel starts this long after the menu starts hiding.
constexpr double kRevertDelay = 0.01;

// Climbs from the editor's parent upwards and returns the nearest enclosing side menu, or null
// when the editor is not inside one. The pointer is not owning: the view controller hierarchy
// keeps the menu alive, so callers use it at once and don't store it.
ui::FrostedSideMenuController* sideMenuOf(const ui::ViewController& editor) {
    for (auto parent = editor.parentViewController(); parent; parent = parent->parentViewController())
        if (auto* menu = dynamic_cast<ui::FrostedSideMenuController*>(parent.get())) return menu;
    return nullptr;
}

// The last used adjustments as stored; none when nothing usable is stored.
std::optional<ZOVImageAdjustments> storedLastImageAdjustments() {
    // Three gates stand between the stored value and its use: it must be an array, it must parse
    // into at least one step, and the settings check must find no problem. Failing any of them
    // gives the caller the same nullopt; only the last is logged, with its reason.
    const base::Value stored = base::UserDefaults::standard().value(kLastImageAdjustmentsKey);
    if (!stored.isArray()) return std::nullopt;
    auto list = ZOVImageAdjustments::imageAdjustmentsFromPropertyList(stored);
    if (!list || list->count() == 0) return std::nullopt;
    if (auto problem = EditSettingsCheck::problemWithAdjustments(*list)) {
        base::logf("ZOVEditViewController: the last image adjustments are not applied (%s)",
                   problem->c_str());
        return std::nullopt;
    }
    return list;
}
}  // namespace

// ---- Stored lists of settings ----

bool ZOVEditViewController::applyingFilterSettingsWillChangeBaseImage(const FilterSettings& settings) {
    // The settings go into a fresh set, so the answer depends on them alone and the document being
    // edited is not touched. That also lets the apply loop below ask about one step at a time.
    FilterConfigurationSet fresh;
    fresh.applySettings(settings);
    // One set configuration out of these is enough. A name the set does not know is skipped. The
    // apply loop uses this same answer to decide whether to render, so adding a name here also
    // makes that filter get rendered into the base image.
    for (const char* name :
         {"Effect", "ColorCube", "Texturize", "Tune.Monochrome", "Tune.SepiaTone", "Tune.CrossProcess"})
        if (auto configuration = fresh.configurationNamed(name); configuration && configuration->isSet())
            return true;
    return false;
}

// Mirrors the render condition in applyImageAdjustments and must stay in step with it: each step
// but the last is always rendered, so two or more steps always change the base image, while a
// single step does so only if its own settings require it.
bool ZOVEditViewController::applyingImageAdjustmentsWillChangeBaseImage(const ZOVImageAdjustments& list) {
    if (list.count() == 0) return false;
    if (list.count() >= 2) return true;
    return applyingFilterSettingsWillChangeBaseImage(list.filterSettingsAtIndex(0));
}

// Applies the steps in order, rendering into the base image between them. With three steps, the
// first two are rendered and the third stays as live, editable settings unless it sets one of the
// filters tested above. No undo step is registered here, so the caller has to do that beforehand.
// An empty list returns early and leaves existing settings alone, even when clearing was asked
// for.
void ZOVEditViewController::applyImageAdjustments(const ZOVImageAdjustments& list,
                                                  bool clearExistingSettings) {
    if (list.count() == 0) return;
    // The steps are copied into the closure, so it does not depend on the caller's list staying
    // alive.
    auto change = [weak = weakSelf(), steps = list.adjustmentsArray(), clearExistingSettings] {
        auto self = weak.lock();
        if (!self) return;
        auto manager = self->filterManager();
        auto& document = *self->config();
        // Without clearing, the first step is laid over the current live settings, and both are
        // rendered together if that step is rendered.
        if (clearExistingSettings) document.resetToDefaults();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const FilterSettings& step = steps[i];
            document.applySettings(step);
            manager->imageGeometryChanged();
            // The overlay is rebuilt only for a step that carries stickers, and before the render
            // below so that they are part of it.
            if (step.dictionary().contains("Stickers")) manager->updateOverlayImage();
            // The first condition covers steps that have a successor, the second a last step that
            // cannot stay live.
            if (i + 1 < steps.size() || applyingFilterSettingsWillChangeBaseImage(step)) {
                if (!self->replaceBaseImageWithImage(self->filteredPhotoAtScale(1.0))) {
                    // Nothing was rendered in: this step stays as live settings and the rest is not applied.
                    self->showHUDMessage(base::localized("The adjustments could not be applied."));
                    break;
                }
                // Records what was just rendered. It reads the whole document rather than the
                // step, so live settings that were kept are recorded too, and it has to run before
                // the reset below empties the document.
                self->imageAdjustments_ =
                    self->imageAdjustments_.adjustmentsAfterApplyingFilterSettings(document.filterSettings());
                // The rendered settings are now part of the pixels; left in the document they
                // would be applied a second time on top of the new base image.
                document.resetToDefaults();
                manager->imageGeometryChanged();
            }
        }
        self->glkFilteredImageView_->filterParametersDidChange();
    };
    glkFilteredImageView_->performFadeAnimationWithDuration(kAnimationDuration, change, nullptr);
    modePickerViewController()->updateActiveStates();
    updateActivityButtonState();
    updateButtonStates();
    updateControlsFromCurrentSettingsAnimated(true);
}

// Tests only that something is stored. Whether the contents can be used is decided when the action
// runs.
bool ZOVEditViewController::canRepeatLastImageAdjustments() const {
    return !base::UserDefaults::standard().value(kLastImageAdjustmentsKey).isNull();
}

void ZOVEditViewController::repeatLastImageAdjustmentsAction() {
    // Rendering into the base image needs the working image, not the preview.
    if (loadingState_ != kWorkingImageLoaded) return;
    auto list = storedLastImageAdjustments();
    if (!list) return;
    // The undo step is registered first because it takes the settings as they are before the
    // change. The last argument tells the history whether the base image is going to be replaced,
    // which settings alone could not bring back.
    ZOVEditUndoHistory::forEditor(*this).addUndoStep(base::localized("Repeat Last Image Adjustments"),
                                                     config()->filterSettings(),
                                                     applyingImageAdjustmentsWillChangeBaseImage(*list));
    applyImageAdjustments(*list, true);
}

void ZOVEditViewController::saveCurrentImageAdjustmentsAsLastUsed() {
    // The saved list starts from the steps already rendered into the base image and adds the live
    // settings, if they differ from the defaults, so that repeating it covers both.
    ZOVImageAdjustments list = imageAdjustments_;
    if (!config()->allPararametersAreDefaults())
        list = list.adjustmentsAfterApplyingFilterSettings(config()->filterSettings());
    const base::Value stored = list.propertyList();
    // An unedited photo gives an empty list, which is not written: the adjustments stored earlier
    // remain available to repeat.
    if (const auto* steps = stored.arrayValue(); steps && !steps->empty())
        base::UserDefaults::standard().setValue(kLastImageAdjustmentsKey, stored);
}

// ---- Reset ----

void ZOVEditViewController::resetAllParametersToDefaults() {
    // Resets only the live settings: edits already rendered into the base image stay, and no undo
    // step is registered. Geometry and overlay are brought up to date before the view is told to
    // redraw, since both depend on the settings just reset.
    config()->resetToDefaults();
    auto manager = filterManager();
    manager->imageGeometryChanged();
    manager->updateOverlayImage();
    glkFilteredImageView_->filterParametersDidChange();
    modePickerViewController()->updateActiveStates();
    updateActivityButtonState();
    updateButtonStates();
    updateControlsFromCurrentSettingsAnimated(true);
}

// Returns false when there is no current mode or it has nothing to reset. That check comes before
// the undo registration, so a reset without effect leaves no step in the history.
bool ZOVEditViewController::resetCurrentModeAdjustments() {
    auto info = modePickerViewController()->infoForCurrentMode();
    if (!info || !info->hasAdjustments()) return false;
    registerSettingsUndo(config()->filterSettings(),
                         base::localizedFormat("Reset %@", "%@", info->displayName()));
    // The mode's info is captured here, so the reset applies to the mode that was current at the
    // call and that the undo step is named after.
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf(), info] {
            auto self = weak.lock();
            if (!self) return;
            info->resetAdjustments();
            self->glkFilteredImageView_->filterParametersDidChange();
            self->modePickerViewController()->updateActiveStates();
            self->updateActivityButtonState();
            self->updateButtonStates();
            self->updateControlsFromCurrentSettingsAnimated(true);
            self->updateHistogramIfVisible();
        },
        nullptr);
    return true;
}

void ZOVEditViewController::resetAllAdjustmentsWithActionName(const std::string& actionName) {
    // Rendered edits can't be removed by resetting settings, so the asset is opened again instead.
    // Without an asset there is nothing to load from and the call does nothing. Only the other
    // path, where the base image is unchanged, registers an undo step.
    if (baseImageChanged_) {
        if (!currentAsset_) return;
        // Without a base image the preparation for loading saves nothing; it empties the history.
        currentPhoto_ = {};
        openAsset(currentAsset_, nullptr, nullptr);
        return;
    }
    registerSettingsUndo(config()->filterSettings(), actionName);
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->resetAllParametersToDefaults();
        },
        nullptr);
}

void ZOVEditViewController::revertToOriginal() {
    ZOVEditRevert::revertCurrentAsset(*this);
}

// In tune mode this resets the current mode straight away, without asking. Otherwise it offers a
// sheet with just the operations that apply at the moment.
void ZOVEditViewController::resetAction() {
    if (inTuneMode_) {
        resetCurrentModeAdjustments();
        return;
    }
    auto sheet = ui::AlertController::create("", "", ui::AlertControllerStyle::ActionSheet);
    // Turns a plain function into an action handler that holds the editor weakly, so an open sheet
    // does not keep the editor alive and a tap after it is gone does nothing.
    auto run = [weak = weakSelf()](void (*operation)(ZOVEditViewController&)) {
        return [weak, operation](ui::AlertAction&) {
            if (auto self = weak.lock()) operation(*self);
        };
    };
    if (!config()->allPararametersAreDefaults() || baseImageChanged_)
        sheet->addAction(ui::AlertAction::create(
            base::localized("Reset All Adjustments"), ui::AlertActionStyle::Default,
            run([](ZOVEditViewController& self) {
                self.resetAllAdjustmentsWithActionName(base::localized("Reset All Adjustments"));
            })));
    if (currentAsset_ && currentAsset_->canRevertToOriginal())
        sheet->addAction(
            ui::AlertAction::create(base::localized("Revert to Original"), ui::AlertActionStyle::Destructive,
                                    run([](ZOVEditViewController& self) { self.revertToOriginal(); })));
    // This test has to come before Cancel is added, or the list would never be empty and a sheet
    // with nothing but Cancel could appear.
    if (sheet->actions().empty()) return;
    if (ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Phone)
        sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    auto& popover = sheet->popoverPresentationController();
    popover.setSourceView(view());
    // The button's frame is in its superview's coordinates, while the popover is anchored in the
    // editor's view, hence the conversion.
    popover.setSourceRect(menuButton_->superview() ? menuButton_->superview()->convertRectToView(
                                                         menuButton_->frame(), view().get())
                                                   : menuButton_->frame());
    presentViewController(sheet, true);
}

// ---- Show Original ----

void ZOVEditViewController::showOriginalOnAction() {
    GAManager::trackEvent("UI", "Editor", "Show Original On");
    // A repeated On is still counted by the tracking but keeps the recorded press time, from which
    // the minimum duration is measured.
    if (showOriginalActive_) return;
    showOriginalRequest_.cancel();
    showOriginalDownTime_ = base::Clock::current().wallTime();
    showOriginal(true);
}

void ZOVEditViewController::showOriginalOffAction() {
    GAManager::trackEvent("UI", "Editor", "Show Original Off");
    // A second Off replaces the pending one, so the switch back happens once.
    showOriginalRequest_.cancel();
    const double now = base::Clock::current().wallTime().secondsSinceReferenceDate;
    const double down = showOriginalDownTime_ ? showOriginalDownTime_->secondsSinceReferenceDate : now;
    // Waits out what is left of the minimum duration. Were the minimum 0.5 s, letting go after 0.2
    // s would wait 0.3 s, and letting go after 2 s would give a negative value, raised to 0. With
    // no recorded press, down equals now and the full minimum is waited.
    const float delay = std::max(static_cast<float>(kShowOriginalMinimumDuration + (down - now)), 0.0f);
    showOriginalRequest_ = base::Queue::main().after(delay, [weak = weakSelf()] {
        if (auto self = weak.lock()) self->showOriginal(false);
    });
}

// Drops the cached original and any request for it. Cancelling can't recall a reply already queued
// on the main queue, so the generation is raised as well and that reply is ignored. The request is
// cancelled on the asset it was made on, kept for this purpose, since the current asset may be
// another by then.
void ZOVEditViewController::forgetOriginalPicture() {
    currentPhotoOriginal_ = {};
    ++showOriginalPictureGeneration_;
    if (showOriginalPictureRequestID_ && showOriginalPictureAsset_)
        showOriginalPictureAsset_->cancelGetUIImageRequest(showOriginalPictureRequestID_);
    showOriginalPictureRequestID_ = 0;
    showOriginalPictureAsset_.reset();
}

void ZOVEditViewController::showOriginalPicture(const imaging::Image& image,
                                                std::shared_ptr<FilterConfigurationSet> document,
                                                std::shared_ptr<imageio::RawFilter> raw) {
    // Image, RAW filter and settings are swapped together inside one fade. The document given
    // becomes the manager's configuration; when it is a temporary as-shot one, the editor's own
    // settings are not modified and can be put back later. The geometry cache is cleared before
    // the overlay is rebuilt, because cached geometry belongs to the previous image and settings.
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf(), image, document, raw] {
            auto self = weak.lock();
            if (!self) return;
            auto manager = self->filterManager();
            manager->setInputImage(image);
            // Taken off, the RAW filter keeps its develop in hand for its return.
            manager->setInputRawFilter(raw);
            manager->setConfig(document);
            manager->clearGeometryCache();
            manager->updateOverlayImage();
            self->glkFilteredImageView_->inputImageDidChange();
            self->updateHistogramIfVisible();
        },
        nullptr);
}

void ZOVEditViewController::showOriginal(bool on) {
    // Set before anything else, because the picture reply and the animation's completion read this
    // flag to learn which state is wanted by then.
    showOriginalActive_ = on;
    // A RAW's original is its develop at the defaults, which the library's unadjusted picture is: shown
    // as it is, where developing the working image again would take seconds.
    const bool libraryOriginal = baseImageChanged_ || editingDerivedAsset_ || isRawMode();
    if (!on) {
        // Puts back the editing state as it was: the base image, the live settings and the RAW
        // filter, if there is one.
        showOriginalPicture(currentPhoto_, config(), inputRawFilter_);
    } else if (libraryOriginal && currentPhotoOriginal_.extent().isEmpty() && currentAsset_) {
        // The base image holds rendered edits (of this session, or a saved rendition the photo was opened
        // as), or is a RAW to develop: the library's unadjusted picture stands for the original. It is
        // read on a worker (a RAW's takes seconds) and shown when it comes, if Show Original is still in
        // effect.
        if (!showOriginalPictureRequestID_) {
            // A request id of 0 means none is pending. If one is, a further On starts no second
            // request; the pending reply shows the picture when it arrives.
            std::weak_ptr<ZOVEditViewController> weak = weakSelf();
            // The reply carries this number and counts only while it is still the current one. If
            // the request takes 5 and forgetOriginalPicture then raises the counter to 6, the
            // reply with 5 is dropped.
            const std::uint64_t generation = ++showOriginalPictureGeneration_;
            showOriginalPictureAsset_ = currentAsset_;
            showOriginalPictureRequestID_ = currentAsset_->getUIImageWithOptions(
                ZOVAsset::kDisplaySize | ZOVAsset::kUnadjusted, [weak, generation](const ui::Image& picture) {
                    // Editor state is touched on the main queue only. Posting also means that,
                    // even if the callback ran before the request call returned, the id would be
                    // assigned before this block clears it.
                    base::Queue::main().async([weak, generation, picture] {
                        auto self = weak.lock();
                        if (!self || generation != self->showOriginalPictureGeneration_) return;
                        self->showOriginalPictureRequestID_ = 0;
                        self->showOriginalPictureAsset_.reset();
                        // The picture is kept even if Show Original has ended meanwhile, so the
                        // next On can use it at once. A null picture leaves the cache empty, and
                        // the next On asks again.
                        if (!picture.isNull())
                            self->currentPhotoOriginal_ = CIImageOrientation::imageWithUIImage(picture);
                        if (!self->showOriginalActive_) return;
                        auto document = std::make_shared<FilterConfigurationSet>();
                        self->applyAsShotSettingsToFilterConfigurationSet(*document);
                        // With no picture delivered, the base image with as-shot settings stands
                        // in, together with its RAW filter. A delivered picture is passed without
                        // one, since it needs no develop.
                        if (self->currentPhotoOriginal_.extent().isEmpty()) {
                            self->showOriginalPicture(self->currentPhoto_, document, self->inputRawFilter_);
                        } else {
                            self->showOriginalPicture(self->currentPhotoOriginal_, document);
                        }
                    });
                });
            // An item with no pictures answers nothing: the as-shot settings on the base image, as before.
            if (!showOriginalPictureRequestID_) {
                // The number handed to the callback is retired, so a reply that came anyway would
                // not be acted on.
                ++showOriginalPictureGeneration_;
                auto document = std::make_shared<FilterConfigurationSet>();
                applyAsShotSettingsToFilterConfigurationSet(*document);
                showOriginalPicture(currentPhoto_, document, inputRawFilter_);
            }
        }
    } else {
        // Reached when the base image itself can show the original, when the library's picture is
        // already cached, or when there is no asset to ask. The cached picture is used only if the
        // base image can't serve.
        auto document = std::make_shared<FilterConfigurationSet>();
        applyAsShotSettingsToFilterConfigurationSet(*document);
        if (libraryOriginal && !currentPhotoOriginal_.extent().isEmpty()) {
            showOriginalPicture(currentPhotoOriginal_, document);
        } else {
            showOriginalPicture(currentPhoto_, document, inputRawFilter_);
        }
    }

    // Clipping keeps the controls from being drawn below the bar while they slide.
    bottomBarView_->setClipsToBounds(true);
    // The controls move straight down out of their place in the bar and back up into it.
    const base::Rect container = bottomBarControlContainerFrame(openBottomBarPanelHeight());
    ui::View::animate(
        kAnimationDuration,
        [weak = weakSelf(), on, container] {
            auto self = weak.lock();
            if (!self) return;
            if (on) {
                // Moves the container down by exactly its own height: one 60 high and centred at y
                // 40 goes to y 100, just outside its former place.
                self->bottomBarControlContainer_->setCenter(
                    {container.midX(), container.midY() + container.size.height});
                self->originalImageLabel_->setAlpha(1);
                self->undoRedoButtonsContainerView_->setAlpha(0);
            } else {
                self->bottomBarControlContainer_->setCenter(container.center());
                self->originalImageLabel_->setAlpha(0);
                // In tune mode the undo and redo buttons stay hidden after the original is put
                // away.
                self->undoRedoButtonsContainerView_->setAlpha(self->inTuneMode_ ? 0 : 1);
            }
        },
        [weak = weakSelf()](bool) {
            // Reads the current flag rather than the captured one, so if Show Original was
            // switched again during the animation, the clipping follows the latest state.
            if (auto self = weak.lock()) self->bottomBarView_->setClipsToBounds(self->showOriginalActive_);
        });
}

// ---- Side panel ----

void ZOVEditViewController::menuAction() {
    GAManager::trackEvent("UI", "Editor", "Menu");
    showEditPanel();
}

void ZOVEditViewController::hideEditPanel() {
    if (auto* menu = sideMenuOf(*this)) menu->hideMenuViewController();
}

// The rows are built anew at each opening, so they match the editor's state at that moment.
// Nothing happens without both a panel and an enclosing side menu.
void ZOVEditViewController::showEditPanel() {
    auto panel = editPanelViewController();
    auto* menu = sideMenuOf(*this);
    if (!panel || !menu) return;
    std::vector<std::shared_ptr<ZOVEditOperation>> operations;
    // Operations are plain functions that are handed the editor, and each row holds it only
    // weakly, so the panel's rows don't keep the editor alive.
    auto row = [&](const std::string& title, const char* icon, void (*operation)(ZOVEditViewController&)) {
        auto entry = ZOVEditOperation::operationWithLocalizedTitle(title, [weak = weakSelf(), operation] {
            if (auto self = weak.lock()) operation(*self);
        });
        entry->iconImage = ui::Image::named(icon);
        operations.push_back(entry);
    };
    if (canRepeatLastImageAdjustments())
        row(base::localized("Repeat Last Image Adjustments"), "RepeatAdjustmentsAction",
            [](ZOVEditViewController& self) {
                self.repeatLastImageAdjustmentsAction();
                self.hideEditPanel();
            });
    if (auto info = modePickerViewController()->infoForCurrentMode(); info && info->hasAdjustments())
        row(base::localizedFormat("Reset %@", "%@", info->displayName()), "ResetAction",
            [](ZOVEditViewController& self) {
                self.resetCurrentModeAdjustments();
                self.hideEditPanel();
            });
    if (!config()->allPararametersAreDefaults() || baseImageChanged_)
        row(base::localized("Reset All"), "ResetAllAction", [](ZOVEditViewController& self) {
            self.resetAllAdjustmentsWithActionName(base::localized("Reset all"));
            self.hideEditPanel();
        });
    if (currentAsset_ && currentAsset_->canRevertToOriginal())
        row(base::localized("Revert to Original"), "RevertToOriginalAction", [](ZOVEditViewController& self) {
            // Unlike the other rows, this one hides the menu first and starts the revert slightly
            // later, so hiding is under way before the revert begins. The editor is held weakly
            // across the delay.
            self.hideEditPanel();
            base::Queue::main().after(kRevertDelay, [weak = self.weakSelf()] {
                if (auto editor = weak.lock()) editor->revertToOriginal();
            });
        });
    // The new rows replace the previous list before the menu is presented, so it does not open
    // with outdated ones.
    panel->operationsViewController()->setEditOperations(std::move(operations));
    panel->view()->setNeedsLayout();
    menu->presentMenuViewController();
}

// The preset callbacks pass this editor on to ZOVEditPresets and ignore which presets controller
// is asking, so preset rules are changed there and not here.
void ZOVEditViewController::editPresetsViewControllerApplyPreset(
    ZOVEditPresetsViewController&, const std::string& localizedTitle,
    const ZOVImageAdjustments& imageAdjustments) {
    ZOVEditPresets::applyPreset(*this, localizedTitle, imageAdjustments);
}

bool ZOVEditViewController::editPresetsViewControllerCanCreatePreset(ZOVEditPresetsViewController&) {
    return ZOVEditPresets::canCreatePreset(*this);
}

ZOVImageAdjustments ZOVEditViewController::currentImageAdjustmentsForEditPresetsViewController(
    ZOVEditPresetsViewController&) {
    return ZOVEditPresets::currentImageAdjustments(*this);
}
