// maps geometry: coordinates, the Web-Mercator plane of map points, regions and tile addresses.
//
// The world is a square of kMapSizeWorld map points; x grows eastward from the antimeridian, y grows
// southward from the Mercator projection's northern limit (about 85.05 degrees).
#pragma once

#include <cstdint>

#include "platform/base/Geometry.h"

namespace maps {

inline constexpr double kMapSizeWorld = 268435456.0;  // 2^28: zoom level 20 at 256-point tiles
inline constexpr double kMaxMercatorLatitude = 85.0511287798066;
inline constexpr double kEarthRadiusMeters = 6378137.0;

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};
bool isValidCoordinate(Coordinate coordinate);

struct MapPoint {
    double x = 0;
    double y = 0;
    bool operator==(const MapPoint&) const = default;
};
struct MapSize {
    double width = 0;
    double height = 0;
    bool operator==(const MapSize&) const = default;
};

struct MapRect {
    MapPoint origin;
    MapSize size;

    static MapRect null();  // the rectangle of no points (origin at infinity)
    static MapRect world() { return {{0, 0}, {kMapSizeWorld, kMapSizeWorld}}; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isNull() const;
    bool isEmpty() const { return isNull() || size.width <= 0 || size.height <= 0; }
    // Half-open on the far edges, as a grid of cells needs: a point on a shared edge is in one cell.
    bool containsPoint(MapPoint point) const;
    bool intersects(const MapRect& other) const;
    MapRect insetBy(double dx, double dy) const;
    // The smallest rectangle holding both (a null one is ignored).
    MapRect unionWith(const MapRect& other) const;
    bool operator==(const MapRect&) const = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
};
struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
};

MapPoint mapPointForCoordinate(Coordinate coordinate);
Coordinate coordinateForMapPoint(MapPoint point);
// Map points per metre along the ground at a latitude (grows toward the poles).
double mapPointsPerMeterAtLatitude(double latitude);
double metersPerMapPointAtLatitude(double latitude);
// The great-circle distance between two map points, in metres.
double metersBetweenMapPoints(MapPoint a, MapPoint b);
double metersBetweenCoordinates(Coordinate a, Coordinate b);

// A region `latitudinalMeters` tall and `longitudinalMeters` wide around a centre.
CoordinateRegion regionMakeWithDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters);
MapRect mapRectForRegion(const CoordinateRegion& region);
CoordinateRegion regionForMapRect(const MapRect& rect);

// Slippy-map tile addresses ("z/x/y", 256-pixel tiles, y from the north).
struct TileKey {
    int zoom = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey&) const = default;
    auto operator<=>(const TileKey&) const = default;
};
// The map rectangle a tile covers.
MapRect mapRectForTile(TileKey tile);
// The tile zoom whose pixels are closest to (not coarser than) `mapPointsPerPixel`, within 0..maxZoom.
int tileZoomForScale(double mapPointsPerPixel, int maxZoom);

}  // namespace maps
