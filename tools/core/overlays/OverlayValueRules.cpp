/*
 * Pure functions that scale points to and from the display rectangle and turn gesture amounts into
 * clamped or wrapped parameter values. They keep no state: the gesture rules take the value from
 * the gesture's start and the total movement since, so a rule can be evaluated again at each step
 * without adding up rounding errors.
 */
#include "tools/core/overlays/OverlayValueRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace overlayrules {

namespace {

float clampFloat(float value, float minimum, float maximum) {
    return std::min(std::max(value, minimum), maximum);
}

}  // namespace

bool isUsableDisplayRect(const base::Rect& rect) {
    const double w = rect.size.width, h = rect.size.height;
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(w) &&
           std::isfinite(h) && w > 0 && h > 0;
}

std::optional<base::Point> normalizedPoint(base::Point point, const base::Rect& displayRect) {
    if (!isUsableDisplayRect(displayRect)) return std::nullopt;
    return base::Point{(point.x - displayRect.origin.x) / displayRect.size.width,
                       (point.y - displayRect.origin.y) / displayRect.size.height};
}

base::Point pointFromNormalized(base::Point normalized, const base::Rect& displayRect) {
    return {displayRect.origin.x + displayRect.size.width * normalized.x,
            displayRect.origin.y + displayRect.size.height * normalized.y};
}

float guideUnit(const base::Rect& displayRect) {
    const float area = float(displayRect.size.width) * float(displayRect.size.height);
    // A 400 by 100 rectangle gives 0.5 × √40000 = 100. The max keeps a negative product out of the
    // square root.
    return 0.5f * std::sqrt(std::max(area, 0.0f));
}

// Divides by the rectangle's sides without testing them, so the caller must pass one that
// isUsableDisplayRect accepts.
base::Point positionRule(base::Point translation, base::Point base, const base::Rect& displayRect) {
    const float x = float((translation.x + base.x) / displayRect.size.width);
    const float y = float((translation.y + base.y) / displayRect.size.height);
    return {clampFloat(x, 0, 1), clampFloat(y, 0, 1)};
}

float oneSizeRule(double base, double scale) {
    return clampFloat(float(base * scale), kMinimumSize, kMaximumSize);
}

HalfAxes twoHalfAxesRule(base::Point p0, base::Point p1, double angle, double scale, HalfAxes base) {
    // The pinch's direction measured from the vertical axis (x difference first).
    const double direction = std::atan2(p1.x - p0.x, p1.y - p0.y);
    // At angle 0 a horizontal pinch has direction π/2, so |sin θ| is 1 and |cos θ| is 0: scale 2
    // turns half-axes 0.3 and 0.3 into 0.6 and 0.3. A diagonal pinch scales both by about 1.71.
    const double theta = -angle - direction;
    HalfAxes result;
    result.x = clampFloat(float((std::fabs(std::sin(theta)) * (scale - 1) + 1) * base.x), kMinimumSize,
                          kMaximumSize);
    result.y = clampFloat(float((std::fabs(std::cos(theta)) * (scale - 1) + 1) * base.y), kMinimumSize,
                          kMaximumSize);
    return result;
}

// A negative translationY raises the value: base 0.5 with -50 over a height of 200 gives 0.75.
float featheringRule(double base, double translationY, double height) {
    return clampFloat(float(base - translationY / height), 0, 1);
}

double angleRule(double base, double rotation) {
    // 3 + 1 = 4 lies above π and becomes about -2.28. One turn is enough only while the sum stays
    // within ±3π.
    double angle = base + rotation;
    if (angle < -std::numbers::pi)
        angle += 2 * std::numbers::pi;
    else if (angle > std::numbers::pi)
        angle -= 2 * std::numbers::pi;
    return angle;
}

double normalizedFocusAngle(double angle) {
    // The remainder of an infinite angle would be NaN, so non-finite input becomes 0 first.
    if (!std::isfinite(angle)) return 0;
    const double half = std::numbers::pi / 2;
    // Subtracts the nearest whole number of half turns: 3π/4 becomes -π/4.
    angle = std::remainder(angle, std::numbers::pi);  // −π/2..π/2
    if (angle > half) angle -= std::numbers::pi;
    return angle;
}

}  // namespace overlayrules
