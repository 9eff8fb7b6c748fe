/*
 * Draws circular, elliptical and band-shaped focus guides and fades them in response to edits
 * reported by the owning tool. A selection or change that concerns the overlay raises alpha to the
 * active level, and the end of a modal change lets it return to the resting level. Each subclass
 * maps roles to parameter names, and that mapping serves both the guide's values and the test of
 * which notifications count. The guides share one pattern: an inner outline at the size and an
 * outer one pushed out by featherOffset, built around the origin and then placed. The mirrored
 * gradient reuses the band with prefixed names and its own activation rule.
 */
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"

#include <algorithm>

#include "tools/ui/overlays/FIOverlayViewGradients.h"

namespace {

constexpr double kFocusDuration = 0.5;

}  // namespace

// Shared ------------------------------------------------------------------------------------------------

FIOverlayViewFocusArea::FIOverlayViewFocusArea(const base::Rect& frame) : FIGestureOverlayView(frame) {}

float FIOverlayViewFocusArea::featherOffset(float feathering) {
    // Feathering from 0 to 1 gives 0.1 to 0.8, and 0.5 gives 0.45. The constant part keeps the
    // outer outline apart from the inner one at zero feathering.
    return 0.7f * feathering + 0.1f;
}

void FIOverlayViewFocusArea::didChangeFilter(const std::string& filter, const std::string& parameter,
                                             const ParameterValue& /*value*/) {
    // A change doesn't brighten a hidden overlay, though it still asks for a redraw.
    // didSelectFilter has no such test, so a selection can raise alpha while the hidden flag stays
    // set.
    if (!overlayIsHidden()) checkActivatedOrChangedFilter(filter, parameter);
    setNeedsDisplay();
}

void FIOverlayViewFocusArea::didSelectFilter(const std::string& filter, const std::string& parameter) {
    checkActivatedOrChangedFilter(filter, parameter);
}

void FIOverlayViewFocusArea::didEndModalChangeOfFilter(const std::string& /*filter*/,
                                                       const std::string& /*parameter*/) {
    // The constant serves as duration and as delay: the guide holds for 0.5 s after the gesture,
    // then fades for another 0.5 s.
    if (!overlayIsHidden()) animateAlpha(overlayrules::kRestingAlpha, kFocusDuration, kFocusDuration);
}

bool FIOverlayViewFocusArea::activatesOnParameter(const std::string& parameter) const {
    // A role without a parameter can't match, since an empty optional never equals a string.
    for (Role role : {Role::Position, Role::Size, Role::SizeX, Role::SizeY, Role::Feathering, Role::Angle})
        if (parameterForRole(role) == parameter) return true;
    return false;
}

void FIOverlayViewFocusArea::checkActivatedOrChangedFilter(const std::string& filter, const std::string& parameter) {
    if (filter != filterName()) return;
    // The alpha test keeps a stream of changes from starting the fade again once the active level
    // is reached.
    if (activatesOnParameter(parameter) && alpha() < overlayrules::kActiveAlpha)
        animateAlpha(overlayrules::kActiveAlpha, kFocusDuration);
    setNeedsDisplay();
}

// Circular ----------------------------------------------------------------------------------------------

FIOverlayViewDepthOfField::FIOverlayViewDepthOfField(const base::Rect& frame) : FIOverlayViewFocusArea(frame) {
    // A circle looks the same at every angle, so there is no rotation here and parameterForRole
    // names no angle.
    setScheme({.pan = true, .pan3 = true, .pinch = true, .rotation = false, .simultaneousWithPan3 = false,
               .duration = kFocusDuration});
}

std::optional<std::string> FIOverlayViewDepthOfField::parameterForRole(Role role) const {
    switch (role) {
        case Role::Position: return "Position";
        case Role::Size: return "Radius";
        case Role::Feathering: return "Feathering";
        default: return std::nullopt;
    }
}

ui::BezierPath FIOverlayViewDepthOfField::guidePath(const base::Rect& display, float unit) const {
    const base::Point centre = overlayrules::pointFromNormalized(pointForRole(Role::Position, {0.5, 0.5}), display);
    const double r = floatForRole(Role::Size, 0.5f);
    const double f = featherOffset(floatForRole(Role::Feathering, 0.5f));
    ui::BezierPath path = overlayEllipse(unit * r, unit * r);
    // With radius 0.5, feathering 0.5 and a unit of 200, the circles measure 100 and 190 points.
    path.append(overlayEllipse((r + f) * unit, (r + f) * unit));
    path.applyTransform(base::AffineTransform::translation(centre.x, centre.y));
    return path;
}

// Elliptical --------------------------------------------------------------------------------------------

FIOverlayViewEllipticalFocus::FIOverlayViewEllipticalFocus(const base::Rect& frame) : FIOverlayViewFocusArea(frame) {
    setScheme({.pan = true, .pan3 = true, .pinch = true, .rotation = true, .simultaneousWithPan3 = false,
               .duration = kFocusDuration});
}

