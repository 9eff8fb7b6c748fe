// The arithmetic of the on-image overlays: points normalised to the displayed image, the guide unit, and
// the rules that turn a gesture's cumulative translation, scale or rotation into a parameter value.
#pragma once

#include <optional>

#include "platform/base/Geometry.h"

namespace overlayrules {

// Alpha levels of a gesture overlay.
inline constexpr double kHiddenAlpha = 0.02;
inline constexpr double kRestingAlpha = 0.5;
inline constexpr double kActiveAlpha = 1.0;
// Smallest radius or half-axis drawn, in points.
inline constexpr double kMinimumDrawnRadius = 0.1;
// The range a pinch keeps a radius or scale in.
inline constexpr float kMinimumSize = 0.01f;
inline constexpr float kMaximumSize = 1.0f;

// A display rectangle the overlays can work with: finite, with a positive width and height. An image
// that is not laid out yet has none, and the overlays then neither draw nor change values.
bool isUsableDisplayRect(const base::Rect& rect);

// (px, py) of the overlay to (X, Y) normalised to the display rectangle; none for an unusable rectangle.
std::optional<base::Point> normalizedPoint(base::Point point, const base::Rect& displayRect);
// (X, Y) back to the overlay: (x + w·X, y + h·Y).
base::Point pointFromNormalized(base::Point normalized, const base::Rect& displayRect);

// U = 0.5 × √(w × h), in single precision.
float guideUnit(const base::Rect& displayRect);

// The position rule: (clamp((t.x + base.x) / w, 0, 1), clamp((t.y + base.y) / h, 0, 1)), where base is
// the position at the gesture's start in points relative to the display rectangle's origin.
base::Point positionRule(base::Point translation, base::Point base, const base::Rect& displayRect);
// The one-size rule: clamp(base × scale, 0.01, 1).
float oneSizeRule(double base, double scale);
// The two-half-axes rule: a pinch along the ellipse's own X axis (angle `angle`) scales only X, along
// its Y axis only Y. p0 and p1 are the pinch's two touches.
struct HalfAxes {
    float x = 0, y = 0;
};
HalfAxes twoHalfAxesRule(base::Point p0, base::Point p1, double angle, double scale, HalfAxes base);
// The feathering rule: clamp(base − ty / h, 0, 1).
float featheringRule(double base, double translationY, double height);
// The angle rule: base + rotation wrapped once into −π..π.
double angleRule(double base, double rotation);
// A focus area (an ellipse or a band) looks the same turned by a half turn: the angle is brought into
// −π/2..π/2 by half turns, the whole of that range kept (a vertical band is ±π/2).
double normalizedFocusAngle(double angle);

}  // namespace overlayrules
