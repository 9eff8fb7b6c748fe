// Web-Mercator arithmetic on a sphere of the WGS 84 equatorial radius.
#include "platform/maps/MapGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace maps {

namespace {
// Converts between coordinates, flat map points, metres and tiles. Map points span a square world
// with x growing eastwards and y southwards, and the region and rectangle helpers build on the two
// point conversions. Latitudes are clamped on the way into the projection, so converting there and
// back does not restore a point near a pole.
constexpr double kPi = 3.14159265358979323846;
double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }
}  // namespace

bool isValidCoordinate(Coordinate c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90 &&
           c.longitude >= -180 && c.longitude <= 180;
}

MapRect MapRect::null() {
    double inf = std::numeric_limits<double>::infinity();
    // An infinite origin marks the null rectangle, which is distinct from an empty one at a real
    // place. unionWith treats it as neutral, so a bounding box can start from it.
    return {{inf, inf}, {0, 0}};
}

bool MapRect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

bool MapRect::containsPoint(MapPoint p) const {
    // The right and bottom edges are excluded, so a point on the border of two adjoining tiles
    // belongs to just one of them.
    return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool MapRect::intersects(const MapRect& o) const {
    if (isNull() || o.isNull()) return false;
    // Strict comparisons mean that rectangles which merely share an edge do not intersect.
    return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
}

MapRect MapRect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    // Negative insets enlarge the rectangle. The size is not clamped: insetting a width of 10 by 6
    // gives -2.
    return {{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
}

MapRect MapRect::unionWith(const MapRect& o) const {
    if (isNull()) return o;
    if (o.isNull()) return *this;
    double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

MapPoint mapPointForCoordinate(Coordinate c) {
    // At a pole the sine reaches 1 or -1 and the logarithm below becomes infinite, so latitude is
    // limited first. Longitude is not, and values beyond 180 land past the world's edge.
    double latitude = std::clamp(c.latitude, -kMaxMercatorLatitude, kMaxMercatorLatitude);
    double x = (c.longitude + 180.0) / 360.0 * kMapSizeWorld;
    double sine = std::sin(radians(latitude));
    // At the equator the sine is 0 and the logarithm vanishes, leaving y at half the world size.
    double y = (0.5 - std::log((1 + sine) / (1 - sine)) / (4 * kPi)) * kMapSizeWorld;
    return {x, y};
}

Coordinate coordinateForMapPoint(MapPoint p) {
    double longitude = p.x / kMapSizeWorld * 360.0 - 180.0;
    double n = kPi * (1 - 2 * p.y / kMapSizeWorld);
    double latitude = degrees(std::atan(std::sinh(n)));
    return {latitude, longitude};
}

double mapPointsPerMeterAtLatitude(double latitude) {
    double circumference = 2 * kPi * kEarthRadiusMeters;
    // Circles of latitude shrink with the cosine while the map keeps its width: at 60 degrees a
    // metre covers twice as many points as at the equator.
    return kMapSizeWorld / (circumference * std::cos(radians(std::clamp(latitude, -kMaxMercatorLatitude,
                                                                         kMaxMercatorLatitude))));
}

double metersPerMapPointAtLatitude(double latitude) { return 1.0 / mapPointsPerMeterAtLatitude(latitude); }

double metersBetweenCoordinates(Coordinate a, Coordinate b) {
    double phi1 = radians(a.latitude), phi2 = radians(b.latitude);
    double dPhi = phi2 - phi1, dLambda = radians(b.longitude - a.longitude);
    double h = std::sin(dPhi / 2) * std::sin(dPhi / 2) +
               std::cos(phi1) * std::cos(phi2) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // The haversine root can exceed 1 slightly through rounding for opposite points, and asin
    // would then return NaN.
    return 2 * kEarthRadiusMeters * std::asin(std::min(1.0, std::sqrt(h)));
}

double metersBetweenMapPoints(MapPoint a, MapPoint b) {
    return metersBetweenCoordinates(coordinateForMapPoint(a), coordinateForMapPoint(b));
}

CoordinateRegion regionMakeWithDistance(Coordinate center, double latitudinalMeters, double longitudinalMeters) {
    double metersPerDegreeLatitude = 2 * kPi * kEarthRadiusMeters / 360.0;
    // A degree of longitude shortens towards the poles; at 60 degrees it is half as long, so the
    // same distance needs twice the span.
    double metersPerDegreeLongitude = metersPerDegreeLatitude * std::cos(radians(center.latitude));
    CoordinateSpan span{latitudinalMeters / metersPerDegreeLatitude,
                        metersPerDegreeLongitude > 0 ? longitudinalMeters / metersPerDegreeLongitude : 360.0};
    return {center, span};
}

MapRect mapRectForRegion(const CoordinateRegion& region) {
    MapPoint topLeft = mapPointForCoordinate({region.center.latitude + region.span.latitudeDelta / 2,
                                              region.center.longitude - region.span.longitudeDelta / 2});
    MapPoint bottomRight = mapPointForCoordinate({region.center.latitude - region.span.latitudeDelta / 2,
                                                  region.center.longitude + region.span.longitudeDelta / 2});
    // The rectangle may extend past the world: a centre at longitude 170 with a span of 40 ends at
    // 190.
    return {topLeft, {bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}};
}

CoordinateRegion regionForMapRect(const MapRect& rect) {
    Coordinate topLeft = coordinateForMapPoint(rect.origin);
    Coordinate bottomRight = coordinateForMapPoint({rect.maxX(), rect.maxY()});
    // The centre is the middle in map points, not the mean of the edge latitudes, because the
    // projection stretches towards the poles.
    Coordinate center = coordinateForMapPoint({rect.midX(), rect.midY()});
    return {center, {topLeft.latitude - bottomRight.latitude, bottomRight.longitude - topLeft.longitude}};
}

MapRect mapRectForTile(TileKey tile) {
    // Each zoom level doubles the tiles per side, so at zoom 2 a tile is a quarter of the world
    // wide. The shift needs a zoom from 0 to 31.
    double side = kMapSizeWorld / double(1u << tile.zoom);
    return {{tile.x * side, tile.y * side}, {side, side}};
}

int tileZoomForScale(double mapPointsPerPixel, int maxZoom) {
    // Written as a negation so that NaN takes this branch too, along with zero and negative
    // scales.
    if (!(mapPointsPerPixel > 0)) return maxZoom;
    // At zoom z a 256-pixel tile covers kMapSizeWorld / 2^z points: 2^(20 - z) points per pixel.
    double zoom = 20.0 - std::log2(mapPointsPerPixel);
    // Rounding up prefers finer tiles: 3 points per pixel gives about 18.4 and so zoom 19. Exactly
    // 4 gives 18, and the small subtraction keeps a rounding error from pushing it to 19.
    return std::clamp(int(std::ceil(zoom - 1e-9)), 0, maxZoom);
}

}  // namespace maps
