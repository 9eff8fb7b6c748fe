/*
 * Edits the document's "Focus" filter from a segmented control, a slider and keys, and shows the
 * overlay that fits the chosen segment. The segment index doubles as the filter's "Mode" value, so
 * control, keys, overlay choice and filter share one numbering from 0 to 3. Mode and feathering
 * keys move their control and send its ValueChanged event, which puts them on the same path as a
 * touch; radius keys have no control and write the filter directly. Values the overlay stores come
 * back through overlayDidSetValue, which only moves the slider.
 */
#include "tools/ui/overlays/FocusViewController.h"

#include <algorithm>

#include "app/core/GAManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Localized.h"
#include "platform/ui/NavigationBar.h"
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"

FocusViewController::FocusViewController() : FilterOverlayPanel("Focus") {
    customNavigationItem()->setTitle(base::localized("Focus"));
}

void FocusViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 320, 105));
    root->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    controlPanel_ = std::make_shared<ui::View>(root->bounds());
    controlPanel_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(controlPanel_);
    modeButton_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{
        base::localized("Off"), base::localized("Circular"), base::localized("Elliptical"), base::localized("Linear")});
    featheringSlider_ = ZOVSlider::create({0, 0, 200, 36});
    controlPanel_->addSubview(modeButton_);
    controlPanel_->addSubview(featheringSlider_);
    setView(root);
}

// Lays out again only when the width differs from the one configureLayout recorded; the initial -1
// makes the first pass count as a change.
void FocusViewController::viewDidLayoutSubviews() {
    FilterOverlayPanel::viewDidLayoutSubviews();
    if (view()->bounds().width() != laidOutWidth_) configureLayout();
}

void FocusViewController::configureLayout() {
    // The width is read after this call, so the frames below follow any change it makes to the
    // panel.
    const bool regular = resizePanelViewForSizeClass(*this);
    const double width = view()->bounds().width();
    laidOutWidth_ = width;
    if (regular) {
        featheringSlider_->setFrame({16, 8, width - 32, 36});
        // Centred below the slider: at a width of 768 the control starts at (768 - 280) / 2 = 244.
        modeButton_->setFrame({(width - 280) / 2, 56, 280, 32});
    } else {
        modeButton_->setFrame({8, 14, 280, 32});
        // The control ends at 288, so the slider starts at 296 and leaves 8 points at the right:
        // at a width of 568 it is 264 wide. The floor of 40 takes over below a width of 344.
        featheringSlider_->setFrame({296, 12, std::max(40.0, width - 304), 36});
    }
}

