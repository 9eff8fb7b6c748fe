// Web-Mercator arithmetic: round trips, known points, distances, regions and tile addresses.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/maps/MapGeometry.h"

namespace {

using namespace maps;

TEST(MapGeometryTest, CoordinatesRoundTripThroughMapPoints) {
    const Coordinate cases[] = {{0, 0},         {51.5007, -0.1246}, {-33.8688, 151.2093}, {85.0, 179.999},
                                {-85.0, -180.0}, {35.6586, 139.7454}, {-0.000001, 0.000001}};
    for (const auto& coordinate : cases) {
        Coordinate back = coordinateForMapPoint(mapPointForCoordinate(coordinate));
        EXPECT_NEAR(back.latitude, coordinate.latitude, 1e-9) << coordinate.latitude << "," << coordinate.longitude;
        EXPECT_NEAR(back.longitude, coordinate.longitude, 1e-9) << coordinate.latitude << "," << coordinate.longitude;
    }
}

TEST(MapGeometryTest, KnownPointsOfTheWorldSquare) {
    struct Case {
        Coordinate coordinate;
        MapPoint point;
    } cases[] = {
        {{0, 0}, {kMapSizeWorld / 2, kMapSizeWorld / 2}},
        {{0, -180}, {0, kMapSizeWorld / 2}},
        {{kMaxMercatorLatitude, 0}, {kMapSizeWorld / 2, 0}},
        {{-kMaxMercatorLatitude, 90}, {kMapSizeWorld * 0.75, kMapSizeWorld}},
        {{89.9, 0}, {kMapSizeWorld / 2, 0}},  // beyond the projection's edge: clamped, not infinite
    };
    for (const auto& c : cases) {
        MapPoint p = mapPointForCoordinate(c.coordinate);
        EXPECT_NEAR(p.x, c.point.x, 1e-3);
        EXPECT_NEAR(p.y, c.point.y, 1e-3);
    }
}

TEST(MapGeometryTest, DistancesAndScales) {
    // One degree of latitude is about 111.3 km on this sphere.
    EXPECT_NEAR(metersBetweenCoordinates({0, 0}, {1, 0}), 111319.5, 1);
    MapPoint a = mapPointForCoordinate({48.8584, 2.2945}), b = mapPointForCoordinate({48.8606, 2.3376});
    EXPECT_NEAR(metersBetweenMapPoints(a, b), 3160, 40);
    // The equator's factor, and twice as many points per metre at 60 degrees.
    EXPECT_NEAR(mapPointsPerMeterAtLatitude(0), kMapSizeWorld / 40075016.686, 1e-9);
    EXPECT_NEAR(mapPointsPerMeterAtLatitude(60) / mapPointsPerMeterAtLatitude(0), 2.0, 1e-9);
}

TEST(MapGeometryTest, RegionsAndRectanglesAgree) {
    CoordinateRegion region = regionMakeWithDistance({-33.8688, 151.2093}, 5000, 5000);
    MapRect rect = mapRectForRegion(region);
    double metresPerPoint = metersPerMapPointAtLatitude(-33.8688);
    EXPECT_NEAR(rect.size.width * metresPerPoint, 5000, 5);
    EXPECT_NEAR(rect.size.height * metresPerPoint, 5000, 5);
    CoordinateRegion back = regionForMapRect(rect);
    EXPECT_NEAR(back.center.latitude, -33.8688, 1e-5);  // the Mercator middle of 5 km, not the arithmetic one
    EXPECT_NEAR(back.center.longitude, 151.2093, 1e-6);
    EXPECT_NEAR(back.span.latitudeDelta, region.span.latitudeDelta, 1e-6);
}

TEST(MapGeometryTest, RectanglesAreHalfOpenAndNullIsEmpty) {
    MapRect cell{{0, 0}, {10, 10}};
    EXPECT_TRUE(cell.containsPoint({0, 0}));
    EXPECT_FALSE(cell.containsPoint({10, 5}));  // belongs to the next cell
    EXPECT_TRUE(MapRect::null().isNull());
    EXPECT_TRUE(MapRect::null().isEmpty());
    EXPECT_FALSE(MapRect::null().containsPoint({0, 0}));
    EXPECT_EQ(MapRect::null().unionWith(cell), cell);
}

TEST(MapGeometryTest, TileAddresses) {
    EXPECT_EQ(mapRectForTile({0, 0, 0}), MapRect::world());
    MapRect tile = mapRectForTile({2, 3, 1});
    EXPECT_DOUBLE_EQ(tile.origin.x, 3 * kMapSizeWorld / 4);
    EXPECT_DOUBLE_EQ(tile.origin.y, kMapSizeWorld / 4);
    // 256 pixels across the world is zoom 0; a pixel of one map point is zoom 20 (capped at 19).
    EXPECT_EQ(tileZoomForScale(kMapSizeWorld / 256, 19), 0);
    EXPECT_EQ(tileZoomForScale(kMapSizeWorld / 512, 19), 1);
    EXPECT_EQ(tileZoomForScale(kMapSizeWorld / 400, 19), 1);  // never coarser than the screen
    EXPECT_EQ(tileZoomForScale(1, 19), 19);
}

}  // namespace
