// ZOVEditViewController: the tool strip under the photo, picking and changing modes, tune mode, the
// single slider and the keyboard commands.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/GAManager.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/ui/DesktopInput.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/VisualEffectView.h"
#include "tools/ui/ZOVSlider.h"

namespace {

// The signed step of a mode change: +1 when the new id is not greater than the old one, else -1.
double directionOfModeChange(ModePickerMode from, ModePickerMode to) {
    // Equal ids count as +1. Going from id 5 to id 3 gives +1, and from 3 to 5 gives -1; the
    // slider animations multiply their offsets by this sign.
    return to <= from ? 1.0 : -1.0;
}

bool isSingleSliderMode(ModePickerMode mode) {
    using namespace ModePickerModes;
    switch (mode) {
        case Adjustments:
        case Shadows:
        case Highlights:
        case Exposure:
        case FillLight:
        case Contrast:
        case Saturation:
        case Vibrance:
        case Sharpness:
        case Clarity:
        case Dehaze:
            return true;
        default:
            // An id outside None..Last also counts as a single-slider mode. An id inside that
            // range that is not listed above does not.
            return mode < None || mode > Last;
    }
}

std::string exposureText(double value) {
    // The formatter is kept per thread and set up on the first call there, so later labels reuse
    // it without sharing it between threads.
    static thread_local base::NumberFormatter formatter;
    static thread_local bool configured = false;
    if (!configured) {
        formatter.setNumberStyle(base::NumberFormatter::Style::Decimal);
        formatter.setMinimumFractionDigits(2);
        formatter.setMaximumFractionDigits(2);
        configured = true;
    }
    // The sign comes from the rounded value, so a tiny negative does not read as minus zero:
    // -0.004 rounds to zero and shows +0.00 eV, while -0.25 keeps its minus. The digits come from
    // the absolute value, so the sign is written once.
    const double rounded = std::round(value * 100) / 100;
    return (rounded < 0 ? "-" : "+") + formatter.stringFromNumber(std::fabs(value)) + " eV";
}

}  // namespace

// Tool strip hosting.

const std::shared_ptr<ModePickerViewController>& ZOVEditViewController::modePickerViewController() {
    // The picker is built on first use and kept. Merely asking for it adds its view to the editor,
    // so const code that must not create it reads the field instead.
    if (!modePickerViewController_) {
        auto picker = ModePickerViewController::create();
        picker->setDelegate(std::static_pointer_cast<ModePickerDelegate>(selfPtr()));
        picker->setFilterConfiguration(config());
        modePickerViewController_ = picker;
        auto pickerView = picker->view();
        const base::Rect bounds = view()->bounds();
        // The strip starts just below the bottom edge and hidden; showModesPanelAnimated brings it
        // up from there.
        pickerView->setFrame(
            {{0, bounds.size.height}, {bounds.size.width, ModePickerViewController::kViewHeight}});
        view()->insertSubviewAbove(pickerView, bottomBarView_);
        addChildViewController(picker);
        picker->didMoveToParentViewController(this);
        pickerView->setHidden(true);
        // The flexible top margin keeps the strip at the same distance from the bottom edge when
        // the editor's height changes.
        pickerView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                                        ui::Autoresizing::FlexibleTopMargin);
    }
    return modePickerViewController_;
}

void ZOVEditViewController::showModesPanelAnimated(bool animated) {
    if (modesPanelShown_) return;
    // The flag is set before any layout, so a second call during the animation returns at once and
    // the bars are not shifted twice.
    modesPanelShown_ = true;
    auto pickerView = modePickerViewController()->view();
    pickerView->setHidden(false);
    if (animated) showImageViewForLayoutAnimation();
    scrollView_->setFrame(scrollViewFrameForCurrentState());
    placeFilteredImageView();
    const base::Rect bounds = view()->bounds();
    const double pickerHeight = pickerView->frame().size.height;
    // The strip is put back at the bottom edge before the shift, since its last frame may be from
    // another size. In a view 800 high with a strip of 60, it goes from y 800 to 740, and the
    // bottom bar rises by the same 60.
    pickerView->setFrame({{0, bounds.maxY()}, {bounds.size.width, pickerHeight}});
    auto changes = [this, pickerView, pickerHeight] {
        pickerView->setFrame(pickerView->frame().offsetBy(0, -pickerHeight));
        bottomBarView_->setFrame(bottomBarView_->frame().offsetBy(0, -pickerHeight));
        if (imageViewForLayoutAnimation_)
            imageViewForLayoutAnimation_->setFrame(imageViewFrameForCurrentState());
        view()->layoutIfNeeded();
    };
    if (animated) {
        ui::View::animate(kAnimationDuration, changes, [weak = weakSelf()](bool finished) {
            if (auto self = weak.lock(); self && finished) self->hideImageViewForLayoutAnimation();
        });
    } else {
        changes();
    }
}

