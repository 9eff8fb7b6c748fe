// VignetteViewController: the vignette tool: an amount slider, the vignette overlay that moves its centre and
// sizes it, and a press-and-hold control that shows the photo without the vignette.
#pragma once

#include <memory>

#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Queue.h"
#include "platform/ui/Label.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/FilterOverlayPanel.h"

// loadView creates the three controls, and viewDidLoad and most actions use them unchecked, so the
// view must be loaded before an action is called.
class VignetteViewController : public FilterOverlayPanel {
public:
    static constexpr double kKeyStep = 0.1;
    // Seconds the original stays up, counted from the press, so that a quick tap is still visible.
    static constexpr double kShowOriginalMinimum = 0.3;

    VignetteViewController();
    ~VignetteViewController() override;

    FilterConfigurationPtr vignetteFilterConfiguration() { return filterConfiguration(); }

    const std::shared_ptr<ZOVSlider>& amountSlider() const { return amountSlider_; }
    const std::shared_ptr<ui::Label>& originalImageLabel() const { return originalImageLabel_; }
    const std::shared_ptr<ui::Button>& showOriginalButton() const { return showOriginalButton_; }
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
    void activateOverlayViewAnimated(bool animated) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

protected:
    void overlayDidSetValue(const std::string& parameter, const ParameterValue& value) override;

private:
    bool viewWillAppearOnce_ = false;
    // Set at the end of the first viewDidAppear; until then the delayed first write of "Amount" is
    // still to be scheduled.
    bool viewHasAppeared_ = false;
    // Changes as soon as showOriginal is called, before its fade has ended.
    bool showOriginalActive_ = false;
    double showOriginalDownTime_ = 0;
    // What showOriginal(false) puts back; null if there was no filter manager at the first
    // viewWillAppear.
    std::shared_ptr<FilterConfigurationSet> keptDocument_;
    // Runs the delayed end of a press; each release cancels the previous one, so at most one is
    // pending.
    base::AfterHandle showOriginalTimer_;
    std::shared_ptr<ZOVSlider> amountSlider_;
    std::shared_ptr<ui::Label> originalImageLabel_;
    std::shared_ptr<ui::Button> showOriginalButton_;
};
