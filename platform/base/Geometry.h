// Geometry types shared by every layer: points, sizes, rectangles (with null, infinite and
// standardised forms) and affine transforms, in the drawing system's conventions.
#pragma once

#include <cmath>
#include <limits>
#include <string>

namespace base {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
    std::string description() const;  // "{w, h}"
};

struct Vector {
    double dx = 0, dy = 0;
    bool operator==(const Vector&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    // The null rectangle: the result of intersecting disjoint rectangles.
    static Rect null();
    // The infinite rectangle: contains everything; the extent of generators.
    static Rect infinite();
    static Rect zero() { return Rect(); }

    bool isNull() const;
    bool isInfinite() const;
    // Null, or zero width or height.
    bool isEmpty() const;

    // Width and height made non-negative by moving the origin.
    Rect standardized() const;
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    Point center() const { return {midX(), midY()}; }

    Rect offsetBy(double dx, double dy) const;
    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& insets) const;
    // Smallest rectangle with integral origin and size that contains this one.
    Rect integral() const;
    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    bool intersects(const Rect& other) const;
    bool contains(Point point) const;
    bool contains(const Rect& other) const;

    // Exact comparison of standardised rectangles (two null rectangles are equal).
    bool operator==(const Rect& other) const;
    std::string description() const;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double angle);

    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform followed by other.
    AffineTransform concatenating(const AffineTransform& other) const;
    // Translation, scale or rotation applied before this transform.
    AffineTransform translatedBy(double tx, double ty) const;
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform rotatedBy(double angle) const;
    // The inverse; a singular transform is returned unchanged.
    AffineTransform inverted() const;
    bool isInvertible() const { return std::fabs(a * d - b * c) > 0; }

    Point apply(Point point) const;
    Size apply(Size size) const;
    // The bounding box of the transformed corners (null and infinite stay as they are).
    Rect apply(const Rect& rect) const;

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace base