void ZOVEditViewController::hideModesPanelAnimated(bool animated) {
    if (!modesPanelShown_) return;
    modesPanelShown_ = false;
    showImageViewForLayoutAnimation();
    auto pickerView = modePickerViewController()->view();
    const double pickerHeight = pickerView->frame().size.height;
    base::Rect scroll = scrollView_->frame();
    // The scroll view grows by the strip's height at once, before the strip has moved away.
    scroll.size.height += pickerHeight;
    scrollView_->setFrame(scroll);
    placeFilteredImageView();
    ui::View::animate(
        animated ? kAnimationDuration : 0,
        [this, pickerView, pickerHeight] {
            base::Rect picker = pickerView->frame();
            picker.origin.y = view()->frame().size.height;
            pickerView->setFrame(picker);
            bottomBarView_->setFrame(bottomBarView_->frame().offsetBy(0, pickerHeight));
            if (imageViewForLayoutAnimation_)
                imageViewForLayoutAnimation_->setFrame(imageViewFrameForCurrentState());
            view()->layoutIfNeeded();
        },
        [weak = weakSelf(), pickerView](bool finished) {
            pickerView->setHidden(true);
            if (auto self = weak.lock(); self && finished) self->hideImageViewForLayoutAnimation();
        });
}

bool ZOVEditViewController::activeStateForPickerMode(ModePickerMode mode) {
    auto info = modePickerViewController()->infoForMode(mode);
    return info && info->hasAdjustments();
}

// Picking and changing modes.

void ZOVEditViewController::didPickMode(const ModePickerModeInfoPtr& info) {
    // A pick without info counts as None, which closes the current mode instead of opening one.
    const ModePickerMode mode = info ? info->mode() : ModePickerModes::None;
    auto picker = modePickerViewController();
    if (toolOpeningUnderWay()) {
        // The tool asked for first opens; the strip goes on showing it.
        picker->setCurrentMode(currentPickerMode_);
        return;
    }
    GAManager::trackEvent("UI", "Editor", GAManager::pickerModeName(static_cast<int>(mode)));
    // Adjustments is not stored in currentPickerMode_: tune mode keeps its own state and resets
    // the picker mode to None when it ends.
    if (mode == ModePickerModes::Adjustments) {
        enterTuneMode();
        return;
    }
    // The test for a repeated pick looks at the picker's own mode, not at the info passed in. A
    // caller must therefore set the picker's mode first, as selectModeAsIfTapped does.
    if (currentPickerMode_ == picker->currentMode()) return;
    const ModePickerMode old = currentPickerMode_;
    currentPickerMode_ = mode;
    picker->setCurrentMode(mode);
    const ZOVEditToolRow* row = ZOVEditToolTable::rowForMode(mode);
    // The token is taken only for tools that are not of the BottomBar kind; for None,
    // single-slider modes and BottomBar tools it stays null and no HUD is shown.
    std::shared_ptr<void> opening = row && row->kind != ZOVEditToolKind::BottomBar ? toolOpeningToken() : nullptr;
    // The HUD stands from the pick: a key or a press made before the tool's steps begin acts on nothing
    // (Escape would close the editor the opening is about to run on). The opening's steps take it over.
    if (opening) toolPickHUD_ = ui::showProgressHUDNow(view());
    // The change waits for kDeferredStep, so the old mode has to be captured here:
    // currentPickerMode_ already holds the new one.
    base::Queue::main().after(kDeferredStep, [weak = weakSelf(), old, mode, opening]() mutable {
        if (auto self = weak.lock()) {
            self->currentModeDidChangeFromMode(old, mode);
            // No step took it over: the pick opened nothing.
            if (auto left = std::exchange(self->toolPickHUD_, {}).lock()) left->hide(false);
        }
        // The closure gives up its hold on the token once the change has run, and does so even if
        // the editor has gone. This is why the lambda is mutable.
        opening.reset();
    });
}

