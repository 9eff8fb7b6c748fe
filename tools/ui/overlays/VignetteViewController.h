// VignetteViewController: the vignette tool: an amount slider, the vignette overlay that moves its centre and
// sizes it, and a press-and-hold control that shows the photo without the vignette.
#pragma once

#include <memory>

#include "editmodel/core/FilterConfigurationSet.h"
#include "editor/ui/ZOVEditModalViewController.h"
#include "platform/base/Queue.h"
#include "platform/ui/Label.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/PanelOverlayHost.h"

class VignetteViewController : public ZOVEditModalViewController, public FIOverlayViewDataProviderProtocol {
public:
    static constexpr double kKeyStep = 0.1;
    static constexpr double kShowOriginalMinimum = 0.3;

    VignetteViewController();
    ~VignetteViewController() override;

    std::shared_ptr<ZOVFilterManager> filterManager() override;
    std::shared_ptr<FilterConfiguration> vignetteFilterConfiguration();

    const std::shared_ptr<ZOVSlider>& amountSlider() const { return amountSlider_; }
    const std::shared_ptr<ui::Label>& originalImageLabel() const { return originalImageLabel_; }
    const std::shared_ptr<ui::Button>& showOriginalButton() const { return showOriginalButton_; }
    const std::shared_ptr<FIOverlayView>& overlayView() const { return overlayHost_.overlay(); }
    bool showOriginalActive() const { return showOriginalActive_; }

    void amountSliderChanged();
    void amountSliderFinished();
    void amountSliderDoubleTapped();
    void showOriginalTouchDownAction();
    void showOriginalTouchUpAction();
    void showOriginal(bool show);
    void vignetteLessAction();
    void vignetteMoreAction();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;
    void viewWillTransitionToSize(base::Size size) override;
    void activateOverlayViewAnimated(bool animated) override;
    void deactivateOverlayViewAnimated(bool animated) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    // FIOverlayViewDataProviderProtocol on the "Vignette" filter (the filter argument is not consulted).
    base::Rect imageDisplayRectForOverlayView(const FIOverlayView& overlay) override;
    ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) override;
    void setValue(const ParameterValue& value, const std::string& parameter, const std::string& filter) override;
    bool implementsModalParameterChange() const override { return true; }
    void beginModalParameterChange() override;
    void endModalParameterChange() override;

private:
    void setAmount(float amount);

    std::shared_ptr<ZOVFilterManager> ownFilterManager_;
    bool viewWillAppearOnce_ = false;
    bool viewHasAppeared_ = false;
    bool userHidOverlay_ = false;
    bool showOriginalActive_ = false;
    double showOriginalDownTime_ = 0;
    std::shared_ptr<FilterConfigurationSet> keptDocument_;
    base::AfterHandle showOriginalTimer_;
    PanelOverlayHost overlayHost_;
    std::shared_ptr<ZOVSlider> amountSlider_;
    std::shared_ptr<ui::Label> originalImageLabel_;
    std::shared_ptr<ui::Button> showOriginalButton_;
};
