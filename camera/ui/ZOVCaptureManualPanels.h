// ZOVCaptureManualPanels: the camera's three manual-control panels that drop down below its top bar,
// one at a time: exposure (compensation, shutter speed, exposure lock, bracketing), focus (lens
// position, focus lock) and white balance (temperature, automatic white balance, presets), with the
// toggle buttons whose images show each panel's state. Every slider drives its value through
// ZOVCaptureManualControls (and so the capture back end), and the back end's reports move the sliders
// back. The camera screen hosts it: it adds the toggle buttons to its top bar, tells where the bar ends
// and shows the messages and the preset chooser the panels ask for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "camera/core/ZOVCaptureManualControls.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class ZOVSlider;
class ZOVWhiteBalancePresetViewController;

// What the panels ask of the screen that hosts them.
class ZOVCaptureManualPanelsHost {
public:
    virtual ~ZOVCaptureManualPanelsHost() = default;
    // A short confirmation over the preview, near the top or near the bottom.
    virtual void showHUDMessage(const std::string& /*text*/, bool /*atTop*/) {}
    // The button tick, when the interface sounds are on.
    virtual void playButtonSound() {}
    virtual void cameraAnalyticsEvent(const std::string& /*label*/) {}
    // The chooser is set up (selected preset, turn); the host sets its delegate and presents it.
    virtual void presentWhiteBalancePresetChooser(
        const std::shared_ptr<ZOVWhiteBalancePresetViewController>&) {}
    // The exposure compensation went back to 0 (the pre-exposure warning is switched off).
    virtual void exposureCompensationWasReset() {}
    virtual base::AffineTransform rotationTransformForCurrentOrientation() const { return {}; }
};