void ZOVEditViewController::currentModeDidChangeFromMode(ModePickerMode fromMode, ModePickerMode toMode) {
    using namespace ModePickerModes;
    // A mode controller of type 1 stops the whole change: nothing is opened, closed or slid while
    // it is up. One of type 2 is closed further down, and the change then goes on.
    if (currentModeViewController_ && currentModeViewType() == 1) return;
    auto info = modePickerViewController()->infoForMode(toMode);
    // When the picker has no info for the target, an id within None..Last falls back to None and
    // slides the slider out. An id outside that range is kept, and isSingleSliderMode then accepts
    // it.
    const ModePickerMode mode = info ? info->mode() : (toMode >= None && toMode <= Last ? None : toMode);
    const double direction = directionOfModeChange(fromMode, toMode);
    const double height = bottomBarControlContainer_->bounds().size.height;
    if (currentModeViewController_ && currentModeViewType() == 2)
        exitModalStateFromViewController(currentModeViewController_, true,
                                         static_cast<std::int64_t>(direction));

    const auto intDirection = static_cast<std::int64_t>(direction);
    bool slideOut = false;
    bool singleSlider = false;
    // Three cases follow: None sends the slider away, a mode with a row in the tool table opens
    // its tool, and the rest may use the single slider. A tool of another kind than BottomBar
    // leaves the slider where it is.
    if (mode == None) {
        slideOut = true;
    } else if (const ZOVEditToolRow* row = ZOVEditToolTable::rowForMode(mode)) {
        openTool(*row, intDirection);
        slideOut = row->kind == ZOVEditToolKind::BottomBar;
    } else {
        singleSlider = isSingleSliderMode(mode);
    }
    // The label format is set for every target that gets this far, so leaving Exposure also takes
    // its eV text away.
    setSliderValueLabelForMode(mode);
    if (singleSlider) {
        // A transform other than identity means the slider is off its place, for instance part of
        // the way through a slide out, so it has to slide in even though it is not hidden yet.
        if (slider_->isHidden() || !slider_->transform().isIdentity()) {
            // Coming from a mode in the range Vignette..FilterSplash, the slider gets its new
            // values in place, without the swap used between two slider modes.
            slideSliderIn(direction, height);
        } else if (fromMode >= Vignette && fromMode <= FilterSplash) {
            updateControlsFromCurrentSettingsAnimated(true);
        } else {
            swapSlider(direction);
        }
    } else if (slideOut) {
        slideSliderOut(direction, height);
    }
    updateButtonStates();
}

void ZOVEditViewController::setSliderValueLabelForMode(ModePickerMode mode) {
    if (mode == ModePickerModes::Exposure) {
        slider_->setValueLabelFormatter([](double value) { return exposureText(value); });
    } else {
        slider_->setValueLabelFormatter(nullptr);
    }
}

void ZOVEditViewController::slideSliderIn(double direction, double height) {
    // beginSliderAnimation and endSliderAnimation bracket each slider animation. A completion
    // tidies up only when endSliderAnimation returns true; otherwise it leaves the slider's state
    // alone.
    beginSliderAnimation();
    // The new mode's values are set without animation while the slider is still out of place, so
    // it arrives already showing them.
    updateControlsFromCurrentSettingsAnimated(false);
    bottomBarControlContainer_->setClipsToBounds(true);
    // The slider starts one container height away and moves to identity. With a height of 50,
    // direction +1 starts it 50 above its place and -1 starts it 50 below. Clipping hides the part
    // outside the container on the way.
    slider_->setTransform(base::AffineTransform::translation(0, -height * direction));
    slider_->setHidden(false);
    ui::View::animate(
        kAnimationDuration, [this] { slider_->setTransform(base::AffineTransform()); },
        [weak = weakSelf()](bool) {
            auto self = weak.lock();
            if (!self || !self->endSliderAnimation()) return;
            self->slider_->setTransform(base::AffineTransform());
            self->bottomBarControlContainer_->setClipsToBounds(false);
        });
}

void ZOVEditViewController::swapSlider(double direction) {
    // An inert copy stands in for the old mode's slider and carries the old value out, while the
    // real slider comes in with the new one. Without touches and popover, the copy cannot act on
    // the document.
    auto copy = ZOVSlider::create(slider_->frame());
    copy->setValue(slider_->value(), slider_->minimumValue(), slider_->maximumValue(),
                   slider_->defaultValue(), false);
    copy->setPopoverEnabled(false);
    copy->setUserInteractionEnabled(false);
    if (auto superview = slider_->superview()) superview->addSubview(copy);
    const base::Rect oldFrame = slider_->frame();
    // The real slider is moved the opposite way from where the copy will go, so both travel in the
    // same direction. With direction +1 the real one comes down from above and the copy leaves
    // downwards.
    slider_->setFrame(oldFrame.offsetBy(0, -kSliderSwapOffset * direction));
    // This must come after the copy has taken its values; otherwise both sliders would show the
    // new mode's value.
    updateControlsFromCurrentSettingsAnimated(false);
    bottomBarView_->setClipsToBounds(true);
    beginSliderAnimation();
    ui::View::animate(
        kAnimationDuration,
        [this, copy, oldFrame, direction] {
            copy->setFrame(oldFrame.offsetBy(0, kSliderSwapOffset * direction));
            slider_->setFrame(oldFrame);
        },
        [weak = weakSelf(), copy](bool) {
            // The copy is removed before any check, so it leaves the screen even if the editor is
            // gone or endSliderAnimation returns false.
            copy->removeFromSuperview();
            auto self = weak.lock();
            if (self && self->endSliderAnimation()) self->bottomBarView_->setClipsToBounds(false);
        });
}

void ZOVEditViewController::slideSliderOut(double direction, double height) {
    // A slider that is already hidden is left alone, so going from one mode without a slider to
    // another starts no animation.
    if (slider_->isHidden()) return;
    beginSliderAnimation();
    bottomBarControlContainer_->setClipsToBounds(true);
    ui::View::animate(
        kAnimationDuration,
        [this, direction, height] {
            // The transform is not reset after the slide. The next slideSliderIn sets its own
            // starting offset, and until then a non-identity transform marks the slider as being
            // away.
            slider_->setTransform(base::AffineTransform::translation(0, height * direction));
        },
        [weak = weakSelf()](bool) {
            auto self = weak.lock();
            if (!self || !self->endSliderAnimation()) return;
            self->slider_->setHidden(true);
            self->bottomBarControlContainer_->setClipsToBounds(false);
        });
}

