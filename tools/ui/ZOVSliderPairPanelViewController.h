// ZOVSliderPairPanelViewController: a bottom-bar panel of two captioned sliders, each bound to one
// number of the document, with arrow keys for the first and Shift-arrows for the second (the denoise,
// softness and skin-tune panels).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "tools/ui/ZOVAdjustmentPanelViewController.h"

namespace ui {
class Label;
}
class ZOVSlider;

// Moves `slider` by `direction` key steps (animated, clamped to its range, no detents) and sends its
// value-changed event, which stores the value.
void stepSliderByKey(ZOVSlider& slider, int direction);

class ZOVSliderPairPanelViewController : public ZOVAdjustmentPanelViewController {
public:
    static constexpr double kPanelHeight = 96;

    // The parameter paths and sliders, in slider order (slider i carries tag i).
    const std::array<std::string, 2>& parameterMap() const { return parameterMap_; }
    const std::array<std::shared_ptr<ZOVSlider>, 2>& sliderMap() { return (loadViewIfNeeded(), sliderMap_); }
    const std::array<std::shared_ptr<ui::Label>, 2>& labelMap() { return (loadViewIfNeeded(), labelMap_); }

    void sliderStart(ZOVSlider& slider);
    void sliderStop(ZOVSlider& slider);
    void sliderValueChanged(ZOVSlider& slider);
    void sliderReset(ZOVSlider& slider);
    // Moves slider `index` by one key step down (-1) or up (+1) and stores it.
    void stepSliderAtIndex(int index, int direction);
    void filterConfigurationDidChange() override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    ZOVSliderPairPanelViewController(std::array<std::string, 2> parameterMap, std::array<std::string, 2> captions);

private:
    std::array<std::string, 2> parameterMap_;
    std::array<std::string, 2> captions_;
    std::array<std::shared_ptr<ZOVSlider>, 2> sliderMap_;
    std::array<std::shared_ptr<ui::Label>, 2> labelMap_;
};

// The denoise panel: luminance and colour noise reduction.
class ZOVDenoiseViewController : public ZOVSliderPairPanelViewController {
public:
    ZOVDenoiseViewController();
    std::shared_ptr<ZOVSlider> luminanceSlider() { return sliderMap()[0]; }
    std::shared_ptr<ZOVSlider> colorSlider() { return sliderMap()[1]; }
    std::shared_ptr<ui::Label> luminanceLabel() { return labelMap()[0]; }
    std::shared_ptr<ui::Label> colorLabel() { return labelMap()[1]; }
    void luminanceSliderLessAction() { stepSliderAtIndex(0, -1); }
    void luminanceSliderMoreAction() { stepSliderAtIndex(0, +1); }
    void colorSliderLessAction() { stepSliderAtIndex(1, -1); }
    void colorSliderMoreAction() { stepSliderAtIndex(1, +1); }
};

// The softness panel: the Orton glow and soft light of the presence filter.
class ZOVPresenceViewController : public ZOVSliderPairPanelViewController {
public:
    ZOVPresenceViewController();
    std::shared_ptr<ZOVSlider> ortonSlider() { return sliderMap()[0]; }
    std::shared_ptr<ZOVSlider> softLightSlider() { return sliderMap()[1]; }
    std::shared_ptr<ui::Label> ortonLabel() { return labelMap()[0]; }
    std::shared_ptr<ui::Label> softLightLabel() { return labelMap()[1]; }
    void ortonSliderLessAction() { stepSliderAtIndex(0, -1); }
    void ortonSliderMoreAction() { stepSliderAtIndex(0, +1); }
    void softLightSliderLessAction() { stepSliderAtIndex(1, -1); }
    void softLightSliderMoreAction() { stepSliderAtIndex(1, +1); }
};

// The skin-tune panel: skin smoothing and brightening.
class ZOVSkinTuneViewController : public ZOVSliderPairPanelViewController {
public:
    ZOVSkinTuneViewController();
    std::shared_ptr<ZOVSlider> smoothingSlider() { return sliderMap()[0]; }
    std::shared_ptr<ZOVSlider> brighteningSlider() { return sliderMap()[1]; }
    std::shared_ptr<ui::Label> smoothingLabel() { return labelMap()[0]; }
    std::shared_ptr<ui::Label> brighteningLabel() { return labelMap()[1]; }
    void smoothingSliderLessAction() { stepSliderAtIndex(0, -1); }
    void smoothingSliderMoreAction() { stepSliderAtIndex(0, +1); }
    void brighteningSliderLessAction() { stepSliderAtIndex(1, -1); }
    void brighteningSliderMoreAction() { stepSliderAtIndex(1, +1); }
};