// The controls take their values from the filter before the targets are attached, so filling them
// in cannot run the actions and write back to the filter.
void FocusViewController::viewDidLoad() {
    ZOVEditModalViewController::viewDidLoad();
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    addSecondaryBarButtonItemWithImage(ui::Image::named("Brush"), panelAction(weak, &FocusViewController::brushAction),
                                       customNavigationItem());
    if (auto focus = focusFilterConfiguration()) {
        if (auto feathering = focus->parameterConfigurationNamed("Feathering"))
            featheringSlider_->setValue(feathering->value().floatValue(), feathering->minValue().floatValue(),
                                        feathering->maxValue().floatValue(), feathering->defaultValue().floatValue(),
                                        false);
        int mode = 0;
        if (auto parameter = focus->parameterConfigurationNamed("Mode")) mode = int(parameter->value().doubleValue());
        // A filter that is off is shown as segment 1, because opening the tool turns focus on:
        // viewDidAppear writes the matching Mode 1. Other modes keep their own segment.
        modeButton_->setSelectedSegmentIndex(mode == 0 ? 1 : mode);
    }
    modeButton_->addTarget(panelAction(weak, &FocusViewController::modeAction), ui::ControlEvent::ValueChanged);
    featheringSlider_->addTarget(panelAction(weak, &FocusViewController::featheringSliderChanged),
                                 ui::ControlEvent::ValueChanged);
    // Releasing outside the slider must count too, since featheringSliderFinished is what ends the
    // modal state that featheringSliderChanged sets.
    featheringSlider_->addTarget(panelAction(weak, &FocusViewController::featheringSliderFinished),
                                 ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    featheringSlider_->addTarget(panelAction(weak, &FocusViewController::featheringSliderDoubleTapped),
                                 ui::ControlEvent::TouchDownRepeat);
    configureLayout();
}

void FocusViewController::viewDidAppear(bool animated) {
    GAManager::trackScreen("Editor - Focus");
    // Switched on at each appearance and off in viewDidDisappear, so the two calls stay paired
    // when the panel comes and goes.
    if (auto manager = filterManager()) manager->setFocusCachingEnabled(true);
    // Turning focus on and installing the overlay belong to the first appearance only; a later one
    // must not replace a mode the user has since set to off.
    if (!viewHasAppeared_) {
        auto focus = focusFilterConfiguration();
        auto mode = focus ? focus->parameterConfigurationNamed("Mode") : nullptr;
        if (mode && mode->value().doubleValue() == 0)
            if (auto imageView = filteredImageView())
                imageView->performFadeAnimationWithDuration(
                    0.3, [mode] { mode->setValue(ParameterValue(base::Value(1))); }, nullptr);
        // The overlay is chosen by the selected segment, which viewDidLoad has already set, and
        // not by the filter's Mode.
        activateOverlayViewAnimated(true);
    }
    ZOVEditModalViewController::viewDidAppear(animated);
    viewHasAppeared_ = true;
}

void FocusViewController::viewDidDisappear(bool animated) {
    FilterOverlayPanel::viewDidDisappear(animated);
    if (auto manager = filterManager()) manager->setFocusCachingEnabled(false);
}

// Uses the bounds the view has at this moment; if the width changes afterwards,
// viewDidLayoutSubviews lays the controls out once more.
void FocusViewController::viewWillTransitionToSize(base::Size size) {
    FilterOverlayPanel::viewWillTransitionToSize(size);
    configureLayout();
}

std::vector<ui::KeyCommand> FocusViewController::keyCommands() const {
    std::vector<ui::KeyCommand> commands = FilterOverlayPanel::keyCommands();
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    // Before loadView there is no control, and 0 then leaves out the radius and feathering keys.
    // The list depends on the segment at the time of the call.
    const int segment = modeButton_ ? modeButton_->selectedSegmentIndex() : 0;
    using namespace ui::KeyInput;
    using ui::KeyModifier::Command;
    using ui::KeyModifier::None;
    using P = FocusViewController;
    // The elliptical mode has two radii and takes all four plain arrows, which is why feathering
    // below uses Command with the arrows.
    if (segment == 2) {
        commands.push_back({LeftArrow, None, base::localized("Horizontal Radius -"), panelAction(weak, &P::radiusHorizontalLessAction)});
        commands.push_back({RightArrow, None, base::localized("Horizontal Radius +"), panelAction(weak, &P::radiusHorizontalMoreAction)});
        commands.push_back({DownArrow, None, base::localized("Vertical Radius -"), panelAction(weak, &P::radiusVerticalLessAction)});
        commands.push_back({UpArrow, None, base::localized("Vertical Radius +"), panelAction(weak, &P::radiusVerticalMoreAction)});
    }
    if (segment == 1 || segment == 3) {
        commands.push_back({DownArrow, None, base::localized("Radius -"), panelAction(weak, &P::radiusLessAction)});
        commands.push_back({UpArrow, None, base::localized("Radius +"), panelAction(weak, &P::radiusMoreAction)});
    }
    if (segment != 0) {
        commands.push_back({LeftArrow, Command, base::localized("Feathering -"), panelAction(weak, &P::featheringLessAction)});
        commands.push_back({RightArrow, Command, base::localized("Feathering +"), panelAction(weak, &P::featheringMoreAction)});
    }
    // The index is the mode and the key is one higher: "1" selects mode 0, off, and "3" selects
    // mode 2, elliptical.
    const char* titles[] = {"Focus Off", "Focus Circular", "Focus Elliptical", "Focus Linear"};
    for (int mode = 0; mode < 4; ++mode)
        commands.push_back({std::to_string(mode + 1), None, base::localized(titles[mode]), [weak, mode] {
                                // This method is const, so the weak pointer is to a const
                                // controller and the cast is needed to call selectMode. A panel
                                // that is gone makes the key do nothing.
                                if (auto locked = std::const_pointer_cast<ui::ViewController>(weak.lock()))
                                    std::static_pointer_cast<P>(locked)->selectMode(mode);
                            }});
    return commands;
}

// Actions -------------------------------------------------------------------------------------------------

void FocusViewController::selectMode(int mode) {
    // Needs a loaded view, as modeButton_ is used unchecked. The event is sent by hand so that
    // modeAction runs as it does after a tap.
    modeButton_->setSelectedSegmentIndex(mode);
    modeButton_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void FocusViewController::modeAction() {
    const int mode = modeButton_->selectedSegmentIndex();
    auto focus = focusFilterConfiguration();
    if (auto imageView = filteredImageView(); imageView && focus)
        imageView->performFadeAnimationWithDuration(
            0.3,
            [focus, mode] {
                if (auto parameter = focus->parameterConfigurationNamed("Mode"))
                    parameter->setValue(ParameterValue(base::Value(mode)));
                // Amount goes to 1 for each mode, off included, so the off state is carried by
                // Mode and not by Amount.
                if (auto amount = focus->parameterConfigurationNamed("Amount"))
                    amount->setValue(ParameterValue(base::Value(1.0)));
            },
            nullptr);
    // The animation block holds the slider itself and so does not depend on the panel staying
    // alive.
    auto slider = featheringSlider_;
    ui::View::animate(0.3, [slider, mode] { slider->setAlpha(mode != 0 ? 1 : 0); });
    // Runs after the segment has changed, since the segment decides the class. An overlay already
    // of that class stays as it is.
    activateOverlayViewAnimated(true);
    featheringSlider_->setEnabled(mode != 0);
}

void FocusViewController::featheringSliderChanged() {
    const float value = featheringSlider_->value();
    setParameter("Feathering", ParameterValue(base::Value(value)));
    if (auto overlay = overlayHost_.overlay())
        overlay->didChangeFilter("Focus", "Feathering", ParameterValue(base::Value(value)));
    if (auto imageView = filteredImageView()) {
        // The flag is set before the render request, so that frames during the drag are drawn in
        // the modal state.
        imageView->setInModalParameterChange(true);
        imageView->filterParametersDidChange();
    }
}

void FocusViewController::featheringSliderFinished() {
    if (auto imageView = filteredImageView()) {
        // The flag is cleared first, so that this last request renders the final value outside the
        // modal state.
        imageView->setInModalParameterChange(false);
        imageView->filterParametersDidChange();
    }
    if (auto overlay = overlayHost_.overlay()) overlay->didEndModalChangeOfFilter("Focus", "Feathering");
}

void FocusViewController::featheringSliderDoubleTapped() {
    featheringSlider_->resetToDefaultValueAnimated(true);
    auto imageView = filteredImageView();
    // featheringSliderChanged may have set the flag during the taps, so it is cleared before the
    // fade.
    if (imageView) imageView->setInModalParameterChange(false);
    auto focus = focusFilterConfiguration();
    // The literal 0.5 is stored here and told to the overlay, while the slider returns to the
    // default it got from the filter in viewDidLoad; a new default must be changed in both places.
    auto change = [focus] {
        if (auto feathering = focus ? focus->parameterConfigurationNamed("Feathering") : nullptr)
            feathering->setValue(ParameterValue(base::Value(0.5f)));
    };
    if (imageView)
        imageView->performFadeAnimationWithDuration(0.3, change, nullptr);
    else
        change();
    if (auto overlay = overlayHost_.overlay()) {
        overlay->didChangeFilter("Focus", "Feathering", ParameterValue(base::Value(0.5f)));
        overlay->didEndModalChangeOfFilter("Focus", "Feathering");
    }
}

// Steps the slider, for example from 0.5 to 0.4, and lets featheringSliderChanged read the value
// back from it, so slider, filter and overlay agree.
void FocusViewController::featheringLessAction() {
    featheringSlider_->setValue(float(featheringSlider_->value() - kFeatheringKeyStep), true);
    featheringSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void FocusViewController::featheringMoreAction() {
    featheringSlider_->setValue(float(featheringSlider_->value() + kFeatheringKeyStep), true);
    featheringSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void FocusViewController::stepRadius(const char* name, int direction) {
    auto focus = focusFilterConfiguration();
    auto parameter = focus ? focus->parameterConfigurationNamed(name) : nullptr;
    if (!parameter) return;
    const float value = parameter->value().floatValue();
    // Only the limit in the direction of the step is applied. With a minimum of 0.1, stepping down
    // from 0.12 gives max(0.1, 0.07) = 0.1.
    const float stepped = direction < 0
                              ? std::max(parameter->minValue().floatValue(), value - float(kRadiusStep))
                              : std::min(parameter->maxValue().floatValue(), value + float(kRadiusStep));
    parameter->setValue(ParameterValue(base::Value(stepped)));
    if (auto overlay = overlayHost_.overlay()) overlay->didChangeFilter("Focus", name, ParameterValue(base::Value(stepped)));
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
}

void FocusViewController::brushAction() {
    if (auto editor = delegate()) editor->modeViewControllerDidSelectBrushMode(*this);
}

// Overlay -------------------------------------------------------------------------------------------------

void FocusViewController::activateOverlayViewAnimated(bool animated) {
    switch (modeButton_ ? modeButton_->selectedSegmentIndex() : 0) {
        case 1: activateOverlayOfClass<FIOverlayViewDepthOfField>(true, animated); break;
        case 2: activateOverlayOfClass<FIOverlayViewEllipticalFocus>(true, animated); break;
        case 3: activateOverlayOfClass<FIOverlayViewTiltShift>(true, animated); break;
        // With false nothing is installed, so the class named here has no effect; the call just
        // removes the current overlay after recording whether it was hidden.
        default: activateOverlayOfClass<FIOverlayView>(false, animated); break;
    }
}

// Sends no ValueChanged event: the overlay has already stored the value, and the event would store
// it again and report it back to the overlay.
void FocusViewController::overlayDidSetValue(const std::string& parameter, const ParameterValue& value) {
    if (parameter == "Feathering" && featheringSlider_) featheringSlider_->setValue(value.floatValue());
}
