// maps::BaseMap: the offline world map drawn under the tiles: land areas and country outlines at
// 1:110m, read from the bundle's TopoJSON ("Maps/countries-110m.json").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/maps/MapGeometry.h"

namespace maps {

class BaseMap {
public:
    using Line = std::vector<MapPoint>;

    // Reads a TopoJSON topology with "land" and "countries" objects; none when it cannot be read.
    static std::optional<BaseMap> fromTopoJSON(const std::string& text);
    // The bundle's map, read once; an empty map (nothing drawn) when the bundle lacks it.
    static const BaseMap& shared();

    // Closed rings of the land polygons (outer rings and holes alike, filled even-odd).
    const std::vector<Line>& landRings() const { return landRings_; }
    // Every arc of the country shapes once: coastlines and borders.
    const std::vector<Line>& outlines() const { return outlines_; }
    bool isEmpty() const { return landRings_.empty(); }

private:
    std::vector<Line> landRings_, outlines_;
};

}  // namespace maps