// The single slider and the document.

std::shared_ptr<ConfigurationProtocol> ZOVEditViewController::sliderTargetConfigForCurrentMode() const {
    // The field is read rather than the accessor, so asking for the target does not build the
    // picker. Without a picker, info or parameters the answer is null; otherwise it is the first
    // of the mode's parameters.
    if (!modePickerViewController_) return nullptr;
    auto info = modePickerViewController_->infoForCurrentMode();
    if (!info || !info->filterParameterConfigs() || info->filterParameterConfigs()->empty()) return nullptr;
    return info->filterParameterConfigs()->front();
}

void ZOVEditViewController::sliderAction() {
    updateOutputImageAnimated(false);
}

void ZOVEditViewController::sliderStart() {
    // Opens the change that sliderStop or sliderReset closes; the sliderAction calls of a drag
    // fall between the two.
    beginModalParameterChange();
}

void ZOVEditViewController::sliderStop() {
    endModalParameterChange();
}

void ZOVEditViewController::sliderReset() {
    auto parameter = std::dynamic_pointer_cast<ParameterConfiguration>(sliderTargetConfigForCurrentMode());
    // Only a single parameter has a default to return to. Another kind of configuration fails the
    // cast, and a group is left out here.
    if (parameter && !parameter->isGroup()) {
        const float defaultValue = parameter->defaultValue().floatValue();
        // The default is read now but set on a later turn of the main queue. There the slider
        // takes it, any tracking still going on is cancelled, and the picture is updated with
        // animation.
        base::Queue::main().after(kDeferredStep, [weak = weakSelf(), defaultValue] {
            auto self = weak.lock();
            if (!self) return;
            self->slider_->setValue(defaultValue, true);
            self->slider_->cancelTrackingWithEvent(nullptr);
            self->updateOutputImageAnimated(true);
        });
    }
    // The parameter change is closed in every case, also when there was no single parameter to
    // reset.
    endModalParameterChange();
}

void ZOVEditViewController::adjustmentSliderLessAction() {
    stepSlider(-kSliderStep);
}

void ZOVEditViewController::adjustmentSliderMoreAction() {
    stepSlider(kSliderStep);
}

