// FocusViewController: the focus tool: a mode control (off, circular, elliptical, linear), a feathering
// slider, the focus-area overlay of the chosen mode and keys; it keeps no values, only the document's
// "Focus" filter, and serves its overlay as data provider.
#pragma once

#include <memory>

#include "editor/ui/ZOVEditModalViewController.h"
#include "platform/ui/SegmentedControl.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/PanelOverlayHost.h"

class FilterConfiguration;

class FocusViewController : public ZOVEditModalViewController, public FIOverlayViewDataProviderProtocol {
public:
    static constexpr double kRadiusStep = 0.05;
    static constexpr double kFeatheringKeyStep = 0.1;

    FocusViewController();

    // The filtered image view's filter manager, taken on first use and kept.
    std::shared_ptr<ZOVFilterManager> filterManager() override;
    std::shared_ptr<FilterConfiguration> focusFilterConfiguration();

    const std::shared_ptr<ZOVSlider>& featheringSlider() const { return featheringSlider_; }
    const std::shared_ptr<ui::SegmentedControl>& modeButton() const { return modeButton_; }
    const std::shared_ptr<FIOverlayView>& overlayView() const { return overlayHost_.overlay(); }
    bool userHidOverlay() const { return userHidOverlay_; }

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
    void willMoveToParentViewController(ui::ViewController* parent) override;
    void viewWillTransitionToSize(base::Size size) override;
    void activateOverlayViewAnimated(bool animated) override;
    void deactivateOverlayViewAnimated(bool animated) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    // FIOverlayViewDataProviderProtocol: parameters of the "Focus" filter (the filter argument is not
    // consulted); the modal change switches the image view's reduced-resolution rendering.
    base::Rect imageDisplayRectForOverlayView(const FIOverlayView& overlay) override;
    ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) override;
    void setValue(const ParameterValue& value, const std::string& parameter, const std::string& filter) override;
    bool implementsModalParameterChange() const override { return true; }
    void beginModalParameterChange() override;
    void endModalParameterChange() override;

private:
    void stepRadius(const char* parameter, int direction);
    void setFocusValue(const std::string& parameter, ParameterValue value);
    void configureLayout();

    std::shared_ptr<ZOVFilterManager> ownFilterManager_;
    bool viewHasAppeared_ = false;
    bool userHidOverlay_ = false;
    PanelOverlayHost overlayHost_;
    std::shared_ptr<ZOVSlider> featheringSlider_;
    std::shared_ptr<ui::SegmentedControl> modeButton_;
    std::shared_ptr<ui::View> controlPanel_;
};
