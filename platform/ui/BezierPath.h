// ui::BezierPath: a vector path in points (lines, curves, arcs, rounded rectangles) for fills,
// strokes, clips, hit tests and shadow shapes.
#pragma once

#include <QPainterPath>

#include "platform/base/Geometry.h"

namespace ui {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

class BezierPath {
public:
    BezierPath() = default;
    explicit BezierPath(QPainterPath path) : path_(std::move(path)) {}

    static BezierPath rect(const base::Rect& rect);
    static BezierPath ovalInRect(const base::Rect& rect);
    static BezierPath roundedRect(const base::Rect& rect, double cornerRadius);
    // Corners selected by the mask: 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right.
    static BezierPath roundedRect(const base::Rect& rect, unsigned corners, double cornerRadius);
    // Angles in radians, clockwise on screen (y down) when `clockwise`.
    static BezierPath arc(base::Point center, double radius, double startAngle, double endAngle,
                          bool clockwise);

    void moveTo(base::Point point);
    void lineTo(base::Point point);
    void quadCurveTo(base::Point end, base::Point control);
    void curveTo(base::Point end, base::Point control1, base::Point control2);
    void addArc(base::Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void append(const BezierPath& other);
    void close();
    void applyTransform(const base::AffineTransform& transform);

    bool isEmpty() const { return path_.isEmpty(); }
    base::Rect bounds() const;
    bool contains(base::Point point) const;
    base::Point currentPoint() const;

    double lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    LineJoin lineJoin = LineJoin::Miter;
    bool usesEvenOddFillRule = false;

    const QPainterPath& qpath() const { return path_; }
    QPainterPath filledPath() const;  // with the fill rule applied

private:
    QPainterPath path_;
};

QTransform toQTransform(const base::AffineTransform& transform);
base::AffineTransform fromQTransform(const QTransform& transform);
inline QRectF toQRect(const base::Rect& rect) {
    base::Rect r = rect.standardized();
    return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
}
inline QPointF toQPoint(base::Point point) {
    return QPointF(point.x, point.y);
}

}  // namespace ui
