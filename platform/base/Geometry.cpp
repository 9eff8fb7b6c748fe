/*
 * Computes rectangle and affine-transform geometry in doubles. Rectangles may carry negative
 * sizes, so most operations first call standardized() and work on its copy. The null and infinite
 * rectangles are ordinary values with special coordinates; operations test for them before doing
 * arithmetic, because sums and differences of such values would lose their meaning. Containment is
 * built on union, overlap on intersection, and the transform helpers on concatenating().
 */
#include "platform/base/Geometry.h"

#include <algorithm>
#include <cstdio>

namespace base {
namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Half the largest double, negated. With kInfiniteSize as the extent, the far edge lands at the
// same distance on the positive side, so it stays finite.
constexpr double kInfiniteOrigin = -8.98846567431157854e+307;
constexpr double kInfiniteSize = 1.79769313486231570e+308;
}  // namespace

Rect Rect::null() { return Rect(kInfinity, kInfinity, 0, 0); }
Rect Rect::infinite() { return Rect(kInfiniteOrigin, kInfiniteOrigin, kInfiniteSize, kInfiniteSize); }

// Only the origin decides; the size is ignored. Both coordinates must be positive infinity.
bool Rect::isNull() const { return std::isinf(origin.x) && origin.x > 0 && std::isinf(origin.y) && origin.y > 0; }
bool Rect::isInfinite() const {
    Rect rect = standardized();
    return rect.origin.x <= kInfiniteOrigin && rect.origin.y <= kInfiniteOrigin && rect.size.width >= kInfiniteSize &&
           rect.size.height >= kInfiniteSize;
}
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

// A width of -4 at x 10 becomes a width of 4 at x 6, covering the same span. Null is returned
// untouched.
Rect Rect::standardized() const {
    if (isNull()) return *this;
    Rect rect = *this;
    if (rect.size.width < 0) {
        rect.origin.x += rect.size.width;
        rect.size.width = -rect.size.width;
    }
    if (rect.size.height < 0) {
        rect.origin.y += rect.size.height;
        rect.size.height = -rect.size.height;
    }
    return rect;
}

double Rect::minX() const { return standardized().origin.x; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxX() const {
    Rect rect = standardized();
    return rect.origin.x + rect.size.width;
}
double Rect::maxY() const {
    Rect rect = standardized();
    return rect.origin.y + rect.size.height;
}
double Rect::midX() const {
    Rect rect = standardized();
    return rect.origin.x + rect.size.width / 2;
}
double Rect::midY() const {
    Rect rect = standardized();
    return rect.origin.y + rect.size.height / 2;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull() || isInfinite()) return *this;
    Rect rect = standardized();
    rect.origin.x += dx;
    rect.origin.y += dy;
    return rect;
}

// Each side moves by the full amount, so the size shrinks by twice that: width 10 with dx 3 leaves
// 4. With dx 5 the width is 0 and the rectangle survives as an empty one; with dx 6 it would be
// -2, which gives null. Negative amounts grow the rectangle.
Rect Rect::insetBy(double dx, double dy) const {
    if (isNull() || isInfinite()) return *this;
    Rect rect = standardized();
    rect.origin.x += dx;
    rect.origin.y += dy;
    rect.size.width -= 2 * dx;
    rect.size.height -= 2 * dy;
    if (rect.size.width < 0 || rect.size.height < 0) return null();
    return rect;
}

// Has no collapse check, unlike insetBy: left and right insets of 6 on a width of 10 give a width
// of -2, not the null rectangle.
Rect Rect::inset(const EdgeInsets& insets) const {
    Rect rect = standardized();
    return Rect(rect.origin.x + insets.left, rect.origin.y + insets.top, rect.size.width - insets.left - insets.right,
                rect.size.height - insets.top - insets.bottom);
}

