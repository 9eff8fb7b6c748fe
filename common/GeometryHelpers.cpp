/*
 * Stateless geometry on double coordinates, with lengths deliberately rounded through float. The
 * scaling, distance and clamping helpers stand alone, while the segment and rotated-rectangle
 * functions build on the smaller ones. Degenerate input is partly answered by explicit early
 * returns and partly left to floating-point rules, where a division by zero yields an infinity or
 * a NaN instead of stopping the program.
 */
#include "common/GeometryHelpers.h"

#include <cmath>

using base::Point;
using base::Rect;
using base::Size;

namespace {

// The smaller of two values where a NaN gives way to the other operand.
double minimumIgnoringNaN(double a, double b) {
    return std::fmin(a, b);
}

// sqrt of a double sum of squares, taken in single precision.
double singlePrecisionLength(double dx, double dy) {
    return double(std::sqrt(float(dx * dx + dy * dy)));
}

// Each axis is compared separately, so the tolerance is a small square around the point, not a
// circle.
bool isNear(Point p, Point q) {
    return std::fabs(p.x - q.x) < 0.0001 && std::fabs(p.y - q.y) < 0.0001;
}

// The single-precision value of 0.01.
constexpr double kCollinearTolerance = double(0.01f);

}  // namespace

Rect scaleRect(const Rect& rect, double factor) {
    return scaleRectXY(rect, factor, factor);
}

// The origin is scaled too, so the rectangle moves relative to (0, 0): (10, 20, 30, 40) by 2 and 2
// becomes (20, 40, 60, 80).
Rect scaleRectXY(const Rect& rect, double factorX, double factorY) {
    return Rect(rect.origin.x * factorX, rect.origin.y * factorY, rect.size.width * factorX,
                rect.size.height * factorY);
}

Size scaleSize(Size size, double factor) {
    return {size.width * factor, size.height * factor};
}
Point scalePoint(Point point, double factor) {
    return {point.x * factor, point.y * factor};
}
Point addPoints(Point p, Point q) {
    return {p.x + q.x, p.y + q.y};
}
Point subtractPoints(Point p, Point q) {
    return {p.x - q.x, p.y - q.y};
}

double distanceBetweenPoints(Point p, Point q) {
    return singlePrecisionLength(p.x - q.x, p.y - q.y);
}

double clampValue(double value, double minimum, double maximum) {
    if (value < minimum) value = minimum;
    if (value > maximum) value = maximum;
    return value;
}

double radiansToDegrees(double radians) {
    return radians * 180.0 / kGeometryPi;
}
double degreesToRadians(double degrees) {
    return degrees / 180.0 * kGeometryPi;
}

Rect aspectFitSizeInRect(const Rect& rect, Size size) {
    if (size.width == 0 && size.height == 0) return Rect(rect.midX(), rect.midY(), 0, 0);
    // The tighter side decides: 400 x 200 in a 100 x 100 rectangle gives min(0.25, 0.5) and a 100
    // x 50 result. If just one side of size is zero, its quotient is infinite or NaN and the other
    // side sets the scale.
    double k = minimumIgnoringNaN(rect.size.width / size.width, rect.size.height / size.height);
    double width = size.width * k, height = size.height * k;
    // A zero rectangle at the centre grown by half of each side.
    return Rect(rect.midX() - width / 2, rect.midY() - height / 2, width, height);
}

bool pointWithinSegmentBounds(Point a, Point b, Point point) {
    if (a == b) return point == a;
    if (point == a || point == b) return true;
    // Vertical and horizontal segments are handled apart because the parameter along the flat axis
    // would divide by zero.
    if (a.x == b.x) {
        double t = (point.y - a.y) / (b.y - a.y);
        return t >= 0 && t <= 1;
    }
    double tx = (point.x - a.x) / (b.x - a.x);
    if (a.y == b.y) return tx >= 0 && tx <= 1;
    double ty = (point.y - a.y) / (b.y - a.y);
    return tx >= 0 && tx <= 1 && ty >= 0 && ty <= 1;
}