// A step goes on from the exact value the last step reached while the slider still shows it (a float
// holds 0.05 only roughly), and a value within rounding of a whole number of steps is that number of
// steps (near 0 a float keeps even the rounding): steps back and forth return to the very value they
// started from.
void ZOVEditViewController::stepSlider(double step) {
    constexpr double kRounding = 1e-9;
    const float shown = slider_->value();
    // The exact value is trusted only while the slider shows the very float the last step left.
    // After a drag or a mode change to another value, stepping starts again from what is shown.
    const double from = lastSliderStep_ && lastSliderStep_->shown == shown ? lastSliderStep_->exact : shown;
    double to = from + step;
    // The value snaps only when it is already within 1e-9 of a whole number of steps. With a step
    // of 0.05, a slider at 0.07 goes to 0.12; the nearest multiple is 0.1, which is 0.02 away, so
    // 0.12 stays.
    if (const double steps = std::round(to / step); std::abs(to - steps * step) < kRounding) to = steps * step;
    // The clamp comes after the snapping, so the limits win even when they are not a whole number
    // of steps.
    to = std::clamp(to, static_cast<double>(slider_->minimumValue()), static_cast<double>(slider_->maximumValue()));
    slider_->setValue(static_cast<float>(to), true);
    // The shown value is read back from the slider, not taken from the number passed in, so the
    // comparison in the next step matches exactly. At a limit, the clamped value is what gets
    // remembered.
    lastSliderStep_ = SliderStep{slider_->value(), to};
    // The event is sent explicitly after the value has been stored, so handlers of ValueChanged
    // hear a key step as they would a drag.
    slider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void ZOVEditViewController::selectModeAsIfTapped(ModePickerMode mode) {
    auto picker = modePickerViewController();
    // The picker's mode is set first because didPickMode compares it with currentPickerMode_ to
    // drop a repeated pick.
    picker->setCurrentMode(mode);
    didPickMode(picker->infoForCurrentMode());
}

// Tune mode.

void ZOVEditViewController::enterTuneMode() {
    if (inTuneMode_) return;
    // This and the settings snapshot below are taken before tune mode changes anything. The
    // snapshot is what Cancel restores and what Apply registers for undo.
    notePictureBeforeTool();
    inTuneMode_ = true;
    filterSettingsBeforeTune_ = config()->filterSettings();
    auto picker = modePickerViewController();
    picker->setCurrentGroup(ModePickerViewController::kTuneGroup, true);
    // The change to Shadows is called directly instead of through a pick, and before the picker's
    // mode is set, so that the picker can still say which mode is being left.
    currentModeDidChangeFromMode(picker->currentMode(), ModePickerModes::Shadows);
    picker->setCurrentMode(ModePickerModes::Shadows);
    updateControlsFromCurrentSettingsAnimated(false);
    auto items = navigationBar_->items();
    items.push_back(tuneModeNavItem_);
    navigationBar_->setItems(items, true);
    updateButtonStates();
    updateRawModeIndicator();
    if (base::UserDefaults::standard().boolForKey("EditMode.ShowHistogram", false)) showHistogram(true, true);
    // The recognizer is made once and kept, so entering tune mode again does not add a second one
    // and one long press is answered once.
    if (!tuneBrushLongPressGR_) {
        tuneBrushLongPressGR_ = std::make_shared<ui::LongPressGestureRecognizer>(
            [weak = weakSelf()](ui::GestureRecognizer& recognizer) {
                if (auto self = weak.lock()) self->tuneModeBrushButtonLongPress(recognizer);
            });
        if (auto brushView = tuneBrushBarButtonItem_->customView())
            brushView->addGestureRecognizer(tuneBrushLongPressGR_);
    }
    // Scrolling is off for the whole of tune mode; exitTuneModeAndApplySettings turns it on again.
    scrollView_->setScrollEnabled(false);
    ui::View::animate(kAnimationDuration, [this] {
        menuButton_->setAlpha(0);
        resetButton_->setAlpha(1);
        undoRedoButtonsContainerView_->setAlpha(0);
        repeatLastImageAdjustmentsButton_->setAlpha(0);
    });
}

void ZOVEditViewController::exitTuneModeAndApplySettings(bool apply) {
    if (!inTuneMode_) return;
    // The tune bar goes wherever it stands: a tool opened from tune mode (the gradient) may still have
    // its own bar above it, which its closing takes away.
    auto items = navigationBar_->items();
    // The bar list is written back only if the tune bar was found in it, so no needless navigation
    // animation is started.
    if (std::erase(items, tuneModeNavItem_) > 0) navigationBar_->setItems(items, true);
    showHistogram(false, true);
    if (apply) {
        // On Apply the settings are already in the document, as each slider change went straight
        // there. What remains is to register the earlier settings for undo.
        const FilterSettings before = filterSettingsBeforeTune_;
        registerSettingsUndo(before, base::localized("Adjustments"));
    } else {
        const FilterSettings before = filterSettingsBeforeTune_;
        // Cancel puts the old settings back inside the fade, so the picture blends from the
        // adjusted look to the earlier one. The snapshot is captured by value, so entering tune
        // mode again cannot change what this block restores.
        glkFilteredImageView_->performFadeAnimationWithDuration(
            kAnimationDuration,
            [weak = weakSelf(), before] {
                auto self = weak.lock();
                if (!self) return;
                self->config()->applySettings(before);
                self->glkFilteredImageView_->filterParametersDidChange();
            },
            nullptr);
    }
    // The flag is cleared before the calls below, because updateRawModeIndicator reads it to
    // decide whether the RAW label shows again.
    inTuneMode_ = false;
    auto picker = modePickerViewController();
    // The mode being left is kept before the picker is reset, since currentModeDidChangeFromMode
    // needs it for the slide direction and the picker would by then answer None.
    const ModePickerMode remembered = picker->currentMode();
    picker->setCurrentMode(ModePickerModes::None);
    picker->setCurrentGroup(ModePickerViewController::kRootGroup, true);
    currentModeDidChangeFromMode(remembered, ModePickerModes::None);
    // With the stored mode back at None, picking any tool next differs from it and is not dropped
    // as a repeat.
    currentPickerMode_ = ModePickerModes::None;
    updateButtonStates();
    updateRawModeIndicator();
    picker->updateActiveStates();
    scrollView_->setScrollEnabled(true);
    ui::View::animate(kAnimationDuration, [this] {
        menuButton_->setAlpha(1);
        resetButton_->setAlpha(0);
        undoRedoButtonsContainerView_->setAlpha(1);
    });
}

void ZOVEditViewController::returnToTopModeAndApplyChanges(bool apply, std::function<void()> completion) {
    // The editor is unwound one layer per call, with the same answer given to each layer closed.
    // If a mode controller is still up after tune mode, one pass leaves tune mode, the next
    // dismisses the controller and a later one calls completion. The wait of kAnimationDuration
    // lets the closing animation run. If the editor goes away meanwhile, completion is not called.
    auto again = [weak = weakSelf(), apply, completion] {
        base::Queue::main().after(kAnimationDuration, [weak, apply, completion] {
            if (auto self = weak.lock()) self->returnToTopModeAndApplyChanges(apply, completion);
        });
    };
    auto root = view();
    if (root && root->window() && ui::ProgressWork::holds(*root->window())) {
        // An Apply's render under the progress HUD ends first, and with it the mode it closes.
        again();
    } else if (filterSplashIsOpen()) {
        // The screen over the editor closes first (its answer arrives once), then the mode under it.
        if (filterSplashViewController_)
            filterSplashViewController_->closeWithApply(apply);
        else if (apply)
            filterSplashApplyAction();
        else
            filterSplashCancelAction();
        again();
    } else if (inTuneMode_) {
        // Tune mode is tested before the mode controller, because a tool can be open on top of it
        // and leaving tune mode may close that tool too.
        exitTuneModeAndApplySettings(apply);
        again();
    } else if (currentModeViewController_) {
        shouldDismissModeViewController(*currentModeViewController_, apply);
        again();
    } else if (completion) {
        // Reached once no render, splash screen, tune mode or mode controller is left. If nothing
        // was open to begin with, this happens within the first call.
        completion();
    }
}

void ZOVEditViewController::tuneModeCancelAction() {
    GAManager::trackEvent("UI", "Editor", "Adjustments Cancel");
    exitTuneModeAndApplySettings(false);
}

void ZOVEditViewController::tuneModeApplyAction() {
    GAManager::trackEvent("UI", "Editor", "Adjustments Apply");
    exitTuneModeAndApplySettings(true);
}

// The chooser over the editor in a blurred view: each choice hides it, then does its work behind the
// progress HUD (a brush renders its pictures for seconds on a large photo).
void ZOVEditViewController::tuneModeSelectiveApplyAction() {
    GAManager::trackEvent("UI", "Editor", "Adjustments Selectively Apply");
    auto root = view();
    // A second press while the chooser is up does nothing; the field doubles as the flag and is
    // cleared by hideSelectiveFilterChooser.
    if (!root || selectiveFilterViewController_) return;
    auto chooser = std::make_shared<ZOVSelectiveFilterViewController>();
    selectiveFilterViewController_ = chooser;
    auto backdrop = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurEffectStyle::Dark),
                                                           root->bounds());
    backdrop->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    selectiveFilterBackdrop_ = backdrop;
    // Builds a block around one editor method: it hides the chooser, then runs the method under
    // the progress HUD. The editor is held weakly and locked again for the work, since it may go
    // away between the two turns.
    auto choice = [weak = weakSelf()](void (ZOVEditViewController::*work)()) {
        return [weak, work] {
            auto self = weak.lock();
            if (!self) return;
            self->hideSelectiveFilterChooser();
            ui::runShowingProgress(self->view(), [weak, work] {
                if (auto editor = weak.lock()) (editor.get()->*work)();
            });
        };
    };
    // From Brush on, the hand paints: its touches are kept for the paint screen through the chooser's
    // progress turn.
    chooser->brushSelectedBlock = [weak = weakSelf(),
                                   brush = choice(&ZOVEditViewController::enterFilterSplashModeWithCurrentAdjustments)] {
        // This runs before brush(), which takes the chooser away and starts the progress turn that
        // the touches have to outlast.
        if (auto self = weak.lock()) self->keepBrushTouches();
        brush();
    };
    chooser->gradientSelectedBlock = choice(&ZOVEditViewController::enterGradientMode);
    // The whole photo: its full-size render runs on a worker under a progress of its own.
    chooser->flatSelectedBlock = [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        self->hideSelectiveFilterChooser();
        self->applyCurrentAdjustmentsEverywhere();
    };
    // A tap beside the choices dismisses the chooser.
    backdrop->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([weak = weakSelf()](ui::GestureRecognizer&) {
            if (auto self = weak.lock()) self->hideSelectiveFilterChooser();
        }));
    // The containment calls keep their order: the child is added, its view goes into the backdrop,
    // then the child is told it has moved. hideSelectiveFilterChooser undoes this with its own
    // matching calls.
    addChildViewController(chooser);
    auto content = chooser->view();
    content->setCenter({root->bounds().midX(), root->bounds().midY()});
    // Four flexible margins keep the choices centred when the editor is resized, while their own
    // size stays fixed.
    content->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                 ui::Autoresizing::FlexibleRightMargin | ui::Autoresizing::FlexibleTopMargin |
                                 ui::Autoresizing::FlexibleBottomMargin);
    backdrop->setAlpha(0);
    root->addSubview(backdrop);
    backdrop->contentView()->addSubview(content);
    chooser->didMoveToParentViewController(this);
    // The indicator is placed after the chooser's view has joined the hierarchy, because
    // placeLoadingProgressHUD counts the chooser only once its view has a window.
    placeLoadingProgressHUD();
    ui::View::animate(kAnimationDuration, [backdrop] { backdrop->setAlpha(1); });
}