Rect Rect::integral() const {
    if (isNull() || isInfinite()) return *this;
    Rect rect = standardized();
    // Rounds the edges outwards, not the size: x 1.2 with width 2.5 spans 1.2 to 3.7, so it
    // becomes 1 to 4, width 3. Rounding the origin and the width separately could cut off the far
    // edge.
    double x0 = std::floor(rect.origin.x), y0 = std::floor(rect.origin.y);
    double x1 = std::ceil(rect.origin.x + rect.size.width), y1 = std::ceil(rect.origin.y + rect.size.height);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    if (isInfinite()) return other.standardized();
    if (other.isInfinite()) return standardized();
    Rect a = standardized(), b = other.standardized();
    double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // The strict comparison keeps touching rectangles: 0 to 10 and 10 to 20 meet in a zero-width
    // strip at 10, which is empty but not null.
    if (x1 < x0 || y1 < y0) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Only null is neutral here. An empty rectangle still stretches the result: a zero-size one at (0,
// 0) joined with a unit square at (5, 5) gives a 6 by 6 rectangle.
Rect Rect::unionWith(const Rect& other) const {
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    if (isInfinite() || other.isInfinite()) return infinite();
    Rect a = standardized(), b = other.standardized();
    double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Shared edges count as an overlap. When the common part is a single point, it counts only if
// neither rectangle is empty, so two squares meeting at a corner intersect, but a zero-size
// rectangle inside a square does not.
bool Rect::intersects(const Rect& other) const {
    Rect common = intersection(other);
    return !common.isNull() && !(common.size.width == 0 && common.size.height == 0 && (isEmpty() || other.isEmpty()));
}

bool Rect::contains(Point point) const {
    if (isNull()) return false;
    if (isInfinite()) return true;
    Rect rect = standardized();
    // The minimum edges belong to the rectangle and the maximum edges do not, so adjacent
    // rectangles never both claim a point on their border, and an empty rectangle contains no
    // point.
    return point.x >= rect.origin.x && point.x < rect.maxX() && point.y >= rect.origin.y && point.y < rect.maxY();
}

// The other rectangle is inside when joining it adds nothing. Here the maximum edges do count,
// unlike for points. Null lies inside every rectangle except null itself.
bool Rect::contains(const Rect& other) const {
    if (other.isNull()) return !isNull();
    if (isNull()) return false;
    if (isInfinite()) return true;
    return unionWith(other) == standardized();
}

bool Rect::operator==(const Rect& other) const {
    // Null is settled by the flag alone, since null rectangles may differ in their ignored sizes.
    if (isNull() || other.isNull()) return isNull() && other.isNull();
    Rect a = standardized(), b = other.standardized();
    return a.origin == b.origin && a.size == b.size;
}

std::string Size::description() const {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "{%g, %g}", width, height);
    return buffer;
}

// Prints the stored values, so a negative size shows as such; %g keeps six significant digits.
std::string Rect::description() const {
    if (isNull()) return "{null}";
    if (isInfinite()) return "{infinite}";
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "{{%g, %g}, {%g, %g}}", origin.x, origin.y, size.width, size.height);
    return buffer;
}

// The angle is in radians; a quarter turn takes (1, 0) to (0, 1), up to rounding.
AffineTransform AffineTransform::rotation(double angle) {
    double cosine = std::cos(angle), sine = std::sin(angle);
    return {cosine, sine, -sine, cosine, 0, 0};
}

// The matrix product with this transform on the left. Order matters: a translation by 10 followed
// by a scale of 2 gives tx = 10 * 2 = 20, while the reverse order gives 10.
AffineTransform AffineTransform::concatenating(const AffineTransform& t) const {
    return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
            c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::translatedBy(double x, double y) const {
    return translation(x, y).concatenating(*this);
}
AffineTransform AffineTransform::scaledBy(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }
AffineTransform AffineTransform::rotatedBy(double angle) const { return rotation(angle).concatenating(*this); }

AffineTransform AffineTransform::inverted() const {
    double determinant = a * d - b * c;
    // Avoids dividing by zero or by a non-finite value. The caller gets no error, so it has to
    // check isInvertible() if it must tell a real inverse from an unchanged transform.
    if (determinant == 0 || !std::isfinite(determinant)) return *this;
    double ia = d / determinant, ib = -b / determinant, ic = -c / determinant, id = a / determinant;
    // The translation is undone through the inverted matrix: a scale of (2, 4) with tx 6 has
    // determinant 8, ia = 0.5, and a new tx of -(6 * 0.5) = -3.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
// A size has no position, so the translation is left out. A mirroring transform can make the
// result negative.
Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& rect) const {
    if (rect.isNull() || rect.isInfinite()) return rect;
    Rect r = rect.standardized();
    // All four corners are needed because rotation or shear can make any of them the extreme one:
    // a 4 by 2 rectangle at the origin, turned a quarter, spans x -2 to 0 and y 0 to 4.
    Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const auto& corner : corners) {
        x0 = std::min(x0, corner.x);
        x1 = std::max(x1, corner.x);
        y0 = std::min(y0, corner.y);
        y1 = std::max(y1, corner.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace base
