// ui::Slider: picks a value between a minimum and a maximum by dragging a thumb along a track;
// tint colours or images for the track parts and the thumb.
#pragma once

#include <map>
#include <optional>

#include "platform/ui/Control.h"

namespace ui {

// Process-wide defaults for sliders made afterwards (the theme sets the active track tint).
struct SliderAppearance {
    std::optional<Color> minimumTrackTintColor;
    std::optional<Color> maximumTrackTintColor;
    std::optional<Color> thumbTintColor;
};

class Slider : public Control {
public:
    static SliderAppearance& appearance();
    Slider();
    explicit Slider(const base::Rect& frame);

    double value() const { return value_; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double minimum);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double maximum);
    // Continuous sliders send value-changed while dragging, others when the drag ends.
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    std::optional<Color> minimumTrackTintColor() const { return minimumTrackTint_; }
    void setMinimumTrackTintColor(std::optional<Color> color);
    std::optional<Color> maximumTrackTintColor() const { return maximumTrackTint_; }
    void setMaximumTrackTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);
    void setThumbImage(const Image& image, unsigned state = ControlState::Normal);
    Image thumbImageForState(unsigned state) const;
    void setMinimumTrackImage(const Image& image, unsigned state = ControlState::Normal);
    void setMaximumTrackImage(const Image& image, unsigned state = ControlState::Normal);
    const Image& minimumValueImage() const { return minimumValueImage_; }
    void setMinimumValueImage(const Image& image);
    const Image& maximumValueImage() const { return maximumValueImage_; }
    void setMaximumValueImage(const Image& image);

    virtual base::Rect trackRectForBounds(const base::Rect& bounds) const;
    virtual base::Rect thumbRectForBounds(const base::Rect& bounds, const base::Rect& track,
                                          double value) const;

    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    // The press under way moves the value no more (a double tap that set the value anew).
    void cancelTrackingWithEvent(const Event* event) override;
    base::Size sizeThatFits(base::Size size) const override {
        return {size.width > 0 ? size.width : 118, 31};
    }
    void draw(GraphicsContext& context, const base::Rect& rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    base::Size thumbSize() const;
    void trackTo(base::Point location);
    double value_ = 0, minimum_ = 0, maximum_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    bool trackingCancelled_ = false;
    double grabOffset_ = 0;
    std::optional<Color> minimumTrackTint_, maximumTrackTint_, thumbTint_;
    std::map<unsigned, Image> thumbImages_, minimumTrackImages_, maximumTrackImages_;
    Image minimumValueImage_, maximumValueImage_;
};

}  // namespace ui