class ZOVCaptureManualPanels : public ZOVCaptureManualControlsObserver,
                               public std::enable_shared_from_this<ZOVCaptureManualPanels> {
public:
    static constexpr double kPanelHeight = 44;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kToggleImageSide = 44;

    // An adornment of a toggle image: none, an image, or a text.
    using Adornment = std::variant<std::monostate, ui::Image, std::string>;

    // Builds the panels and their controls and observes `controls`.
    static std::shared_ptr<ZOVCaptureManualPanels> create(std::shared_ptr<ZOVCaptureManualControls> controls,
                                                          std::weak_ptr<ZOVCaptureManualPanelsHost> host);

    // Where the panels appear: below `topPanelMaxY` across the width of `container`.
    void setContainer(const std::shared_ptr<ui::View>& container, double topPanelMaxY);
    // The shown panels and their controls take the container's width of now (after a resize).
    void layoutVisiblePanels();

    // Views.
    const std::shared_ptr<ui::View>& exposurePanelView() const { return exposurePanelView_; }
    const std::shared_ptr<ui::View>& focusPanelView() const { return focusPanelView_; }
    const std::shared_ptr<ui::View>& whiteBalancePanelView() const { return whiteBalancePanelView_; }
    const std::shared_ptr<ui::Button>& exposurePanelToggleButton() const { return exposureToggle_; }
    const std::shared_ptr<ui::Button>& focusPanelToggleButton() const { return focusToggle_; }
    const std::shared_ptr<ui::Button>& whiteBalancePanelToggleButton() const { return whiteBalanceToggle_; }
    const std::shared_ptr<ui::Button>& exposureAutoButton() const { return exposureAutoButton_; }
    const std::shared_ptr<ui::Button>& focusAutoButton() const { return focusAutoButton_; }
    const std::shared_ptr<ui::Button>& whiteBalanceAutoButton() const { return whiteBalanceAutoButton_; }
    const std::shared_ptr<ui::Button>& whiteBalancePresetMenuButton() const { return presetMenuButton_; }
    const std::shared_ptr<ui::Button>& hdrButton() const { return hdrButton_; }
    const std::shared_ptr<ZOVSlider>& exposureSlider() const { return exposureSlider_; }
    const std::shared_ptr<ZOVSlider>& shutterSpeedSlider() const { return shutterSpeedSlider_; }
    const std::shared_ptr<ZOVSlider>& focusSlider() const { return focusSlider_; }
    const std::shared_ptr<ZOVSlider>& whiteBalanceSlider() const { return whiteBalanceSlider_; }
    const std::shared_ptr<ZOVButtonMenu>& bracketingButtonMenu() const { return bracketingButtonMenu_; }

    // Visibility: a panel is visible exactly while it is in the view hierarchy.
    bool exposurePanelVisible() const;
    bool focusPanelVisible() const;
    bool whiteBalancePanelVisible() const;
    void setExposurePanelVisible(bool visible);
    void setFocusPanelVisible(bool visible);
    void setWhiteBalancePanelVisible(bool visible);

    // The camera changed (or came): which sliders it can drive manually.
    void updateForCurrentDevice();
    // Shutter-speed priority switched: the exposure panel's height and its shutter-speed row follow.
    void shutterSpeedPriorityModeChanged();

    // Toggle images.
    static ui::Image compositeButtonImage(const ui::Image& base, const Adornment& top,
                                          const Adornment& bottom);
    void updateExposurePanelToggleButtonImage();
    void updateFocusPanelToggleButtonImage();
    void updateWhiteBalancePanelToggleButtonImage();
    // The texts of the toggles' lower adornments (empty: none).
    std::string exposureToggleText() const;
    std::string whiteBalanceToggleText() const;

    // The bracketing menu's items (mode texts drawn into 44-point images) and the crop-mode items.
    void configureBracketedCaptureModes();
    static ZOVButtonMenuItems cropModeItems();
    // The crop-mode menu: clear, 40-point buttons, the four crop-mode items.
    static void configureCroppingModes(ZOVButtonMenu& cropModeButton);
    static const char* bracketingHUDText(std::uint64_t mode);

    // Actions.
    void exposureTogglePanelAction();
    void autoExposureButtonAction();
    void exposureSliderValueChanged();
    void exposureSliderReset();
    void shutterSpeedSliderValueChanged();
    void shutterSpeedSliderResetAction();
    void bracketingModeValueChanged();
    void hdrButtonTappedAction();
    void focusTogglePanelAction();
    void focusAutoAction();
    void focusSliderValueChanged();
    void focusSliderReset();
    void whiteBalanceTogglePanelAction();
    void autoWhiteBalanceAction();
    void whiteBalanceSliderValueChangedAction();
    void whiteBalanceSliderResetAction();
    void whiteBalancePresetMenuAction();

    // The controls' changes.
    void manualControlsExposureBiasChanged(double bias) override;
    void manualControlsExposureLockedChanged(bool locked) override;
    void manualControlsBracketingModeChanged(std::uint64_t mode) override;
    void manualControlsFocusModeChanged(std::uint64_t mode) override;
    void manualControlsLensPositionReported(float position) override;
    void manualControlsLensPositionChanged(float position) override;
    void manualControlsWhiteBalancePresetChanged(std::int64_t preset) override;
    void manualControlsWhiteBalanceTemperatureChanged(double kelvin, bool reported, bool animated) override;
    void manualControlsWhiteBalanceTintChanged(double tint) override;
    void manualControlsExposureReported() override;

private:
    ZOVCaptureManualPanels(std::shared_ptr<ZOVCaptureManualControls> controls,
                           std::weak_ptr<ZOVCaptureManualPanelsHost> host);
    void build();
    void configureExposurePanel();
    void configureFocusPanel();
    void configureWhiteBalancePanel();
    std::shared_ptr<ui::View> makePanel(double height);
    std::shared_ptr<ui::Button> makeToggleButton(void (ZOVCaptureManualPanels::*action)());
    std::shared_ptr<ui::Button> makeAutoButton(void (ZOVCaptureManualPanels::*action)(), bool lockImage);
    std::shared_ptr<ZOVSlider> makeSlider(const std::string& caption,
                                          void (ZOVCaptureManualPanels::*changed)(),
                                          void (ZOVCaptureManualPanels::*reset)());
    void setPanelVisible(const std::shared_ptr<ui::View>& panel, const std::shared_ptr<ui::Button>& toggle,
                         bool visible, double height);
    double exposurePanelHeight() const;
    void layoutPanel(const std::shared_ptr<ui::View>& panel, double height);
    void tick();
    void hud(const std::string& text, bool atTop = true);

    std::shared_ptr<ZOVCaptureManualControls> controls_;
    std::weak_ptr<ZOVCaptureManualPanelsHost> host_;
    std::weak_ptr<ui::View> container_;
    double topPanelMaxY_ = 0;

    std::shared_ptr<ui::View> exposurePanelView_, focusPanelView_, whiteBalancePanelView_;
    std::shared_ptr<ui::Button> exposureToggle_, focusToggle_, whiteBalanceToggle_;
    std::shared_ptr<ui::Button> exposureAutoButton_, focusAutoButton_, whiteBalanceAutoButton_;
    std::shared_ptr<ui::Button> presetMenuButton_, hdrButton_;
    std::shared_ptr<ZOVSlider> exposureSlider_, shutterSpeedSlider_, focusSlider_, whiteBalanceSlider_;
    std::shared_ptr<ZOVButtonMenu> bracketingButtonMenu_;
};
