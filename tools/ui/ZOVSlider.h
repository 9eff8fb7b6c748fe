// ZOVSlider: the system's value control: a thin track whose active stretch runs from the default value
// to the thumb (or shows a selected range), a round shadowed thumb with a 44-point grab area, optional
// end images that jump to the ends, detents the value snaps to, a value popover while dragging and a
// small caption under the track.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

// The bubble above the thumb: a text label with an arrow under it, whose horizontal position is a
// fraction of the bubble's width.
class ZOVSliderValuePopover : public ui::View {
public:
    explicit ZOVSliderValuePopover(const base::Rect& frame);
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    double arrowPosition() const { return arrowPosition_; }
    void setArrowPosition(double fraction);
    void layoutSubviews() override;
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

    static constexpr double kArrowHeight = 5;

private:
    std::shared_ptr<ui::Label> label_;
    double arrowPosition_ = 0.5;
};

class ZOVSlider : public ui::Control {
public:
    static constexpr double kThumbViewSide = 44;
    static constexpr double kDefaultAnimationDuration = 0.3;
    static constexpr double kRangeAnimationDuration = 0.25;
    static constexpr double kPopoverFadeDuration = 0.25;

    explicit ZOVSlider(const base::Rect& frame = {});
    static std::shared_ptr<ZOVSlider> create(const base::Rect& frame = {});

    // Value and range (none of these sends a control event).
    float value() const { return value_; }
    void setValue(float value);
    void setValue(float value, bool animated);
    void setValueAnimationDuration(float value, double duration);
    float minimumValue() const { return minimumValue_; }
    void setMinimumValue(float minimum);
    float maximumValue() const { return maximumValue_; }
    void setMaximumValue(float maximum);
    float defaultValue() const { return defaultValue_; }
    void setDefaultValue(float defaultValue);
    void setValue(float value, float minimum, float maximum, float defaultValue, bool animated);
    void resetToDefaultValueAnimated(bool animated);
    // The thumb centre's x for a value and back; a range without width maps every value to the track's
    // start and every x to the minimum.
    double xForValue(double value) const;
    double valueForX(double x) const;

