/*
 * Lets the user set the strength of a vignette and compare the result with the unfiltered picture.
 * Slider moves go to the filter's "Amount" and then to the image view, while changes made on the
 * overlay come back through overlayDidSetValue and move the slider. Opening is spread over three
 * steps: viewDidLoad gives the slider its range, the first viewWillAppear picks the starting value
 * and keeps the current configuration, and the first viewDidAppear writes that value and brings in
 * the overlay. The comparison swaps the manager's whole configuration for an empty one, so it
 * needs the configuration kept in the second step.
 */
#include "tools/ui/overlays/VignetteViewController.h"

#include <algorithm>

#include "app/ui/ControllerUtilities.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Clock.h"
#include "platform/base/Localized.h"
#include "platform/ui/NavigationBar.h"
#include "tools/ui/overlays/FIOverlayViewFilterParameters.h"

VignetteViewController::VignetteViewController() : FilterOverlayPanel("Vignette") {
    customNavigationItem()->setTitle(base::localized("Vignette"));
}

VignetteViewController::~VignetteViewController() {
    showOriginalTimer_.cancel();
}

void VignetteViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 320, 60));
    root->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    amountSlider_ = ZOVSlider::create({16, 12, 232, 36});
    amountSlider_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    showOriginalButton_ = std::make_shared<ui::Button>(ui::ButtonType::System, base::Rect(256, 8, 56, 44));
    ButtonUtil::shrinkTitleToFit(*showOriginalButton_);
    showOriginalButton_->setTitle(base::localized("Original"), ui::ControlState::Normal);
    // The button keeps its 8 points from the right edge (256 + 56 = 312 of 320) while the slider
    // takes up extra width.
    showOriginalButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    // Same frame as the slider, because showOriginal fades one out as the other fades in.
    originalImageLabel_ = std::make_shared<ui::Label>(base::Rect(16, 12, 232, 36));
    originalImageLabel_->setText(base::localized("Original"));
    originalImageLabel_->setTextColor(ui::Color::white());
    originalImageLabel_->setTextAlignment(ui::TextAlignment::Center);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{amountSlider_, originalImageLabel_, showOriginalButton_})
        root->addSubview(view);
    setView(root);
}

