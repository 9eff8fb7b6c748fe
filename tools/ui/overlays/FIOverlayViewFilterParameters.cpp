/*
 * Binds gestures to document parameters through a map of paths and draws the matching guide,
 * beside a simpler circle for the vignette with fixed parameter names. Setting a map caches one
 * optional path per key, and those paths then decide which recognisers are enabled, what each role
 * reads or writes, which pinch rule applies and which parts of the guide appear. A path is split
 * into filter and parameter just before the provider is asked. Both guides are built around the
 * origin in points and placed on the image as the last step.
 */
#include "tools/ui/overlays/FIOverlayViewFilterParameters.h"

#include <numbers>

namespace {

struct SplitPath {
    std::string filter, parameter;
};

// "F.P" → (F, P); "F.G.S" → (F, "G.S"); anything else → none.
std::optional<SplitPath> splitPath(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Cuts at each dot and keeps empty pieces: "A.B.C" has dots at 1 and 3 and gives A, B, C. An
    // empty path gives one empty piece and is refused below, while "A." passes with an empty
    // parameter name.
    while (true) {
        const std::size_t dot = path->find('.', start);
        parts.push_back(path->substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    SplitPath split{parts[0], parts[1]};
    if (parts.size() == 3) split.parameter += "." + parts[2];
    return split;
}

}  // namespace

FIOverlayViewFilterParameters::FIOverlayViewFilterParameters(const base::Rect& frame) : FIGestureOverlayView(frame) {
    setScheme({.pan = true, .pan3 = true, .pinch = true, .rotation = true, .simultaneousWithPan3 = false,
               .duration = 0.5});
}

const std::vector<std::string>& FIOverlayViewFilterParameters::adjustableParameterKeys() {
    static const std::vector<std::string> keys{"Location", "Scale", "ScaleX", "ScaleY", "Angle", "Amount2"};
    return keys;
}

void FIOverlayViewFilterParameters::didInitialize() {
    FIGestureOverlayView::didInitialize();
    // Has to follow the base's set-up, because updateRecognizers skips recognisers that are still
    // null. Without a map no path is set, so the pan, three-finger pan, pinch and rotation all
    // start disabled.
    updateRecognizers();
}

void FIOverlayViewFilterParameters::setAdjustableFilterParameterMap(std::shared_ptr<const ParameterMap> map) {
    // Compares pointers, not contents: an equal copy is read again, but a change made to the held
    // map through another pointer goes unnoticed.
    if (map == map_) return;
    map_ = std::move(map);
    auto lookUp = [this](const char* key) -> std::optional<std::string> {
        // A null map clears every path, which switches off the four mapped gestures and leaves the
        // tap alone.
        if (!map_) return std::nullopt;
        auto it = map_->find(key);
        if (it == map_->end()) return std::nullopt;
        return it->second;
    };
    locationPath_ = lookUp("Location");
    scalePath_ = lookUp("Scale");
    scaleXPath_ = lookUp("ScaleX");
    scaleYPath_ = lookUp("ScaleY");
    anglePath_ = lookUp("Angle");
    amount2Path_ = lookUp("Amount2");
    updateRecognizers();
    setNeedsDisplay();
}

void FIOverlayViewFilterParameters::updateRecognizers() {
    if (panRecognizer()) panRecognizer()->setEnabled(locationPath_.has_value());
    if (pan3Recognizer()) pan3Recognizer()->setEnabled(amount2Path_.has_value());
    // One size path of the three is enough to enable the pinch.
    if (pinchRecognizer()) pinchRecognizer()->setEnabled(scalePath_ || scaleXPath_ || scaleYPath_);
    if (rotateRecognizer()) rotateRecognizer()->setEnabled(anglePath_.has_value());
}

ParameterValue FIOverlayViewFilterParameters::valueOfParameterWithPath(const std::optional<std::string>& path) const {
    auto split = splitPath(path);
    auto provider = dataProvider();
    if (!split || !provider) return {};
    return provider->valueOfParameter(split->parameter, split->filter);
}

void FIOverlayViewFilterParameters::setParameterWithPath(const std::optional<std::string>& path,
                                                         const ParameterValue& value) {
    auto split = splitPath(path);
    auto provider = dataProvider();
    if (!split || !provider) return;
    provider->setValue(value, split->parameter, split->filter);
}

std::optional<std::string> FIOverlayViewFilterParameters::parameterForRole(Role role) const {
    switch (role) {
        case Role::Position: return locationPath_;
        case Role::Size: return scalePath_;
        case Role::SizeX: return scaleXPath_;
        case Role::SizeY: return scaleYPath_;
        case Role::Feathering: return amount2Path_;
        case Role::Angle: return anglePath_;
    }
    return std::nullopt;
}

// Goes through the path instead of filterName, which is empty here, so two roles may edit
// parameters of different filters.
ParameterValue FIOverlayViewFilterParameters::readRole(Role role) const {
    return valueOfParameterWithPath(parameterForRole(role));
}

void FIOverlayViewFilterParameters::writeRole(Role role, const ParameterValue& value) {
    setParameterWithPath(parameterForRole(role), value);
}

FIGestureOverlayView::PinchRule FIOverlayViewFilterParameters::pinchRule() const {
    // "Scale" wins when the map also holds "ScaleX" or "ScaleY". guidePath makes the same choice,
    // and the two must agree or the pinch would edit a size that isn't drawn.
    return scalePath_ ? PinchRule::OneSize : PinchRule::TwoHalfAxes;
}

ui::BezierPath FIOverlayViewFilterParameters::guidePath(const base::Rect& display, float unit) const {
    const base::Point location = pointForRole(Role::Position, {0.5, 0.5});
    const double angle = floatForRole(Role::Angle, 0);
    // Feathering from 0 to 1 gives an offset from 0.2 to 1.0, so the outer ellipse stays clear of
    // the inner one. With feathering 0.5, f is 0.6; a size of 0.5 and a unit of 100 then give
    // half-axes of 50 and 110.
    const double f = amount2Path_ ? 0.2f + 0.8f * floatForRole(Role::Feathering, 0.5f) : 0.0f;
    double sx, sy;
    if (scalePath_) {
        sx = sy = floatForRole(Role::Size, 0.5f);
    } else {
        sx = floatForRole(Role::SizeX, 0.5f);
        sy = floatForRole(Role::SizeY, 0.5f);
    }
    // Held at a minimum as the ellipse is, so that the handle sits on the drawn outline even for a
    // tiny size.
    const double innerHeight = std::max(sy * unit, overlayrules::kMinimumDrawnRadius);
    ui::BezierPath path = overlayEllipse(sx * unit, sy * unit);
    if (amount2Path_) path.append(overlayEllipse((sx + f) * unit, (sy + f) * unit));
    if (anglePath_) {
        ui::BezierPath handle;
        // A full turn of radius 6 centred on the top of the inner ellipse, as y runs down. It is
        // built as a path of its own, so the arc isn't added to the ellipse's open drawing
        // position. Its size is in points and doesn't grow with the unit.
        handle.addArc({0, -innerHeight}, 6, std::numbers::pi / 2, 5 * std::numbers::pi / 2, true);
        path.append(handle);
    }
    if (locationPath_) {
        path.moveTo({0, 15});
        path.lineTo({0, -15});
        path.moveTo({-15, 0});
        path.lineTo({15, 0});
    }
    const base::Point centre = overlayrules::pointFromNormalized(location, display);
    // Transforming last turns and moves ellipses, handle and cross as one; anything appended after
    // this would stay at the view's origin.
    path.applyTransform(overlayPlacement(centre, angle));
    return path;
}

// Vignette ----------------------------------------------------------------------------------------------

FIOverlayViewVignette::FIOverlayViewVignette(const base::Rect& frame) : FIGestureOverlayView(frame) {
    setScheme({.pan = true, .pan3 = false, .pinch = true, .rotation = false, .simultaneousWithPan3 = true,
               .duration = 0.25});
}

std::optional<std::string> FIOverlayViewVignette::parameterForRole(Role role) const {
    switch (role) {
        case Role::Position: return "Position";
        case Role::Size: return "Radius";
        default: return std::nullopt;
    }
}

ui::BezierPath FIOverlayViewVignette::guidePath(const base::Rect& display, float unit) const {
    const base::Point centre = overlayrules::pointFromNormalized(pointForRole(Role::Position, {0.5, 0.5}), display);
    // A radius of 0.5 with a unit of 100 draws a circle of 37.5 points.
    const double r = 0.75 * unit * floatForRole(Role::Size, 0.5f);
    ui::BezierPath path = overlayEllipse(r, r);
    path.applyTransform(base::AffineTransform::translation(centre.x, centre.y));
    return path;
}