bool intersectSegments(Point a, Point b, Point c, Point d, Point* intersection) {
    auto answer = [intersection](Point point) {
        if (intersection) *intersection = point;
        return true;
    };
    // Shared ends are settled before any division, so the answer is exactly a or b even when the
    // segments are nearly parallel.
    if (isNear(a, c) || isNear(a, d)) return answer(a);
    if (isNear(b, c) || isNear(b, d)) return answer(b);

    Point r = subtractPoints(b, a), s = subtractPoints(d, c);
    double denominator = r.x * s.y - r.y * s.x;
    // Solves a + t * r = c + u * s. For (0,0)-(10,10) and (0,10)-(10,0) the denominator is -200, t
    // and u are both 0.5, and the point is (5, 5).
    if (denominator != 0) {
        double t = ((a.y - c.y) * s.x - (a.x - c.x) * s.y) / denominator;
        double u = (r.x * (a.y - c.y) - r.y * (a.x - c.x)) / denominator;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1) return answer({a.x + t * r.x, a.y + t * r.y});
        return false;
    }

    double cross = r.y * (c.x - a.x) - r.x * (c.y - a.y);
    if (std::fabs(cross) > kCollinearTolerance) return false;
    // Overlapping segments share many points, and the first end found is reported. b needs no
    // test: if neither c nor d lies within a-b, an overlap means that c-d covers all of a-b,
    // including a.
    if (pointWithinSegmentBounds(a, b, c)) return answer(c);
    if (pointWithinSegmentBounds(a, b, d)) return answer(d);
    if (pointWithinSegmentBounds(c, d, a)) return answer(a);
    return false;
}

Point pointAlongSegment(bool fromStart, Point a, Point b, double t) {
    Point d = subtractPoints(b, a);
    double length = singlePrecisionLength(d.x, d.y);
    if (length == 0) return a;
    // With a = (0,0), b = (10,0) and t = 3 this gives (3,0) from the start and (7,0) from the end.
    // t is not clamped, so a larger distance runs past the far end.
    double k = fromStart ? t / length : (length - t) / length;
    return {a.x + k * d.x, a.y + k * d.y};
}

Point intersectLines(Point p1, Point p2, Point p3, Point p4) {
    double e1 = p1.x * p2.y - p1.y * p2.x;
    double e2 = p3.x * p4.y - p3.y * p4.x;
    double denominator = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
    return {(e1 * (p3.x - p4.x) - (p1.x - p2.x) * e2) / denominator,
            (e1 * (p3.y - p4.y) - (p1.y - p2.y) * e2) / denominator};
}

Rect largestRectInRotatedRect(double width, double height, double angle) {
    double hw = width / 2, hh = height / 2;
    double cosine = std::cos(angle), sine = std::sin(angle);
    auto rotated = [&](double x, double y) { return Point{x * cosine - y * sine, x * sine + y * cosine}; };
    Point c1 = rotated(-hw, -hh), c2 = rotated(hw, -hh), c3 = rotated(hw, hh), c4 = rotated(-hw, hh);
    Point origin{0, 0};

    Point i1, i2;
    // The wanted rectangle has its corners on the unrotated diagonals, so each diagonal is cut
    // with a rotated edge; the sign of the angle decides which edges those are.
    if (angle >= 0) {
        i1 = intersectLines(origin, {-hw, -hh}, c1, c4);
        i2 = intersectLines(origin, {hw, -hh}, c1, c2);
    } else {
        i1 = intersectLines(origin, {hw, -hh}, c2, c3);
        i2 = intersectLines(origin, {-hw, -hh}, c1, c2);
    }
    // The nearer cut limits the size. A 4 x 2 rectangle turned by 90 degrees gives cuts at about
    // (-4, -2) and (1, -0.5), so u = 1, v = 0.5 and the result is (1, 0.5, 2, 1).
    double u = minimumIgnoringNaN(std::fabs(i1.x), std::fabs(i2.x));
    double v = minimumIgnoringNaN(std::fabs(i1.y), std::fabs(i2.y));
    return Rect(hw - u, hh - v, 2 * u, 2 * v);
}
