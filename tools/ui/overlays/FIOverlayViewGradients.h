// The gradient mask overlays of the "Mask" filter's "Gradient" group: a linear band, an ellipse and a circle.
#pragma once

#include "tools/ui/overlays/FIGestureOverlayView.h"

// Pan, pinch on "Gradient.Radius", rotation and tap; two lines at ±U·radius through the centre.
class FIOverlayViewLinearGradient : public FIGestureOverlayView {
public:
    explicit FIOverlayViewLinearGradient(const base::Rect& frame);

protected:
    std::string filterName() const override { return "Mask"; }
    std::optional<std::string> parameterForRole(Role role) const override;
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;
};

// Pan, three-finger pan, pinch split between "Gradient.RadiusX" and "Gradient.RadiusY", rotation and tap;
// an inner and a feathered outer ellipse.
class FIOverlayViewEllipticalGradient : public FIGestureOverlayView {
public:
    explicit FIOverlayViewEllipticalGradient(const base::Rect& frame);

protected:
    std::string filterName() const override { return "Mask"; }
    std::optional<std::string> parameterForRole(Role role) const override;
    PinchRule pinchRule() const override { return PinchRule::TwoHalfAxes; }
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;
};

// Pan, three-finger pan, pinch on "Gradient.Radius" and tap; an inner and a feathered outer circle.
class FIOverlayViewCircularGradient : public FIGestureOverlayView {
public:
    explicit FIOverlayViewCircularGradient(const base::Rect& frame);

protected:
    std::string filterName() const override { return "Mask"; }
    std::optional<std::string> parameterForRole(Role role) const override;
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;
};

// The feather offset of the gradient outlines: 0.2 + 0.8 × feathering, in single precision.
float gradientFeatherOffset(float feathering);
// The 5-point mark at the centre of a band that two fingers turn.
ui::BezierPath rotationCentreMark();
