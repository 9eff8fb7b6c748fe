/*
 * Parses a template cell from a dictionary, checks its geometry and builds its outline as a path.
 * The factory settles coordinates, type and bounding rectangle in that order, and returns none at
 * the first failed check, so the drawing methods can index points without testing counts.
 * Rectangles are drawn from the bounding rectangle, polygons from the coordinate list. Scaling
 * comes before inset and rounding, so those two are measured in output units and stay even when
 * the two axes scale differently.
 */
#include "compose/core/CollageElement.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/core/CollectionUtilities.h"
#include "common/GeometryHelpers.h"
#include "platform/base/Log.h"

namespace {

// A number list given as an array (every entry a number) or as a comma-separated string; none when
// an array entry is not a number (logged).
std::optional<std::vector<double>> numbersOf(const base::Value& value, bool* usable) {
    // Two kinds of failure are kept apart. None means a malformed array and ends the parse, while
    // `usable` false means the value is neither array nor string, which lets the caller try
    // another key.
    std::vector<double> numbers;
    *usable = true;
    if (const auto* array = value.arrayValue()) {
        for (const auto& entry : *array) {
            if (!entry.isNumber()) {
                base::logf("Coordinate array element (%s) is not a number", entry.description().c_str());
                return std::nullopt;
            }
            numbers.push_back(double(entry.toFloat()));
        }
        return numbers;
    }
    if (const auto* text = value.string()) {
        for (const auto& entry : ArrayUtil::arrayOfNumbersFromString(*text))
            numbers.push_back(double(entry.toFloat()));
        return numbers;
    }
    *usable = false;
    return numbers;
}

std::string numberListDescription(const std::vector<double>& numbers) {
    std::ostringstream out;
    out << "(";
    for (size_t i = 0; i < numbers.size(); ++i) out << (i ? ", " : "") << numbers[i];
    out << ")";
    return out.str();
}

}  // namespace

std::shared_ptr<CollageElement> CollageElement::collageElementFromDictionary(
    const base::Value& dictionary, const std::vector<base::Point>& vertexList) {
    std::shared_ptr<CollageElement> element(new CollageElement());
    bool usable = false;
    auto coordinates = numbersOf(dictionary["Coordinates"], &usable);
    if (!coordinates) return nullptr;
    // Vertex indices are consulted when "Coordinates" is neither array nor string. An empty
    // coordinate array counts as usable, so it does not fall back here and is rejected by the
    // empty check below.
    if (!usable) {
        auto indices = numbersOf(dictionary["VertexIndices"], &usable);
        if (!indices) return nullptr;
        coordinates->clear();
        for (double number : *indices) {
            // The cast drops any fraction, so 2.7 selects vertex 2. The range test then covers
            // negative indices as well as those past the end, because one bad index would
            // otherwise read outside the list.
            const auto index = static_cast<long long>(number);
            if (index < 0 || index >= static_cast<long long>(vertexList.size())) {
                base::logf("Vertex index (%d) out of bounds", static_cast<int>(index));
                return nullptr;
            }
            coordinates->push_back(vertexList[size_t(index)].x);
            coordinates->push_back(vertexList[size_t(index)].y);
        }
    }
    if (coordinates->empty()) {
        base::log("Invalid element coordinates list");
        return nullptr;
    }
    element->coordinates_ = std::move(*coordinates);
    const auto* type = dictionary["PathType"].string();
    if (!type) {
        base::log("Undefined collage element type");
        return nullptr;
    }
    // The type has to be stored before the branches below, because isRectangle and isPolygon
    // compare this field.
    element->type_ = *type;
    const auto& c = element->coordinates_;
    const int count = static_cast<int>(c.size());
    if (element->isRectangle()) {
        if (count != 4) {
            base::logf("Invalid coordinate count (%d) for rectangle element", count);
            return nullptr;
        }
        element->boundingRect_ = base::Rect(c[0], c[1], c[2], c[3]);
    } else if (element->isPolygon()) {
        // Three points of two values are the least that enclose an area. polygonPath relies on
        // this when it takes both neighbours of a corner.
        if (count < 6 || count % 2 != 0) {
            base::logf("Invalid coordinate count (%d) for polygon element", count);
            return nullptr;
        }
        float minX = float(c[0]), maxX = float(c[0]), minY = float(c[1]), maxY = float(c[1]);
        for (int i = 0; i < count; i += 2) {
            minX = std::min(minX, float(c[i])), maxX = std::max(maxX, float(c[i]));
            minY = std::min(minY, float(c[i + 1])), maxY = std::max(maxY, float(c[i + 1]));
        }
        // Points (10,20), (50,20), (30,60) give origin (10,20) and size 40 x 40. The renderer fits
        // the photo to this box and clips it to the real outline.
        element->boundingRect_ = base::Rect(minX, minY, float(maxX - minX), float(maxY - minY));
    } else {
        base::logf("Unrecognized PathType: %s", type->c_str());
        return nullptr;
    }
    return element;
}