    // Appearance and content.
    const ui::Color& inactiveTrackTintColor() const { return inactiveTrackTintColor_; }
    void setInactiveTrackTintColor(const ui::Color& color);
    const ui::Color& activeTrackTintColor() const { return activeTrackTintColor_; }
    void setActiveTrackTintColor(const ui::Color& color);
    const ui::Color& thumbTintColor() const { return thumbTintColor_; }
    void setThumbTintColor(const ui::Color& color);
    double thumbSize() const { return thumbSize_; }
    void setThumbSize(double size);
    double trackSize() const { return trackSize_; }
    void setTrackSize(double size);
    double minMaxImageSize() const { return minMaxImageSize_; }
    void setMinMaxImageSize(double size) {
        minMaxImageSize_ = size;
        setNeedsLayout();
    }
    ui::Image minimumValueImage() const;
    void setMinimumValueImage(const ui::Image& image);
    ui::Image maximumValueImage() const;
    void setMaximumValueImage(const ui::Image& image);
    const base::AffineTransform& minMaxValueImageTransform() const { return minMaxValueImageTransform_; }
    void setMinMaxValueImageTransform(const base::AffineTransform& transform);
    const std::optional<std::vector<double>>& detents() const { return detents_; }
    void setDetents(std::optional<std::vector<double>> detents);
    double snapDistance() const { return snapDistance_; }
    void setSnapDistance(double distance) { snapDistance_ = distance; }
    float selectedRangeMin() const { return selectedRangeMin_; }
    float selectedRangeMax() const { return selectedRangeMax_; }
    void setSelectedRange(float from, float to, bool animated);
    void clearSelectedRange();
    bool popoverEnabled() const { return popoverEnabled_; }
    void setPopoverEnabled(bool enabled);
    void showPopover() { showPopoverAnimated(false); }
    void hidePopover() { hidePopoverAnimated(false); }
    void showPopoverAnimated(bool animated);
    void hidePopoverAnimated(bool animated);
    const std::optional<std::string>& valueLabel() const { return valueLabel_; }
    void setValueLabel(std::optional<std::string> label);
    using ValueLabelFormatter = std::function<std::string(double)>;
    const ValueLabelFormatter& valueLabelFormatter() const { return valueLabelFormatter_; }
    void setValueLabelFormatter(ValueLabelFormatter formatter) {
        valueLabelFormatter_ = std::move(formatter);
    }
    base::Size preferredPopoverSize() const { return preferredPopoverSize_; }
    void setPreferredPopoverSize(base::Size size) { preferredPopoverSize_ = size; }
    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text);

    // The text the popover shows for the current value.
    std::string popoverText() const;
    bool thumbIsTracking() const { return thumbIsTracking_; }
    double touchDownDistanceFromCenter() const { return touchDownDistanceFromCenter_; }

    // Views (for the screens that lay them out and the tests).
    const std::shared_ptr<ui::ImageView>& inactiveTrack() const { return inactiveTrack_; }
    const std::shared_ptr<ui::ImageView>& activeTrack() const { return activeTrack_; }
    const std::shared_ptr<ui::ImageView>& thumb() const { return thumb_; }
    const std::shared_ptr<ui::ImageView>& minimumImageView() const { return minimumImageView_; }
    const std::shared_ptr<ui::ImageView>& maximumImageView() const { return maximumImageView_; }
    const std::shared_ptr<ui::ImageView>& detentsImageView() const { return detentsImageView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ZOVSliderValuePopover>& popover() const { return popover_; }
    // The number of layout passes run (the tests check that an unchanged value costs none).
    int layoutPassCount() const { return layoutPassCount_; }

    base::Size intrinsicContentSize() const override { return {72, 36}; }
    void layoutSubviews() override;
    void didMoveToSuperview() override;
    bool beginTrackingWithTouch(const ui::Touch& touch, const ui::Event& event) override;
    bool continueTrackingWithTouch(const ui::Touch& touch, const ui::Event& event) override;
    void endTrackingWithTouch(const ui::Touch* touch, const ui::Event* event) override;
    void cancelTrackingWithEvent(const ui::Event* event) override;

    // The rendered images.
    static ui::Image thumbImage(double thumbSize, const ui::Color& tint);
    static ui::Image trackImage(double trackSize, const ui::Color& color);

private:
    void commonInit();
    void attachTrackViews();
    void setEndImage(std::shared_ptr<ui::ImageView>& imageView, const ui::Image& image);
    double insetLeft() const;
    double insetRight() const;
    double anchorX(double value) const;
    void ensurePopover();
    void updatePopoverFrame();
    void updatePopoverText();
    base::Size popoverSize() const;
    void updateDetentsImage(double left, double right);

    bool thumbIsTracking_ = false;
    double touchDownDistanceFromCenter_ = 0;
    base::Size preferredPopoverSize_{40, 32};
    float selectedRangeMin_ = 0, selectedRangeMax_ = 0;
    double minMaxImageSize_ = 24;
    bool popoverEnabled_ = true;
    float value_ = 0;
    float minimumValue_ = 0, maximumValue_ = 1;
    float defaultValue_ = 0;
    ui::Color inactiveTrackTintColor_ = ui::Color::gray();
    ui::Color activeTrackTintColor_ = ui::Color::systemBlue();
    ui::Color thumbTintColor_ = ui::Color::white();
    double thumbSize_ = 29;
    double trackSize_ = 3;
    std::optional<std::string> valueLabel_;
    ValueLabelFormatter valueLabelFormatter_;
    std::optional<std::vector<double>> detents_;
    double snapDistance_ = 10;
    std::optional<std::string> labelText_;
    base::AffineTransform minMaxValueImageTransform_;

    std::shared_ptr<ui::ImageView> inactiveTrack_, activeTrack_, thumb_;
    std::shared_ptr<ui::ImageView> minimumImageView_, maximumImageView_, detentsImageView_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ZOVSliderValuePopover> popover_;
    int layoutPassCount_ = 0;
};

// The round thumb image of a platform slider.
namespace SliderCustomThumb {
void setCustomThumbWithSize(ui::Slider& slider, double size, const ui::Color& backgroundColor,
                            const ui::Color& borderColor);
}
