/*
 * Supplies three gradient shapes to the shared gesture overlay: a band, an ellipse and a circle.
 * Each constructor picks the gestures, parameterForRole ties the base class's roles to "Gradient."
 * parameters, and guidePath draws the outline from the current values. The outlines are built
 * around the origin, in lengths scaled by unit, and then moved to the position, so parts appended
 * after the transform would land in the wrong place.
 */
#include "tools/ui/overlays/FIOverlayViewGradients.h"

#include <cmath>
#include <numbers>

namespace {

// The flags say which roles a shape has; Position is common to all three. A role without a
// parameter gives nullopt: the circle, for example, passes angle as false and so has no
// "Gradient.Angle". Shapes set either size or halfAxes, so one radius and two half axes are not
// mixed.
std::optional<std::string> gradientParameter(FIGestureOverlayView::Role role, bool size, bool halfAxes,
                                             bool feathering, bool angle) {
    using Role = FIGestureOverlayView::Role;
    switch (role) {
        case Role::Position: return "Gradient.Position";
        case Role::Size: return size ? std::optional<std::string>("Gradient.Radius") : std::nullopt;
        case Role::SizeX: return halfAxes ? std::optional<std::string>("Gradient.RadiusX") : std::nullopt;
        case Role::SizeY: return halfAxes ? std::optional<std::string>("Gradient.RadiusY") : std::nullopt;
        case Role::Feathering: return feathering ? std::optional<std::string>("Gradient.Feathering") : std::nullopt;
        case Role::Angle: return angle ? std::optional<std::string>("Gradient.Angle") : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Feathering 0 gives 0.2, 0.5 gives 0.6 and 1 gives 1.0. The constant part keeps the outer outline
// visibly apart from the inner one even without feathering.
float gradientFeatherOffset(float feathering) {
    return 0.2f + 0.8f * feathering;
}

// Centred on the origin, so it must be appended before the path is placed.
ui::BezierPath rotationCentreMark() {
    return ui::BezierPath::ovalInRect({-5, -5, 10, 10});
}

// Linear -------------------------------------------------------------------------------------------------

FIOverlayViewLinearGradient::FIOverlayViewLinearGradient(const base::Rect& frame) : FIGestureOverlayView(frame) {
    // The band has no feathering parameter, and the three-finger pan is off for it.
    setScheme({.pan = true, .pan3 = false, .pinch = true, .rotation = true, .simultaneousWithPan3 = true,
               .duration = 0.5});
}

std::optional<std::string> FIOverlayViewLinearGradient::parameterForRole(Role role) const {
    return gradientParameter(role, true, false, false, true);
}

ui::BezierPath FIOverlayViewLinearGradient::guidePath(const base::Rect& display, float unit) const {
    const base::Point centre = overlayrules::pointFromNormalized(pointForRole(Role::Position, {0.5, 0.5}), display);
    // With unit 200 and radius 0.5 the lines lie 100 above and below the centre and run from -800
    // to 800. Their length depends on unit alone, not on the radius.
    const double offset = double(unit) * floatForRole(Role::Size, 0.5f);
    const double reach = 4 * double(unit);
    ui::BezierPath path;
    path.moveTo({-reach, offset});
    path.lineTo({reach, offset});
    path.moveTo({-reach, -offset});
    path.lineTo({reach, -offset});
    // The mark shows the turning point only while two fingers rotate the band.
    if (rotationInProgressWithTwoTouches()) path.append(rotationCentreMark());
    path.applyTransform(overlayPlacement(centre, floatForRole(Role::Angle, 0)));
    return path;
}

// Elliptical ---------------------------------------------------------------------------------------------

FIOverlayViewEllipticalGradient::FIOverlayViewEllipticalGradient(const base::Rect& frame)
    : FIGestureOverlayView(frame) {
    setScheme({.pan = true, .pan3 = true, .pinch = true, .rotation = true, .simultaneousWithPan3 = false,
               .duration = 0.5});
}

std::optional<std::string> FIOverlayViewEllipticalGradient::parameterForRole(Role role) const {
    return gradientParameter(role, false, true, true, true);
}

ui::BezierPath FIOverlayViewEllipticalGradient::guidePath(const base::Rect& display, float unit) const {
    const base::Point centre = overlayrules::pointFromNormalized(pointForRole(Role::Position, {0.5, 0.5}), display);
    const double rx = floatForRole(Role::SizeX, 0.5f), ry = floatForRole(Role::SizeY, 0.5f);
    const double f = gradientFeatherOffset(floatForRole(Role::Feathering, 0.5f));
    ui::BezierPath path = overlayEllipse(unit * rx, unit * ry);
    // The same offset is added to both half axes, so the outer ellipse is not a scaled copy of the
    // inner one. With unit 100, half axes 0.5 and 0.25 and feathering 0.5, the inner ellipse is 50
    // by 25 and the outer 110 by 85.
    path.append(overlayEllipse((rx + f) * unit, (ry + f) * unit));
    path.applyTransform(overlayPlacement(centre, floatForRole(Role::Angle, 0)));
    return path;
}

// Circular -----------------------------------------------------------------------------------------------

FIOverlayViewCircularGradient::FIOverlayViewCircularGradient(const base::Rect& frame) : FIGestureOverlayView(frame) {
    // Turning a circle changes nothing, so rotation is off and parameterForRole offers no angle.
    setScheme({.pan = true, .pan3 = true, .pinch = true, .rotation = false, .simultaneousWithPan3 = false,
               .duration = 0.5});
}

std::optional<std::string> FIOverlayViewCircularGradient::parameterForRole(Role role) const {
    return gradientParameter(role, true, false, true, false);
}

ui::BezierPath FIOverlayViewCircularGradient::guidePath(const base::Rect& display, float unit) const {
    const base::Point centre = overlayrules::pointFromNormalized(pointForRole(Role::Position, {0.5, 0.5}), display);
    const double r = floatForRole(Role::Size, 0.5f);
    const double f = gradientFeatherOffset(floatForRole(Role::Feathering, 0.5f));
    ui::BezierPath path = overlayEllipse(unit * r, unit * r);
    path.append(overlayEllipse((r + f) * unit, (r + f) * unit));
    // A plain translation is enough here, as there is no angle to apply.
    path.applyTransform(base::AffineTransform::translation(centre.x, centre.y));
    return path;
}
