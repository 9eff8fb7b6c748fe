/*
 * Builds vector paths on a QPainterPath and converts rectangles, angles and transforms between the
 * base geometry types and Qt's. The static builders return a finished path, while the drawing
 * calls extend path_ from its current point, so their order shapes the outline. The fill rule is
 * kept beside the path and applied by filledPath(), which hit testing goes through as well.
 */
#include "platform/ui/BezierPath.h"

#include <algorithm>
#include <cmath>

namespace ui {

QTransform toQTransform(const base::AffineTransform& t) {
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// Takes the affine part alone: the projective entries of a QTransform have no place in the result
// and are dropped.
base::AffineTransform fromQTransform(const QTransform& t) {
    return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

BezierPath BezierPath::rect(const base::Rect& rect) {
    QPainterPath path;
    path.addRect(toQRect(rect));
    return BezierPath(path);
}

BezierPath BezierPath::ovalInRect(const base::Rect& rect) {
    QPainterPath path;
    path.addEllipse(toQRect(rect));
    return BezierPath(path);
}

BezierPath BezierPath::roundedRect(const base::Rect& rect, double cornerRadius) {
    // 15 is 1 + 2 + 4 + 8, the mask of all four corners.
    return roundedRect(rect, 15u, cornerRadius);
}

BezierPath BezierPath::roundedRect(const base::Rect& rect, unsigned corners, double radius) {
    QRectF r = toQRect(rect);
    // Half the shorter side is the largest radius at which neighbouring arcs still fit: a 100 by
    // 40 rectangle asked for 30 gets 20.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    auto cornerRadius = [&](unsigned bit) { return (corners & bit) ? radius : 0.0; };
    double topLeft = cornerRadius(1), topRight = cornerRadius(2), bottomLeft = cornerRadius(4),
           bottomRight = cornerRadius(8);
    QPainterPath path;
    path.moveTo(r.left() + topLeft, r.top());
    path.lineTo(r.right() - topRight, r.top());
    // Qt counts arc angles counter-clockwise from three o'clock, so 90 starts at the top of the
    // corner's circle and -90 sweeps clockwise to its right side. A square corner needs no arc, as
    // the line before it already ends in the corner.
    if (topRight > 0) path.arcTo(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight, 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    if (bottomRight > 0)
        path.arcTo(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight,
                   2 * bottomRight, 0, -90);
    path.lineTo(r.left() + bottomLeft, r.bottom());
    if (bottomLeft > 0)
        path.arcTo(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft, 270, -90);
    path.lineTo(r.left(), r.top() + topLeft);
    if (topLeft > 0) path.arcTo(r.left(), r.top(), 2 * topLeft, 2 * topLeft, 180, -90);
    path.closeSubpath();
    return BezierPath(path);
}

BezierPath BezierPath::arc(base::Point center, double radius, double startAngle, double endAngle,
                           bool clockwise) {
    BezierPath path;
    path.addArc(center, radius, startAngle, endAngle, clockwise);
    return path;
}

void BezierPath::moveTo(base::Point p) {
    path_.moveTo(p.x, p.y);
}
void BezierPath::lineTo(base::Point p) {
    path_.lineTo(p.x, p.y);
}
void BezierPath::quadCurveTo(base::Point end, base::Point control) {
    // Qt takes the control point first and the end last, the reverse of this signature.
    path_.quadTo(control.x, control.y, end.x, end.y);
}
void BezierPath::curveTo(base::Point end, base::Point c1, base::Point c2) {
    path_.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void BezierPath::addArc(base::Point center, double radius, double startAngle, double endAngle,
                        bool clockwise) {
    // Screen angles grow clockwise (y down); Qt's arcs are in degrees counter-clockwise.
    double sweep = endAngle - startAngle;
    const double full = 2 * M_PI;
    // Gives the sweep the sign of the direction asked for: from 0 to -π/2 clockwise becomes 3π/2,
    // the long way round, while counter-clockwise it stays a quarter turn.
    if (clockwise) {
        while (sweep < 0) sweep += full;
        if (sweep > full) sweep = std::fmod(sweep, full);
    } else {
        while (sweep > 0) sweep -= full;
        if (sweep < -full) sweep = std::fmod(sweep, full);
    }
    QRectF box(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
    double startDegrees = -startAngle * 180 / M_PI;
    double sweepDegrees = -sweep * 180 / M_PI;
    QPointF start(center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle));
    // arcTo() draws a line from the current position to the arc's start, and an empty path's
    // position is the origin; moving first keeps a line from (0, 0) out of the shape.
    if (path_.elementCount() == 0)
        path_.moveTo(start);
    else
        path_.lineTo(start);
    path_.arcTo(box, startDegrees, sweepDegrees);
}

void BezierPath::append(const BezierPath& other) {
    path_.addPath(other.path_);
}
void BezierPath::close() {
    path_.closeSubpath();
}
// Maps what the path holds now; points added later are not transformed, and lineWidth keeps its
// value.
void BezierPath::applyTransform(const base::AffineTransform& transform) {
    path_ = toQTransform(transform).map(path_);
}

base::Rect BezierPath::bounds() const {
    QRectF r = path_.boundingRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

bool BezierPath::contains(base::Point point) const {
    return filledPath().contains(QPointF(point.x, point.y));
}

base::Point BezierPath::currentPoint() const {
    QPointF p = path_.currentPosition();
    return {p.x(), p.y()};
}

QPainterPath BezierPath::filledPath() const {
    // Works on a copy, so qpath() does not carry the flag. Of two nested rectangles drawn in the
    // same direction, the winding rule fills the inner one and the odd-even rule leaves it a hole.
    QPainterPath path = path_;
    path.setFillRule(usesEvenOddFillRule ? Qt::OddEvenFill : Qt::WindingFill);
    return path;
}

}  // namespace ui