std::vector<base::Point> CollageElement::points() const {
    std::vector<base::Point> result;
    for (size_t i = 0; i + 1 < coordinates_.size(); i += 2)
        result.push_back({coordinates_[i], coordinates_[i + 1]});
    return result;
}

std::optional<ui::BezierPath> CollageElement::bezierPathWithScale(base::Size scale) const {
    // This overload applies the scale to the finished polygon path, whereas polygonPath scales the
    // points first because its inset must not be stretched.
    if (isRectangle()) return ui::BezierPath::rect(scaleRectXY(boundingRect_, scale.width, scale.height));
    if (!isPolygon()) return std::nullopt;
    const auto p = points();
    ui::BezierPath path;
    path.moveTo(p[0]);
    for (size_t i = 1; i < p.size(); ++i) path.lineTo(p[i]);
    path.lineTo(p[0]);
    path.applyTransform(base::AffineTransform::scale(scale.width, scale.height));
    return path;
}

std::optional<ui::BezierPath> CollageElement::bezierPathWithScale(base::Size scale, double inset,
                                                                  double cornerRounding) const {
    if (isRectangle()) {
        // A rectangle takes any inset and any nonzero rounding, while polygonPath ignores values
        // under about half a unit.
        const base::Rect r = scaleRectXY(boundingRect_, scale.width, scale.height).insetBy(inset, inset);
        if (cornerRounding != 0) return ui::BezierPath::roundedRect(r, cornerRounding);
        return ui::BezierPath::rect(r);
    }
    if (isPolygon()) return polygonPath(scale, inset, cornerRounding);
    base::logf("bezierPathWithScale:inset:cornerRounding: Unrecognized type %s", type_.c_str());
    return std::nullopt;
}

ui::BezierPath CollageElement::polygonPath(base::Size scale, double inset, double rounding) const {
    std::vector<base::Point> scaled = points();
    for (auto& p : scaled) p = {p.x * scale.width, p.y * scale.height};
    const size_t n = scaled.size();
    std::vector<base::Point> moved = scaled;
    // Each corner moves to where its two edges meet after both are shifted by the inset. The
    // normal (-y, x) turns edge (100,0) into (0,1), so with y downwards the points must run
    // clockwise on screen for the shift to go inwards: (0,0), (100,0), (100,100), (0,100) with
    // inset 10 moves the first corner to (10,10).
    if (inset > 0.5) {
        auto unitNormal = [](base::Point e) {
            const float length = std::sqrt(float(e.x * e.x + e.y * e.y));
            return base::Point{-e.y / length, e.x / length};
        };
        for (size_t i = 0; i < n; ++i) {
            // Adding n before the modulo keeps the unsigned index from wrapping at i = 0, where
            // the previous point is the last one.
            const base::Point a = scaled[(i + n - 1) % n], p = scaled[i], b = scaled[(i + 1) % n];
            const base::Point u1 = unitNormal(subtractPoints(p, a)), u2 = unitNormal(subtractPoints(b, p));
            const base::Point d1{inset * u1.x, inset * u1.y}, d2{inset * u2.x, inset * u2.y};
            base::Point meet;
            if (intersectSegments(addPoints(a, d1), addPoints(p, d1), addPoints(p, d2), addPoints(b, d2),
                                  &meet))
                moved[i] = meet;
            else
                base::log("bezierPathWithScale:inset:cornerRounding: Failed to find intersection");
        }
    }
    ui::BezierPath path;
    if (rounding < 0.5) {
        path.moveTo(moved[0]);
        for (size_t i = 1; i < n; ++i) path.lineTo(moved[i]);
        path.lineTo(moved[0]);
        return path;
    }
    // Round k handles corner k + 1, so four points are rounded in the order 1, 2, 3, 0. The line
    // stops at q1 short of the corner, and a quadratic curve with the corner as control point
    // leads to q2 on the next edge.
    for (size_t k = 0; k < n; ++k) {
        const base::Point a = moved[k], b = moved[(k + 1) % n], c = moved[(k + 2) % n];
        const base::Point q1 = pointAlongSegment(false, a, b, rounding);
        const base::Point q2 = pointAlongSegment(true, b, c, rounding);
        if (k == 0)
            path.moveTo(q1);
        else
            path.lineTo(q1);
        path.quadCurveTo(q2, b);
    }
    return path;
}

base::Point CollageElement::centerPoint() const {
    if (!isPolygon()) return boundingRect_.center();
    const auto p = points();
    double sx = 0, sy = 0;
    for (const auto& point : p) sx += point.x, sy += point.y;
    // This averages the vertices, not the area, so an extra point on one side pulls the result
    // towards it: a square of side 4 from the origin with an added point (0,2) gives x = 8 / 5 =
    // 1.6 instead of 2.
    return {sx / double(p.size()), sy / double(p.size())};
}

std::string CollageElement::description() const {
    return "CollageElement type=" + type_ + " boundingRect=" + boundingRect_.description() +
           " coordinates=" + numberListDescription(coordinates_);
}
