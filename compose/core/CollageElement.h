// CollageElement: one cell of a partition page template, a rectangle or a polygon in template units,
// and its outline as a path at a scale, shrunk by an inset and with rounded corners.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/base/Value.h"
#include "platform/ui/BezierPath.h"

class CollageElement {
public:
    // The element of an element dictionary ("PathType", "Coordinates" or "VertexIndices" into the
    // page's vertices), or none when the dictionary is rejected (the reason is logged).
    static std::shared_ptr<CollageElement> collageElementFromDictionary(
        const base::Value& dictionary, const std::vector<base::Point>& vertexList);

    // "Rectangle" or "Polygon".
    const std::string& type() const { return type_; }
    // Rectangle: x, y, width, height; polygon: x0, y0, x1, y1, ... (single-precision values).
    const std::vector<double>& coordinates() const { return coordinates_; }
    const base::Rect& boundingRect() const { return boundingRect_; }

    // The outline scaled by (scale.width, scale.height), without inset or rounding.
    std::optional<ui::BezierPath> bezierPathWithScale(base::Size scale) const;
    // The outline scaled, shrunk by `inset` and with corners rounded by `cornerRounding` (scaled units).
    std::optional<ui::BezierPath> bezierPathWithScale(base::Size scale, double inset,
                                                      double cornerRounding = 0) const;
    // Rectangle: the centre of its bounds; polygon: the mean of its points (template units).
    base::Point centerPoint() const;
    std::string description() const;

    bool isRectangle() const { return type_ == "Rectangle"; }
    bool isPolygon() const { return type_ == "Polygon"; }

private:
    CollageElement() = default;
    std::vector<base::Point> points() const;
    ui::BezierPath polygonPath(base::Size scale, double inset, double cornerRounding) const;

    std::string type_;
    std::vector<double> coordinates_;
    base::Rect boundingRect_;
};
