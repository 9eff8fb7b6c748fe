// ZOVDialSlider: a large disc with tick dots along its rim, mostly cut off above the control's bottom
// edge; a sideways drag turns it and changes a value between a minimum and a maximum.
#pragma once

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace ui {
class ImageView;
class PanGestureRecognizer;
}  // namespace ui

class ZOVDialSlider : public ui::Control {
public:
    // Points of drag for the whole range (a drag to the left raises the value).
    static constexpr double kPointsPerRange = 1000;

    static std::shared_ptr<ZOVDialSlider> create(const base::Rect& frame = {});
    explicit ZOVDialSlider(const base::Rect& frame = {});

    float minimumValue() const { return minimumValue_; }
    void setMinimumValue(float value) { minimumValue_ = value; }
    float maximumValue() const { return maximumValue_; }
    void setMaximumValue(float value) { maximumValue_ = value; }
    float defaultValue() const { return defaultValue_; }
    void setDefaultValue(float value) { defaultValue_ = value; }
    float value() const { return value_; }
    void setValue(float value) { value_ = value; }
    double dialDiameter() const { return dialDiameter_; }
    const std::shared_ptr<ui::ImageView>& dialImageLayer() const { return dialImageLayer_; }
    // How many times the disc image was drawn (it is redrawn only when the bounds change).
    int discRedrawCount() const { return discRedraws_; }

    // Tick positions on each half of the rim for a disc of `diameter`.
    static int tickCountForDiameter(double diameter);
    static ui::Image discImage(double diameter, const ui::Color& tint);
    // The disc's turn, in radians, for the present value.
    double discRotation() const;

    void layoutSubviews() override;
    void panGesture(ui::PanGestureRecognizer& recognizer);

private:
    void commonInit();
    float minimumValue_ = 0, maximumValue_ = 1, defaultValue_ = 0, value_ = 0;
    std::shared_ptr<ui::ImageView> dialImageLayer_;
    double dialDiameter_ = 0;
    float gestureStartValue_ = 0;
    base::Rect lastSetBounds_;
    int discRedraws_ = 0;
};
