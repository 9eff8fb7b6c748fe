// The focus tool's area overlays on the "Focus" filter (a circle, a turnable ellipse and a turnable band),
// and the mirrored linear gradient overlay, which is the band on the "Mask" filter's "Gradient" group.
#pragma once

#include "tools/ui/overlays/FIGestureOverlayView.h"

// What the focus-area overlays share: the feather offset of their outer outline and their answers to the
// focus tool's notifications (a change made elsewhere brings the overlay up; a slider's release dims it).
class FIOverlayViewFocusArea : public FIGestureOverlayView {
public:
    explicit FIOverlayViewFocusArea(const base::Rect& frame);

    void didChangeFilter(const std::string& filter, const std::string& parameter,
                         const ParameterValue& value) override;
    void didSelectFilter(const std::string& filter, const std::string& parameter) override;
    void didEndModalChangeOfFilter(const std::string& filter, const std::string& parameter) override;

    // The outer outline's offset: 0.7 × feathering + 0.1.
    static float featherOffset(float feathering);

protected:
    std::string filterName() const override { return "Focus"; }
    // A focus area's angle stays within the document's range (half turns give the same area).
    double storedAngle(double angle) const override { return overlayrules::normalizedFocusAngle(angle); }
    virtual void checkActivatedOrChangedFilter(const std::string& filter, const std::string& parameter);
    // Whether a change of this parameter brings the overlay to full alpha.
    virtual bool activatesOnParameter(const std::string& parameter) const;
};

// The circular focus area: "Position", "Radius", "Feathering".
class FIOverlayViewDepthOfField : public FIOverlayViewFocusArea {
public:
    explicit FIOverlayViewDepthOfField(const base::Rect& frame);

protected:
    std::optional<std::string> parameterForRole(Role role) const override;
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;
};

// The elliptical focus area: "Position", "RadiusX", "RadiusY", "Feathering", "Angle".
class FIOverlayViewEllipticalFocus : public FIOverlayViewFocusArea {
public:
    explicit FIOverlayViewEllipticalFocus(const base::Rect& frame);

protected:
    std::optional<std::string> parameterForRole(Role role) const override;
    PinchRule pinchRule() const override { return PinchRule::TwoHalfAxes; }
    bool activatesOnParameter(const std::string& parameter) const override;
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;
};

// The linear (tilt-shift) focus band: "Position", "Radius", "Feathering", "Angle".
class FIOverlayViewTiltShift : public FIOverlayViewFocusArea {
public:
    explicit FIOverlayViewTiltShift(const base::Rect& frame);

protected:
    std::optional<std::string> parameterForRole(Role role) const override;
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;
};

// The mirrored linear gradient: the band on "Gradient.Position", "Gradient.Radius", "Gradient.Feathering"
// and "Gradient.Angle" of "Mask".
class FIOverlayViewLinearGradientMirrored : public FIOverlayViewTiltShift {
public:
    explicit FIOverlayViewLinearGradientMirrored(const base::Rect& frame);

    void didEndModalChangeOfFilter(const std::string& /*filter*/, const std::string& /*parameter*/) override {}

protected:
    std::string filterName() const override { return "Mask"; }
    std::optional<std::string> parameterForRole(Role role) const override;
    double storedAngle(double angle) const override { return angle; }
    void checkActivatedOrChangedFilter(const std::string& filter, const std::string& parameter) override;
};