void ZOVEditViewController::hideSelectiveFilterChooser() {
    // Moving the pointers out clears both fields first, so a repeated call finds nothing to remove
    // and the placement below no longer sees a chooser. The locals keep the objects alive until
    // the end, which matters when the call comes from one of the chooser's own blocks.
    auto chooser = std::move(selectiveFilterViewController_);
    auto backdrop = std::move(selectiveFilterBackdrop_);
    if (chooser) {
        chooser->willMoveToParentViewController(nullptr);
        chooser->view()->removeFromSuperview();
        chooser->removeFromParentViewController();
    }
    if (backdrop) backdrop->removeFromSuperview();
    placeLoadingProgressHUD();
}

// The loading indicator stands over the middle of the screen, where the chooser's choices stand too:
// while the chooser is up, the indicator moves into the larger room above or below the choices, so that
// it covers none of them.
void ZOVEditViewController::placeLoadingProgressHUD() {
    auto hud = loadingProgressHUD_.lock();
    if (!hud) return;
    base::Point offset{0, 0};
    auto chooser = selectiveFilterViewController_;
    if (chooser && chooser->isViewLoaded() && chooser->view()->window()) {
        const base::Rect area = hud->bounds();
        // The choices are converted into the indicator's coordinates so that both rectangles can
        // be compared directly.
        const base::Rect choices = chooser->view()->convertRectToView(chooser->view()->bounds(), hud.get());
        const double above = choices.minY() - area.minY(), below = area.maxY() - choices.maxY();
        // In an area from 0 to 800 with choices from 300 to 600, there is 300 above and 200 below.
        // The middle of the upper room is 150, which gives an offset of 150 - 400 = -250. Equal
        // rooms favour the upper one.
        const double middle = above >= below ? area.minY() + above / 2 : choices.maxY() + below / 2;
        offset.y = middle - area.midY();
    }
    // An unchanged offset skips the layout. Without a chooser on screen the offset is zero, which
    // brings the indicator back to the middle.
    if (hud->offset() == offset) return;
    hud->setOffset(offset);
    hud->layoutIfNeeded();
}

