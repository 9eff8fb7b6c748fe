// ZOVSplitToningViewController: the split-toning panel: highlight and shadow tone swatches, each
// opening a hue/saturation picker strip above the panel, and a balance slider.
#pragma once

#include <memory>

#include "tools/ui/ZOVAdjustmentPanelViewController.h"
#include "tools/ui/ZOVHueSatPickerViewController.h"

namespace ui {
class Label;
}
class ZOVColorSwatchView;
class ZOVSlider;

class ZOVSplitToningViewController : public ZOVAdjustmentPanelViewController, public ZOVHueSatPickerDelegate {
public:
    static constexpr double kPanelHeight = 96;
    static constexpr double kShadowsLuminance = 0.25;
    static constexpr double kHighlightsLuminance = 0.5;
    static constexpr double kPickerFadeDuration = 0.3;

    const std::shared_ptr<ZOVColorSwatchView>& shadowsSwatchView() { return (loadViewIfNeeded(), shadowsSwatchView_); }
    const std::shared_ptr<ZOVColorSwatchView>& highlightsSwatchView() {
        return (loadViewIfNeeded(), highlightsSwatchView_);
    }
    const std::shared_ptr<ZOVSlider>& balanceSlider() { return (loadViewIfNeeded(), balanceSlider_); }
    const std::shared_ptr<ZOVHueSatPickerViewController>& pickerVC() const { return pickerVC_; }
    bool adjustingShadows() const { return adjustingShadows_; }
    bool adjustingHighlights() const { return adjustingHighlights_; }

    // A tap on a swatch: opens the picker on its tone, switches the open picker to it, or closes the
    // picker when it already edits that tone.
    void tapGesture(const std::shared_ptr<ZOVColorSwatchView>& swatch);
    void closePicker();
    void updatePickerView();

    void sliderStart(ZOVSlider& slider);
    void sliderStop(ZOVSlider& slider);
    void sliderValueChanged(ZOVSlider& slider);
    void sliderReset(ZOVSlider& slider);

    void hueSatPickerValueChanged(ZOVHueSatPickerViewController& picker) override;
    void hueSatPickerViewShouldClose(ZOVHueSatPickerViewController& picker) override;

    void filterConfigurationDidChange() override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willMoveToParentViewController(ui::ViewController* parent) override;

private:
    ParameterConfigurationPtr splitToning() { return parameterAtPath("Tune.SplitToning"); }
    double subvalue(const char* name);

    std::shared_ptr<ZOVHueSatPickerViewController> pickerVC_;
    bool adjustingShadows_ = false, adjustingHighlights_ = false;
    std::shared_ptr<ZOVColorSwatchView> shadowsSwatchView_, highlightsSwatchView_;
    std::shared_ptr<ZOVSlider> balanceSlider_;
    std::shared_ptr<ui::Label> highlightsLabel_, shadowsLabel_, balanceLabel_;
};
