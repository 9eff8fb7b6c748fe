// TopoJSON decoding: quantised, delta-encoded arcs stitched into rings by index (~i runs arc i
// backwards).
#include "platform/maps/BaseMap.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/base/Bundle.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"

namespace maps {

namespace {

using json = nlohmann::json;

// Turns TopoJSON text into map-point lines ready for drawing. Arcs are decoded first, since
// geometries refer to them only by index; land polygons then become stitched rings, while country
// polygons mark which arcs are drawn as outlines. Projected lines are unwrapped so that none jumps
// across the map. Errors thrown on the way are caught in fromTopoJSON, which then returns no map
// at all.
std::vector<std::vector<Coordinate>> decodeArcs(const json& topology) {
    double sx = 1, sy = 1, tx = 0, ty = 0;
    bool quantised = topology.contains("transform");
    if (quantised) {
        const auto& transform = topology.at("transform");
        sx = transform.at("scale").at(0).get<double>();
        sy = transform.at("scale").at(1).get<double>();
        tx = transform.at("translate").at(0).get<double>();
        ty = transform.at("translate").at(1).get<double>();
    }
    std::vector<std::vector<Coordinate>> arcs;
    for (const auto& arc : topology.at("arcs")) {
        std::vector<Coordinate> points;
        double x = 0, y = 0;
        for (const auto& position : arc) {
            double px = position.at(0).get<double>(), py = position.at(1).get<double>();
            if (quantised) {
                // Quantised positions are steps from the previous point, so the sums must run over
                // the whole arc and restart for the next: steps (10, 20) and (3, -1) mean points
                // (10, 20) and (13, 19). Scale and translation apply to the sums, not to the
                // steps.
                x += px;
                y += py;
                points.push_back({y * sy + ty, x * sx + tx});
            } else {
                // TopoJSON stores x (longitude) first, while Coordinate takes latitude first,
                // hence the swap.
                points.push_back({py, px});
            }
        }
        arcs.push_back(std::move(points));
    }
    return arcs;
}

// A line that crosses the antimeridian continues past the world's edge instead of jumping back
// across the whole map; the map draws the world's neighbouring copies, which show that part.
void unwrap(BaseMap::Line& line) {
    // Each point is compared with its already shifted predecessor, so a shift carries on along the
    // line. With a world W wide, 0.99 W followed by 0.01 W differs by -0.98 W, and the second
    // point becomes 1.01 W; a following 0.02 W becomes 1.02 W.
    for (std::size_t i = 1; i < line.size(); ++i) {
        double dx = line[i].x - line[i - 1].x;
        if (dx > kMapSizeWorld / 2) line[i].x -= kMapSizeWorld * std::round(dx / kMapSizeWorld);
        if (dx < -kMapSizeWorld / 2) line[i].x += kMapSizeWorld * std::round(-dx / kMapSizeWorld);
    }
}

BaseMap::Line ringFromArcs(const json& indexes, const std::vector<std::vector<Coordinate>>& arcs) {
    BaseMap::Line ring;
    for (const auto& item : indexes) {
        long index = item.get<long>();
        bool reversed = index < 0;
        // The complement maps -1 to arc 0 and -3 to arc 2, which lets arc 0 be reversed too.
        std::size_t arcIndex = std::size_t(reversed ? ~index : index);
        if (arcIndex >= arcs.size()) throw std::out_of_range("arc index");
        std::vector<Coordinate> points = arcs[arcIndex];
        if (reversed) std::reverse(points.begin(), points.end());
        // Consecutive arcs share their joining point.
        for (std::size_t i = ring.empty() ? 0 : 1; i < points.size(); ++i)
            ring.push_back(mapPointForCoordinate(points[i]));
    }
    // Unwrapping waits until the ring is whole, because a jump can also fall where two arcs meet.
    unwrap(ring);
    return ring;
}

void collectRings(const json& geometry, const std::vector<std::vector<Coordinate>>& arcs,
                  std::vector<BaseMap::Line>& rings, std::vector<bool>* usedArcs) {
    std::string type = geometry.value("type", "");
    auto addPolygon = [&](const json& polygon) {
        for (const auto& ring : polygon) {
            rings.push_back(ringFromArcs(ring, arcs));
            // ringFromArcs has already thrown for an index beyond the arcs, so it must run before
            // these flags are set.
            if (usedArcs)
                for (const auto& item : ring) {
                    long index = item.get<long>();
                    (*usedArcs)[std::size_t(index < 0 ? ~index : index)] = true;
                }
        }
    };
    // Collections recurse, and geometry types other than these three add no rings.
    if (type == "GeometryCollection") {
        for (const auto& child : geometry.at("geometries")) collectRings(child, arcs, rings, usedArcs);
    } else if (type == "Polygon") {
        addPolygon(geometry.at("arcs"));
    } else if (type == "MultiPolygon") {
        for (const auto& polygon : geometry.at("arcs")) addPolygon(polygon);
    }
}

}  // namespace

std::optional<BaseMap> BaseMap::fromTopoJSON(const std::string& text) {
    try {
        json topology = json::parse(text);
        auto arcs = decodeArcs(topology);
        BaseMap map;
        const auto& objects = topology.at("objects");
        if (objects.contains("land")) collectRings(objects.at("land"), arcs, map.landRings_, nullptr);
        if (objects.contains("countries")) {
            std::vector<Line> countryRings;
            std::vector<bool> used(arcs.size(), false);
            // Only the flags matter from this pass. A border shared by two countries is one arc
            // used twice, so going through flagged arcs gives it a single outline.
            collectRings(objects.at("countries"), arcs, countryRings, &used);
            for (std::size_t i = 0; i < arcs.size(); ++i) {
                if (!used[i]) continue;
                Line line;
                for (const auto& coordinate : arcs[i]) line.push_back(mapPointForCoordinate(coordinate));
                unwrap(line);
                map.outlines_.push_back(std::move(line));
            }
        }
        return map;
    } catch (const std::exception& error) {
        base::logf("BaseMap: cannot read the map (%s)", error.what());
        return std::nullopt;
    }
}

const BaseMap& BaseMap::shared() {
    // The static is initialised once, even with concurrent first callers. A missing resource,
    // failed read or failed parse leaves an empty map that stays for the life of the process, with
    // no second attempt.
    static const BaseMap map = [] {
        auto path = base::Bundle::main().pathForResourcePath("Maps/countries-110m.json");
        if (!path) return BaseMap();
        auto bytes = base::File::read(*path, std::size_t(16) << 20);
        if (!bytes.ok()) return BaseMap();
        return fromTopoJSON(std::string(bytes->begin(), bytes->end())).value_or(BaseMap());
    }();
    return map;
}

}  // namespace maps