void VignetteViewController::viewDidLoad() {
    ZOVEditModalViewController::viewDidLoad();
    // If the filter or its "Amount" is missing, the slider keeps the range it was created with.
    if (auto vignette = vignetteFilterConfiguration())
        if (auto amount = vignette->parameterConfigurationNamed("Amount"))
            amountSlider_->setValue(amount->value().floatValue(), amount->minValue().floatValue(),
                                    amount->maxValue().floatValue(), amount->defaultValue().floatValue(), false);
    originalImageLabel_->setAlpha(0);
    // The panel owns these controls, so a strong pointer in their targets would form a cycle and
    // keep the panel alive.
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    using P = VignetteViewController;
    amountSlider_->addTarget(panelAction(weak, &P::amountSliderChanged), ui::ControlEvent::ValueChanged);
    // Both endings are needed: a drag often ends with the finger off the slider, and the modal
    // change must be closed then too.
    amountSlider_->addTarget(panelAction(weak, &P::amountSliderFinished),
                             ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    amountSlider_->addTarget(panelAction(weak, &P::amountSliderDoubleTapped), ui::ControlEvent::TouchDownRepeat);
    showOriginalButton_->addTarget(panelAction(weak, &P::showOriginalTouchDownAction), ui::ControlEvent::TouchDown);
    showOriginalButton_->addTarget(panelAction(weak, &P::showOriginalTouchUpAction),
                                   ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
}

void VignetteViewController::viewWillAppear(bool animated) {
    ZOVEditModalViewController::viewWillAppear(animated);
    // A later appearance leaves the slider and the kept configuration as they are.
    if (viewWillAppearOnce_) return;
    viewWillAppearOnce_ = true;
    auto vignette = vignetteFilterConfiguration();
    auto amount = vignette ? vignette->parameterConfigurationNamed("Amount") : nullptr;
    const float value = amount ? amount->value().floatValue() : 0;
    // An amount of 0, or none at all, starts at 1 so that opening the tool shows an effect; a
    // stored 0.4 stays 0.4.
    amountSlider_->setValue(value == 0 ? 1.0f : value);
    // Taken before a press can swap the configuration; taken during one, it would hold the empty
    // set and nothing could be restored.
    if (auto manager = filterManager()) keptDocument_ = manager->sharedConfig();
}

void VignetteViewController::viewDidAppear(bool animated) {
    if (!viewHasAppeared_) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // The first write waits for a later turn of the main queue, and the weak pointer covers a
        // panel closed in the meantime. The slider is read when the block runs, so a move made
        // during the wait is included.
        base::Queue::main().after(0.01, [weak] {
            auto panel = std::static_pointer_cast<VignetteViewController>(weak.lock());
            if (!panel) return;
            const float value = panel->amountSlider_->value();
            if (auto imageView = panel->filteredImageView())
                imageView->performFadeAnimationWithDuration(
                    0.3,
                    [weak, value] {
                        if (auto target = std::static_pointer_cast<VignetteViewController>(weak.lock()))
                            target->setParameter("Amount", ParameterValue(base::Value(value)));
                    },
                    nullptr);
            // Outside the image view check, so the overlay is activated even when there is no view
            // to fade.
            panel->activateOverlayViewAnimated(true);
        });
    }
    ZOVEditModalViewController::viewDidAppear(animated);
    viewHasAppeared_ = true;
}

std::vector<ui::KeyCommand> VignetteViewController::keyCommands() const {
    std::vector<ui::KeyCommand> commands = FilterOverlayPanel::keyCommands();
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    commands.push_back({ui::KeyInput::LeftArrow, ui::KeyModifier::None, base::localized("Vignette -"),
                        panelAction(weak, &VignetteViewController::vignetteLessAction)});
    commands.push_back({ui::KeyInput::RightArrow, ui::KeyModifier::None, base::localized("Vignette +"),
                        panelAction(weak, &VignetteViewController::vignetteMoreAction)});
    return commands;
}

// Amount ----------------------------------------------------------------------------------------------------

void VignetteViewController::amountSliderChanged() {
    auto imageView = filteredImageView();
    // The flag goes up before the write and stays up for the whole drag; amountSliderFinished
    // lowers it.
    if (imageView) imageView->setInModalParameterChange(true);
    setParameter("Amount", ParameterValue(base::Value(amountSlider_->value())));
    if (imageView) imageView->filterParametersDidChange();
}

void VignetteViewController::amountSliderFinished() {
    auto imageView = filteredImageView();
    // A touch that never changed the value has not raised the flag, so it causes no extra refresh.
    // After a real drag the image view is told once more, now with the flag down.
    if (imageView && imageView->inModalParameterChange()) {
        imageView->setInModalParameterChange(false);
        imageView->filterParametersDidChange();
    }
}

void VignetteViewController::amountSliderDoubleTapped() {
    auto imageView = filteredImageView();
    if (!imageView) return;
    // The first touch may already have raised the flag; it is lowered so that the fade does not
    // run as part of a drag.
    imageView->setInModalParameterChange(false);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    imageView->performFadeAnimationWithDuration(
        0.3,
        [weak] {
            auto panel = std::static_pointer_cast<VignetteViewController>(weak.lock());
            if (!panel) return;
            panel->amountSlider_->resetToDefaultValueAnimated(true);
            // The parameter is set here as well as the slider, so the reset does not depend on the
            // slider sending ValueChanged.
            if (auto vignette = panel->vignetteFilterConfiguration())
                if (auto amount = vignette->parameterConfigurationNamed("Amount")) amount->setValue(amount->defaultValue());
        },
        nullptr);
}

// Moves the slider one step and sends ValueChanged itself, so that amountSliderChanged carries the
// new value to the filter: from 0.5 the key gives 0.4.
void VignetteViewController::vignetteLessAction() {
    amountSlider_->setValue(float(amountSlider_->value() - kKeyStep), true);
    amountSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void VignetteViewController::vignetteMoreAction() {
    amountSlider_->setValue(float(amountSlider_->value() + kKeyStep), true);
    amountSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

// Show original ---------------------------------------------------------------------------------------------

void VignetteViewController::showOriginalTouchDownAction() {
    // A press while the original is already showing is ignored and keeps the first press's start
    // time.
    if (showOriginalActive_) return;
    showOriginalTimer_.cancel();
    showOriginalDownTime_ = base::Clock::current().now();
    showOriginal(true);
}

void VignetteViewController::showOriginalTouchUpAction() {
    showOriginalTimer_.cancel();
    // Keeps the original up for at least 0.3 seconds from the press. Pressed at 10.0 and released
    // at 10.1, the wait is 0.3 - 0.1 = 0.2; released at 10.5 it would be -0.2, so it becomes 0.
    const double delay = std::max(0.0, kShowOriginalMinimum + (showOriginalDownTime_ - base::Clock::current().now()));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showOriginalTimer_ = base::Queue::main().after(delay, [weak] {
        if (auto panel = std::static_pointer_cast<VignetteViewController>(weak.lock())) panel->showOriginal(false);
    });
}

// Swaps the configuration and cross-fades slider and label. The empty set removes every filter in
// the configuration, not just the vignette.
void VignetteViewController::showOriginal(bool show) {
    showOriginalActive_ = show;
    auto manager = filterManager();
    auto kept = keptDocument_;
    // Captures the manager and the kept configuration, not the panel, so a restore already under
    // way finishes even if the panel goes away.
    auto change = [manager, kept, show] {
        if (!manager) return;
        manager->clearMaskingCache();
        manager->setConfig(show ? std::make_shared<FilterConfigurationSet>() : kept);
    };
    // Without an image view the swap still happens, only without the fade.
    if (auto imageView = filteredImageView())
        imageView->performFadeAnimationWithDuration(0.3, change, nullptr);
    else
        change();
    auto slider = amountSlider_;
    auto label = originalImageLabel_;
    ui::View::animate(0.3, [slider, label, show] {
        slider->setAlpha(show ? 0 : 1);
        label->setAlpha(show ? 1 : 0);
    });
}

// Overlay -------------------------------------------------------------------------------------------------

void VignetteViewController::activateOverlayViewAnimated(bool animated) {
    activateOverlayOfClass<FIOverlayViewVignette>(true, animated);
}

void VignetteViewController::overlayDidSetValue(const std::string& parameter, const ParameterValue& value) {
    // The slider does not exist until loadView has run, hence the null check.
    if (parameter == "Amount" && amountSlider_) amountSlider_->setValue(value.floatValue());
}
