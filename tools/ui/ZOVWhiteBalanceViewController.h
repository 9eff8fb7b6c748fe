// ZOVWhiteBalanceViewController: the white balance panel: temperature and tint sliders (absolute
// kelvin and tint for RAW photos, relative shifts otherwise), seven presets in absolute mode, and an
// eyedropper loupe that sets the white balance neutralising the colour under it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/ScrollView.h"
#include "tools/ui/ZOVAdjustmentPanelViewController.h"

namespace base {
class UserDefaults;
}
namespace ui {
class Button;
class ImageView;
class Label;
class PanGestureRecognizer;
}  // namespace ui
class ZOVSlider;

class ZOVWhiteBalanceViewController : public ZOVAdjustmentPanelViewController {
public:
    static constexpr const char* kCustomPresetKey = "Edit.WhiteBalanceCustom";
    static constexpr int kPresetCount = 7;
    static constexpr int kCustomPresetIndex = 6;
    static constexpr double kPanelHeight = 132;
    // The preset buttons' margin either side of a name (the names keep their size: the row scrolls).
    static constexpr double kPresetMargin = 4;
    // The narrowest a slider stands beside its caption; narrower, the caption goes over it.
    static constexpr double kMinimumSliderWidth = 96;
    static constexpr double kLoupeSize = 150;

    // Reads the custom preset from `defaults` (the standard ones when none).
    explicit ZOVWhiteBalanceViewController(base::UserDefaults* defaults = nullptr);

    // Value maps between the sliders (-1..1) and the absolute parameters.
    static double absoluteTemperatureFromSliderValue(double value);
    static double absoluteTemperatureToSliderValue(double temperature);
    static double absoluteTintFromSliderValue(double value) { return 150 * value; }
    static double absoluteTintToSliderValue(double tint) { return tint / 150; }
    // A stored custom preset [temperature, tint]; none (with a log line) when it is not two numbers of the
    // parameters' ranges.
    static std::optional<std::array<double, 2>> validCustomPreset(const base::Value& stored);
    // "5,200 K" in the current locale.
    static std::string temperatureLabelText(double kelvin);

    bool absoluteMode() const { return absoluteMode_; }
    // Set by the editor before the panel shows, and again while it shows when the photo it edits turns
    // out to be of the other kind (a RAW whose loading ends): the presets, the sliders' parameters,
    // defaults and label follow.
    void setAbsoluteMode(bool absolute);
    // [temperature, tint] of each preset, in button order; the names in the same order.
    const std::vector<std::array<double, 2>>& whiteBalancePresets() const { return whiteBalancePresets_; }
    static std::vector<std::string> presetNames();
    bool customPresetIsSet() const { return whiteBalancePresets_[kCustomPresetIndex][0] > 0; }

    const std::shared_ptr<ZOVSlider>& temperatureSlider() { return (loadViewIfNeeded(), temperatureSlider_); }
    const std::shared_ptr<ZOVSlider>& tintSlider() { return (loadViewIfNeeded(), tintSlider_); }
    const std::shared_ptr<ui::Label>& temperatureLabel() { return (loadViewIfNeeded(), temperatureLabel_); }
    const std::shared_ptr<ui::Label>& tintLabel() { return (loadViewIfNeeded(), tintLabel_); }
    // The preset row: buttons as wide as their names need (shrunk a little where the row is short), and
    // scrolled sideways where even that does not fit.
    const std::shared_ptr<ui::ScrollView>& presetsView() { return (loadViewIfNeeded(), presetsView_); }
    const std::vector<std::shared_ptr<ui::Button>>& presetButtons() { return (loadViewIfNeeded(), presetButtons_); }
    const std::shared_ptr<ui::Button>& eyeDropperButton() { return (loadViewIfNeeded(), eyeDropperButton_); }
    std::shared_ptr<ui::ImageView> loupeView() const { return loupeView_.lock(); }
    base::Point loupePosition() const { return loupePosition_; }

    // Sliders.
    void sliderStart(ZOVSlider& slider);
    void sliderStop(ZOVSlider& slider);
    void sliderValueChanged(ZOVSlider& slider);
    void sliderReset(ZOVSlider& slider);
    void temperatureSliderLessAction() { stepSliderAtIndex(0, -1); }
    void temperatureSliderMoreAction() { stepSliderAtIndex(0, +1); }
    void tintSliderLessAction() { stepSliderAtIndex(1, -1); }
    void tintSliderMoreAction() { stepSliderAtIndex(1, +1); }

    // Presets.
    void applyPreset(const std::array<double, 2>& preset);
    void presetAction(ui::Button& sender);
    void asShotPresetAction(ui::Button& sender);
    void customPresetAction(ui::Button& sender);
    void createCustomPreset();
    void updatePresetButtons();

    // Eyedropper and loupe.
    void eyeDropperAction();
    void showLoupeView();
    void hideLoupeView();
    void loupeViewPanGesture(ui::PanGestureRecognizer& recognizer);
    // Moves the loupe's centre (in its superview) as a drag would, clamped to the image.
    void moveLoupeTo(base::Point candidate);
    void updateLoupeColor();
    void setWhiteBalanceFromLoupeAnimated(bool animated);
    void setSlidersFromWhiteBalanceConfigAnimated(bool animated);
    static ui::Image loupeImageWithColor(const ui::Color& color);

    void filterConfigurationDidChange() override;
    std::vector<ui::KeyCommand> keyCommands() const override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    ParameterConfigurationPtr whiteBalance();
    ParameterConfigurationPtr subparameterForSlider(int tag);
    void setSliderDefaultsFromWhiteBalanceConfig();
    void stepSliderAtIndex(int index, int direction);
    void selectOnly(ui::Button& sender);
    // The sample point in the unfiltered image and its radius in input pixels.
    bool samplePoint(base::Point& point, double& radius) const;
    base::Rect loupeArea() const;

    bool absoluteMode_ = false;
    std::vector<std::array<double, 2>> whiteBalancePresets_;
    std::shared_ptr<ui::Label> temperatureLabel_, tintLabel_;
    std::shared_ptr<ZOVSlider> temperatureSlider_, tintSlider_;
    std::shared_ptr<ui::ScrollView> presetsView_;
    std::shared_ptr<ui::Button> eyeDropperButton_;
    std::vector<std::shared_ptr<ui::Button>> presetButtons_;
    std::weak_ptr<ui::ImageView> loupeView_;
    base::Point loupePosition_;
    base::Point loupePositionAtPanStart_;
    base::UserDefaults* defaults_;
};
