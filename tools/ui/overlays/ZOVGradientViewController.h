// ZOVGradientViewController: the gradient mask tool: a gradient type control (none, linear, mirrored linear,
// circular, elliptical), an invert button, a strength slider, and the overlay of the chosen type, for which
// it is the data provider. It edits the document's "Mask.Gradient" group.
#pragma once

#include <memory>
#include <vector>

#include "tools/ui/ZOVEditModalViewController.h"
#include "platform/ui/SegmentedControl.h"
#include "tools/core/overlays/GradientTypes.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/PanelOverlayHost.h"

class ZOVGradientViewController : public ZOVEditModalViewController, public FIOverlayViewDataProviderProtocol {
public:
    ZOVGradientViewController();

    const std::shared_ptr<ui::SegmentedControl>& gradientTypeSegmentedControl() const { return typeControl_; }
    const std::shared_ptr<ui::Button>& gradientInvertButton() const { return invertButton_; }
    const std::shared_ptr<ZOVSlider>& strengthSlider() const { return strengthSlider_; }
    const std::shared_ptr<FIOverlayView>& overlayView() const { return overlayHost_.overlay(); }
    std::shared_ptr<ParameterConfiguration> gradientParameterConfiguration();
    bool invertGradient() const;
    bool inStandardMode() const;

    void setupGradientControls();
    void updateSegmentedControlImages();
    void applyGradientSettings();
    void applySliderSetting();
    void activateFIOverlayView();
    void hideOverlayAnimated(bool animated);

    void gradientTypeChanged();
    void invertButtonClicked();
    void sliderChanged();
    void sliderDoubleTapped();
    // Cancel puts every gradient parameter back to its default first.
    void cancelButtonAction() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;

    // FIOverlayViewDataProviderProtocol: the document path "<filter>.<parameter>"; no modal change, so every
    // gesture step re-renders; shape changes keep the masking cache.
    base::Rect imageDisplayRectForOverlayView(const FIOverlayView& overlay) override;
    ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) override;
    void setValue(const ParameterValue& value, const std::string& parameter, const std::string& filter) override;

private:
    void fade(std::function<void()> change);
    std::shared_ptr<ParameterConfiguration> gradientSubparameter(const char* name);

    PanelOverlayHost overlayHost_;
    std::vector<ui::Image> segmentImages_, invertedSegmentImages_;
    std::shared_ptr<ui::View> gradientControlsView_;
    std::shared_ptr<ui::SegmentedControl> typeControl_;
    std::shared_ptr<ui::Button> invertButton_;
    std::shared_ptr<ZOVSlider> strengthSlider_;
};