std::optional<std::string> FIOverlayViewEllipticalFocus::parameterForRole(Role role) const {
    switch (role) {
        case Role::Position: return "Position";
        case Role::SizeX: return "RadiusX";
        case Role::SizeY: return "RadiusY";
        case Role::Feathering: return "Feathering";
        case Role::Angle: return "Angle";
        default: return std::nullopt;
    }
}

bool FIOverlayViewEllipticalFocus::activatesOnParameter(const std::string& parameter) const {
    // The roles name only "RadiusX" and "RadiusY", so a change reported as plain "Radius" has to
    // be accepted separately.
    return parameter == "Radius" || FIOverlayViewFocusArea::activatesOnParameter(parameter);
}

ui::BezierPath FIOverlayViewEllipticalFocus::guidePath(const base::Rect& display, float unit) const {
    const base::Point centre = overlayrules::pointFromNormalized(pointForRole(Role::Position, {0.5, 0.5}), display);
    const double rx = floatForRole(Role::SizeX, 0.3f), ry = floatForRole(Role::SizeY, 0.5f);
    const double f = featherOffset(floatForRole(Role::Feathering, 0.5f));
    ui::BezierPath path = overlayEllipse(unit * rx, unit * ry);
    // The same offset goes on both half-axes, so the outer ellipse is rounder than the inner: 0.3
    // by 0.5 with f at 0.45 becomes 0.75 by 0.95.
    path.append(overlayEllipse((rx + f) * unit, (ry + f) * unit));
    path.applyTransform(overlayPlacement(centre, floatForRole(Role::Angle, 0)));
    return path;
}

// Band --------------------------------------------------------------------------------------------------

FIOverlayViewTiltShift::FIOverlayViewTiltShift(const base::Rect& frame) : FIOverlayViewFocusArea(frame) {
    setScheme({.pan = true, .pan3 = true, .pinch = true, .rotation = true, .simultaneousWithPan3 = false,
               .duration = kFocusDuration});
}

std::optional<std::string> FIOverlayViewTiltShift::parameterForRole(Role role) const {
    switch (role) {
        case Role::Position: return "Position";
        case Role::Size: return "Radius";
        case Role::Feathering: return "Feathering";
        case Role::Angle: return "Angle";
        default: return std::nullopt;
    }
}

ui::BezierPath FIOverlayViewTiltShift::guidePath(const base::Rect& display, float unit) const {
    const base::Point centre = overlayrules::pointFromNormalized(pointForRole(Role::Position, {0.5, 0.5}), display);
    const double r = floatForRole(Role::Size, 0.5f);
    const double f = featherOffset(floatForRole(Role::Feathering, 0.5f));
    // The band is made of plain lines and doesn't pass through overlayEllipse, so it applies the
    // minimum itself. This keeps the lines at y and -y from falling together at radius zero.
    const double inner = std::max(unit * r, overlayrules::kMinimumDrawnRadius);
    const double outer = std::max((r + f) * unit, overlayrules::kMinimumDrawnRadius);
    // Each line reaches four units either side of the centre, whatever the radius.
    const double reach = 4 * double(unit);
    ui::BezierPath path;
    // Every line starts with its own moveTo, which keeps the four strokes unconnected.
    for (double y : {inner, -inner, outer, -outer}) {
        path.moveTo({-reach, y});
        path.lineTo({reach, y});
    }
    // Appended before the transform, so the mark lands on the band's centre and turns with it.
    if (rotationInProgressWithTwoTouches()) path.append(rotationCentreMark());
    path.applyTransform(overlayPlacement(centre, floatForRole(Role::Angle, 0)));
    return path;
}

// Mirrored linear gradient --------------------------------------------------------------------------------

FIOverlayViewLinearGradientMirrored::FIOverlayViewLinearGradientMirrored(const base::Rect& frame)
    : FIOverlayViewTiltShift(frame) {}

std::optional<std::string> FIOverlayViewLinearGradientMirrored::parameterForRole(Role role) const {
    auto name = FIOverlayViewTiltShift::parameterForRole(role);
    if (!name) return std::nullopt;
    // "Radius" becomes "Gradient.Radius"; roles the band doesn't name stay without a parameter.
    return "Gradient." + *name;
}

void FIOverlayViewLinearGradientMirrored::checkActivatedOrChangedFilter(const std::string& filter,
                                                                        const std::string& parameter) {
    // Unlike the shared rule, the gradient's own parameters only cause a redraw here; alpha reacts
    // to the "Mask" parameter alone.
    if (filter != "Mask") return;
    if (parameter == "Mask") {
        // Below the active level the guide fades up. At or above it, the notification arms the
        // auto-hide timer instead, and each further one restarts the delay; with auto-hide
        // disabled that call does nothing.
        if (alpha() < overlayrules::kActiveAlpha)
            animateAlpha(overlayrules::kActiveAlpha, kFocusDuration);
        else
            setAutoHideTimer();
    }
    setNeedsDisplay();
}