void ZOVEditViewController::tuneModeBrushButtonLongPress(ui::GestureRecognizer& recognizer) {
    // A long press reports several states; acting on Began alone applies the adjustments once per
    // press, and only while the brush button is enabled.
    if (recognizer.state() == ui::GestureRecognizerState::Began && tuneBrushBarButtonItem_->isEnabled())
        applyCurrentAdjustmentsEverywhere();
}

// Keyboard commands.

std::vector<ui::KeyCommand> ZOVEditViewController::keyCommands() const {
    // The selective-application chooser stands over the editor: Escape puts it away, and no other key
    // reaches the editor beneath it.
    if (selectiveFilterViewController_)
        return {{ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"),
                 [weak = const_cast<ZOVEditViewController*>(this)->weakSelf()] {
                     if (auto self = weak.lock()) self->hideSelectiveFilterChooser();
                 }}};
    // Tune mode is asked before the mode controller because its list already takes in the commands
    // of a controller open on top of it.
    if (inTuneMode_) return tuneModeKeyCommands();
    if (currentModeViewController_) return currentModeViewControllerKeyCommands();
    return rootModeKeyCommands();
}

std::function<void()> ZOVEditViewController::keyCommandAction(Action action) {
    // The command holds the editor weakly, so a key list that outlives the editor does nothing
    // when used.
    return [weak = weakSelf(), action] {
        if (auto editor = weak.lock()) (editor.get()->*action)();
    };
}

std::string ZOVEditViewController::modeDisplayName(ModePickerMode mode) {
    auto info = modePickerViewController()->infoForMode(mode);
    return info ? info->displayName() : std::string();
}

std::vector<ui::KeyCommand> ZOVEditViewController::rootModeKeyCommands() const {
    using ui::KeyModifier::Command;
    using ui::KeyModifier::Shift;
    // The const is cast away because key actions need a mutable editor and the name lookup may
    // create the picker.
    auto self = const_cast<ZOVEditViewController*>(this);
    auto call = [self](Action action) { return self->keyCommandAction(action); };
    auto name = [self](ModePickerMode mode) { return self->modeDisplayName(mode); };
    std::vector<ui::KeyCommand> commands;
    commands.push_back(
        {"[", Command, base::localized("Cancel"), call(&ZOVEditViewController::cancelWithPromptAction)});
    // The list reflects the state at the time of asking: Save, the neighbouring images, undo, redo
    // and repeat are left out whenever they cannot be used, so their keys do nothing then.
    if (self->haveUnsavedChanges())
        commands.push_back({"s", Command, base::localized("Save"), call(&ZOVEditViewController::saveAction)});
    if (canNavigateToPreviousAsset())
        commands.push_back({ui::KeyInput::LeftArrow, Command, base::localized("Previous Image"),
                            call(&ZOVEditViewController::previousAssetAction)});
    if (canNavigateToNextAsset())
        commands.push_back({ui::KeyInput::RightArrow, Command, base::localized("Next Image"),
                            call(&ZOVEditViewController::nextAssetAction)});
    // An undo or redo still deferred counts as taken: Undo then Redo pressed at once each take their step
    // (the actions take the deferred one first).
    const bool walkPending = pendingHistoryWalkUndoes_.has_value();
    if (undoManager_.canUndo() || walkPending)
        commands.push_back({"z", Command, base::localized("Undo"), call(&ZOVEditViewController::undoAction)});
    if (undoManager_.canRedo() || walkPending)
        commands.push_back(
            {"z", Command | Shift, base::localized("Redo"), call(&ZOVEditViewController::redoAction)});
    // Repeating the last adjustments is offered only while there is nothing to undo.
    if (!undoManager_.canUndo() && canRepeatLastImageAdjustments())
        commands.push_back({"r", Command, base::localized("Repeat last image adjustments"),
                            call(&ZOVEditViewController::repeatLastImageAdjustmentsAction)});
    using namespace ModePickerModes;
    commands.push_back({"a", 0, name(Adjustments), call(&ZOVEditViewController::adjustmentsAction)});
    for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
        // Tools without a key of their own are skipped; the others get their shortcut from the
        // table, so a new row with a key needs no change here.
        if (!row.key) continue;
        commands.push_back({row.key, 0, name(row.mode), [weak = self->weakSelf(), mode = row.mode] {
                                if (auto editor = weak.lock()) editor->openToolFromKey(mode);
                            }});
    }
    return commands;
}

