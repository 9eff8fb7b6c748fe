// ZOVAdjustmentPanelViewController: what the bottom-bar adjustment panels share: they live in tune
// mode's bottom bar, keep no values of their own, and handle their controls one way (touch down renders
// at reduced resolution until touch up, each change writes the document and re-renders, a double tap
// puts the parameter back to its default inside a 0.3 s cross-fade of the photo).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editmodel/core/ParameterConfiguration.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "platform/ui/KeyCommand.h"

namespace ui {
class Control;
class Label;
}  // namespace ui
class FilterConfigurationSet;

class ZOVAdjustmentPanelViewController : public ZOVEditModalViewController {
public:
    static constexpr double kResetFadeDuration = 0.3;
    // Keyboard steps of the panels' sliders.
    static constexpr double kKeyStep = 0.05;

    unsigned modeViewType() const override { return kBottomBar; }

    // The parameter at `path` of the document the filter manager draws (none without one).
    ParameterConfigurationPtr parameterAtPath(std::string_view path);

    // Touch down / touch up of a control.
    void controlStarted();
    void controlStopped();
    // Stores `value` into `parameter`, tells the editor and re-renders.
    void storeValue(const ParameterConfigurationPtr& parameter, const base::Value& value);
    // Puts `parameter` (a value or a whole group) back to its defaults inside the cross-fade and tells the editor.
    void resetParameterWithFade(const ParameterConfigurationPtr& parameter);
    // Tells the editor that `parameter` changed.
    void reportChange(const ParameterConfigurationPtr& parameter);

protected:
    // Wires touch down, touch up inside and outside, double tap and value changed of `control` to the
    // four handlers; each receives the control that sent the event.
    void wireControl(const std::shared_ptr<ui::Control>& control, std::function<void(ui::Control&)> started,
                     std::function<void(ui::Control&)> stopped, std::function<void(ui::Control&)> reset,
                     std::function<void(ui::Control&)> changed);
    // Runs `call` while the panel lives (for actions held by controls and key commands).
    std::function<void(ui::Control&)> whileAlive(std::function<void(ZOVAdjustmentPanelViewController&, ui::Control&)> call);
    std::function<void()> whileAliveSimple(std::function<void(ZOVAdjustmentPanelViewController&)> call) const;
    // A caption label for a control.
    static std::shared_ptr<ui::Label> makeCaption(const std::string& text);
    // The key commands of a panel with two sliders: arrows move the first, Shift-arrows the second.
    std::vector<ui::KeyCommand> sliderKeyCommands(const std::string& firstTitle, std::function<void(int)> firstStep,
                                                  const std::string& secondTitle,
                                                  std::function<void(int)> secondStep) const;
};
