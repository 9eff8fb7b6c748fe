// FocusViewController: the focus tool: a mode control (off, circular, elliptical, linear), a feathering
// slider, the focus-area overlay of the chosen mode and keys; it keeps no values, only the document's
// "Focus" filter, and serves its overlay as data provider.
#pragma once

#include <memory>

#include "platform/ui/SegmentedControl.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/FilterOverlayPanel.h"

class FocusViewController : public FilterOverlayPanel {
public:
    static constexpr double kRadiusStep = 0.05;
    static constexpr double kFeatheringKeyStep = 0.1;

    FocusViewController();

    FilterConfigurationPtr focusFilterConfiguration() { return filterConfiguration(); }

    const std::shared_ptr<ZOVSlider>& featheringSlider() const { return featheringSlider_; }
    const std::shared_ptr<ui::SegmentedControl>& modeButton() const { return modeButton_; }

    // Actions.
    void modeAction();
    void featheringSliderChanged();
    void featheringSliderFinished();
    void featheringSliderDoubleTapped();
    void brushAction();
    void radiusLessAction() { stepRadius("Radius", -1); }
    void radiusMoreAction() { stepRadius("Radius", 1); }
    void radiusHorizontalLessAction() { stepRadius("RadiusX", -1); }
    void radiusHorizontalMoreAction() { stepRadius("RadiusX", 1); }
    void radiusVerticalLessAction() { stepRadius("RadiusY", -1); }
    void radiusVerticalMoreAction() { stepRadius("RadiusY", 1); }
    void featheringLessAction();
    void featheringMoreAction();
    void selectMode(int mode);

    // ZOVEditModalViewController
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize(base::Size size) override;
    void activateOverlayViewAnimated(bool animated) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

protected:
    void overlayDidSetValue(const std::string& parameter, const ParameterValue& value) override;

private:
    void stepRadius(const char* parameter, int direction);
    void configureLayout();
    // The controls follow the panel's width (the editor gives the panel the window's width).
    void viewDidLayoutSubviews() override;
    double laidOutWidth_ = -1;

    bool viewHasAppeared_ = false;
    std::shared_ptr<ZOVSlider> featheringSlider_;
    std::shared_ptr<ui::SegmentedControl> modeButton_;
    std::shared_ptr<ui::View> controlPanel_;
};
