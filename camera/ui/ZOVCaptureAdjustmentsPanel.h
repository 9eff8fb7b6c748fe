// ZOVCaptureAdjustmentsPanel: the camera's live adjustments strip (76 points above the bottom bar): a
// row of eight mode buttons and one slider at a time for the chosen adjustment. A slider change is
// applied at once to the live filters (ZOVCaptureAdjustments), confirmed with a message, and marks its
// mode button (and the button that opens the panel) with the indicator while it differs from its
// default. A double tap on a slider puts it back to its default.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/core/ZOVCaptureAdjustments.h"
#include "camera/ui/ZOVIndicatorButton.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"

class ZOVSlider;

// What the panel asks of the camera screen that hosts it.
class ZOVCaptureAdjustmentsPanelHost {
public:
    virtual ~ZOVCaptureAdjustmentsPanelHost() = default;
    virtual void showHUDMessage(const std::string& /*text*/, bool /*atTop*/) {}
    virtual void cameraAnalyticsEvent(const std::string& /*label*/) {}
    // A filtering parameter changed (the still-output type and the flash button follow).
    virtual void imageFilteringParametersDidChange() {}
    virtual void updateFlashModeButton() {}
};

class ZOVCaptureAdjustmentsPanel : public std::enable_shared_from_this<ZOVCaptureAdjustmentsPanel> {
public:
    static constexpr double kPanelHeight = 76;
    static constexpr double kSliderHeight = 44;
    static constexpr double kModeButtonHeight = 32;
    static constexpr double kAnimationDuration = 0.3;

    // `target` receives the applied values; neither it nor the host is owned.
    static std::shared_ptr<ZOVCaptureAdjustmentsPanel> create(
        std::weak_ptr<ZOVCaptureAdjustmentsTarget> target,
        std::weak_ptr<ZOVCaptureAdjustmentsPanelHost> host);

    // Joins `container` full width, directly above `bottomPanelMinY`; starts hidden.
    void installInView(const std::shared_ptr<ui::View>& container, double bottomPanelMinY);

    const std::shared_ptr<ui::View>& adjustmentsPanelView() const { return panelView_; }
    const std::shared_ptr<ui::VisualEffectView>& adjustmentsPanelVisualEffectView() const {
        return effectView_;
    }
    const std::shared_ptr<ui::View>& adjustmentsSliderContainerView() const { return sliderContainer_; }
    const std::vector<std::shared_ptr<ZOVSlider>>& adjustmentSliders() const { return sliders_; }
    const std::vector<std::shared_ptr<ZOVIndicatorButton>>& adjustmentsButtons() const { return buttons_; }
    // The button that opens the panel (the screen places it in its bottom bar).
    const std::shared_ptr<ZOVIndicatorButton>& showAdjustmentsButton() const { return showButton_; }

    std::shared_ptr<ZOVSlider> adjustmentSliderForMode(std::uint64_t mode) const;
    std::optional<std::uint64_t> adjustmentMode() const { return mode_; }
    // Ignored at or beyond the number of mode buttons and for the current mode.
    void setAdjustmentMode(std::uint64_t mode);
    void updateAdjustmentSlidersVisibility();
    // The vertical offset of each slider from the visible strip (-h above, +h below, 0 shown).
    std::vector<double> sliderOffsets() const { return offsets_; }

    bool adjustmentsPanelVisible() const { return visible_; }
    void setAdjustmentsPanelVisible(bool visible);
    void showAdjustmentsAction() { setAdjustmentsPanelVisible(!visible_); }

    void adjustmentModeChangedAction(const ui::Control& sender);
    void adjustmentSliderValueChanged(ZOVSlider& slider);
    void adjustmentSliderValueReset(ZOVSlider& slider);
    // The Selfie function's skin-tune default (0.4) or the plain one (0).
    void setSkinTuneDefault(float value);
    // Moves a slider without an event (restored settings, the intensity setters).
    void setAdjustmentSliderValue(std::uint64_t mode, float value, bool animated);
    // Tells the screen the filtering changed, and marks the mode buttons whose slider is off its
    // default (after the main queue's current work).
    void imageFilteringParametersDidChange();
    void updateIndicators();
    void updateIndicatorsSoon();

private:
    ZOVCaptureAdjustmentsPanel(std::weak_ptr<ZOVCaptureAdjustmentsTarget> target,
                               std::weak_ptr<ZOVCaptureAdjustmentsPanelHost> host);
    void configureAdjustmentsPanel();
    std::shared_ptr<ZOVSlider> createParameterSlider(std::uint64_t tag, double minValue, double maxValue,
                                                     double defaultValue);
    void layoutPanel();

    std::weak_ptr<ZOVCaptureAdjustmentsTarget> target_;
    std::weak_ptr<ZOVCaptureAdjustmentsPanelHost> host_;
    std::shared_ptr<ui::View> panelView_, sliderContainer_, buttonRow_;
    std::shared_ptr<ui::VisualEffectView> effectView_;
    std::vector<std::shared_ptr<ZOVSlider>> sliders_;
    std::vector<std::shared_ptr<ZOVIndicatorButton>> buttons_;
    std::shared_ptr<ZOVIndicatorButton> showButton_;
    std::vector<double> offsets_;
    std::optional<std::uint64_t> mode_;
    bool visible_ = false;
};