std::vector<ui::KeyCommand> ZOVEditViewController::tuneModeKeyCommands() const {
    using ui::KeyModifier::Command;
    using ui::KeyModifier::Shift;
    auto self = const_cast<ZOVEditViewController*>(this);
    auto call = [self](Action action) { return self->keyCommandAction(action); };
    auto name = [self](ModePickerMode mode) { return self->modeDisplayName(mode); };
    using namespace ModePickerModes;
    // Two letters serve twice and differ by Shift: S is Shadows and Shift+S is Saturation, C is
    // Contrast and Shift+C is Clarity. Cancel has to stay first, since the Return command is
    // inserted right after it.
    std::vector<ui::KeyCommand> commands = {
        {"[", Command, base::localized("Cancel Adjustments"),
         call(&ZOVEditViewController::tuneModeCancelAction)},
        {"S", 0, name(Shadows), call(&ZOVEditViewController::adjustmentsShadowsAction)},
        {"H", 0, name(Highlights), call(&ZOVEditViewController::adjustmentsHighlightsAction)},
        {"X", 0, name(Exposure), call(&ZOVEditViewController::adjustmentsExposureAction)},
        {"D", 0, name(Dehaze), call(&ZOVEditViewController::adjustmentsDehazeAction)},
        {"F", 0, name(FillLight), call(&ZOVEditViewController::adjustmentsFillLightAction)},
        {"C", 0, name(Contrast), call(&ZOVEditViewController::adjustmentsContrastAction)},
        {"W", 0, name(WhiteBalance), call(&ZOVEditViewController::adjustmentsWhiteBalanceAction)},
        {"S", Shift, name(Saturation), call(&ZOVEditViewController::adjustmentsSaturationAction)},
        {"V", 0, name(Vibrance), call(&ZOVEditViewController::adjustmentsVibranceAction)},
        {"A", 0, name(Sharpness), call(&ZOVEditViewController::adjustmentsSharpnessAction)},
        {"C", Shift, name(Clarity), call(&ZOVEditViewController::adjustmentsClarityAction)},
        {"O", 0, name(Softness), call(&ZOVEditViewController::adjustmentsSoftnessAction)},
        {"N", 0, name(Denoise), call(&ZOVEditViewController::adjustmentsDenoiseAction)},
        {"K", 0, name(SkinTune), call(&ZOVEditViewController::adjustmentsSkinTuneAction)},
    };
    // Return presses Apply: nothing while Apply is disabled (nothing changed since tune mode began).
    if (tuneApplyBarButtonItem_->isEnabled())
        commands.insert(commands.begin() + 1, {ui::KeyInput::Return, 0, base::localized("Apply Adjustments"),
                                               call(&ZOVEditViewController::tuneModeApplyAction)});
    // With a tool open on top of tune mode, its own commands are added and the slider keys are
    // left out, so the arrows and 0 do not move the single slider behind it.
    if (currentModeViewController_) {
        for (auto& command : currentModeViewControllerKeyCommands()) commands.push_back(std::move(command));
    } else {
        auto info = modePickerViewController_ ? modePickerViewController_->infoForCurrentMode() : nullptr;
        const std::string current = info ? info->displayName() : std::string();
        // The titles are built from the current mode's name, such as "Exposure -". Without a name
        // the title stays empty instead of being a bare sign, but the key still works.
        commands.push_back({ui::KeyInput::LeftArrow, 0, current.empty() ? current : current + " -",
                            call(&ZOVEditViewController::adjustmentSliderLessAction)});
        commands.push_back({ui::KeyInput::RightArrow, 0, current.empty() ? current : current + " +",
                            call(&ZOVEditViewController::adjustmentSliderMoreAction)});
        commands.push_back({"0", 0, current.empty() ? current : current + " " + base::localized("Reset"),
                            call(&ZOVEditViewController::resetAction)});
    }
    return commands;
}
