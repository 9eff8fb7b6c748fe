/*
 * Shared plumbing for adjustment panels: finding parameters, storing and resetting their values,
 * and connecting controls to handlers. A stored value goes into the parameter, then to the
 * delegate, then to the filtered image view, while a reset runs inside the view's fade. The
 * manager, the view and the delegate are each looked up at the time of use, and a step whose
 * object is absent is skipped. Handlers built with whileAlive or whileAliveSimple do nothing once
 * the controller is gone.
 */
#include "tools/ui/ZOVAdjustmentPanelViewController.h"

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

ParameterConfigurationPtr ZOVAdjustmentPanelViewController::parameterAtPath(std::string_view path) {
    auto manager = filterManager();
    return manager ? manager->config().parameterConfigurationNamed(path) : nullptr;
}

void ZOVAdjustmentPanelViewController::controlStarted() {
    // Marks the start of a continuous change; controlStopped must follow to clear the flag again.
    if (auto view = filteredImageView()) view->setInModalParameterChange(true);
}

void ZOVAdjustmentPanelViewController::controlStopped() {
    if (auto view = filteredImageView()) view->setInModalParameterChange(false);
}

void ZOVAdjustmentPanelViewController::reportChange(const ParameterConfigurationPtr& parameter) {
    if (auto delegate = this->delegate()) delegate->modeViewControllerDidChangeFilterParameter(*this, parameter);
}

void ZOVAdjustmentPanelViewController::storeValue(const ParameterConfigurationPtr& parameter, const base::Value& value) {
    if (!parameter) return;
    parameter->setValue(ParameterValue(value));
    // The value is set before the delegate and the view are told, so both find the new one when
    // they read the parameter.
    reportChange(parameter);
    if (auto view = filteredImageView()) view->filterParametersDidChange();
}

void ZOVAdjustmentPanelViewController::resetParameterWithFade(const ParameterConfigurationPtr& parameter) {
    if (!parameter) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The closure is handed to the view and may outlive the controller. It owns the parameter, so
    // the reset takes place either way, but this is used only after weak proves the controller is
    // still there.
    auto change = [this, weak, parameter]() {
        parameter->resetToDefaults();
        if (weak.lock()) reportChange(parameter);
    };
    if (auto view = filteredImageView())
        view->performFadeAnimationWithDuration(kResetFadeDuration, change, nullptr);
    else
        change();
}

void ZOVAdjustmentPanelViewController::wireControl(const std::shared_ptr<ui::Control>& control,
                                                   std::function<void(ui::Control&)> started,
                                                   std::function<void(ui::Control&)> stopped,
                                                   std::function<void(ui::Control&)> reset,
                                                   std::function<void(ui::Control&)> changed) {
    // Each lambda copies its handler, so the caller's function objects need not outlive this call.
    control->addTarget([changed](ui::Control& sender, unsigned) { changed(sender); }, ui::ControlEvent::ValueChanged);
    control->addTarget([started](ui::Control& sender, unsigned) { started(sender); }, ui::ControlEvent::TouchDown);
    // Both release events are wired, so a finger lifted outside the control also ends the change
    // that TouchDown began.
    control->addTarget([stopped](ui::Control& sender, unsigned) { stopped(sender); },
                       ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    // A repeated tap, such as a double tap, resets.
    control->addTarget([reset](ui::Control& sender, unsigned) { reset(sender); }, ui::ControlEvent::TouchDownRepeat);
}

std::function<void(ui::Control&)> ZOVAdjustmentPanelViewController::whileAlive(
    std::function<void(ZOVAdjustmentPanelViewController&, ui::Control&)> call) {
    // Handlers are stored in controls the panel may own, so a strong reference here could form a
    // cycle.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    return [weak, call](ui::Control& sender) {
        // strong also keeps the controller alive until the call returns, even if the handler
        // causes the panel to be dismissed.
        auto strong = weak.lock();
        if (strong) call(static_cast<ZOVAdjustmentPanelViewController&>(*strong), sender);
    };
}

std::function<void()> ZOVAdjustmentPanelViewController::whileAliveSimple(
    std::function<void(ZOVAdjustmentPanelViewController&)> call) const {
    // In a const method weak_from_this yields a pointer to const; the cast below restores the
    // mutable controller that the callback expects. This lets the const sliderKeyCommands build
    // its actions here.
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    return [weak, call]() {
        auto strong = std::const_pointer_cast<ui::ViewController>(weak.lock());
        if (strong) call(static_cast<ZOVAdjustmentPanelViewController&>(*strong));
    };
}

std::shared_ptr<ui::Label> ZOVAdjustmentPanelViewController::makeCaption(const std::string& text) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(ui::Font::systemFont(12));
    label->setTextColor(ui::Color::white(0.8));
    return label;
}

std::vector<ui::KeyCommand> ZOVAdjustmentPanelViewController::sliderKeyCommands(
    const std::string& firstTitle, std::function<void(int)> firstStep, const std::string& secondTitle,
    std::function<void(int)> secondStep) const {
    // Starts from the inherited commands, so the arrow keys are added to them and do not replace
    // them.
    std::vector<ui::KeyCommand> commands = ZOVEditModalViewController::keyCommands();
    // Binds a direction to a step function and guards it with whileAliveSimple: the mover runs
    // only while the controller exists, so it may refer to the controller without a check of its
    // own.
    auto step = [this](std::function<void(int)> mover, int direction) {
        return whileAliveSimple([mover, direction](ZOVAdjustmentPanelViewController&) { mover(direction); });
    };
    // Plain arrows drive the first slider and Shift with an arrow the second; left passes -1 and
    // right +1, and the size of a step is up to the function supplied.
    commands.push_back({ui::KeyInput::LeftArrow, ui::KeyModifier::None, firstTitle + " -", step(firstStep, -1)});
    commands.push_back({ui::KeyInput::RightArrow, ui::KeyModifier::None, firstTitle + " +", step(firstStep, +1)});
    commands.push_back({ui::KeyInput::LeftArrow, ui::KeyModifier::Shift, secondTitle + " -", step(secondStep, -1)});
    commands.push_back({ui::KeyInput::RightArrow, ui::KeyModifier::Shift, secondTitle + " +", step(secondStep, +1)});
    return commands;
}
