// The map view: fitting a rectangle with padding, region changes reported, the spatial index,
// annotation views made only for what is in view (default pins when the delegate gives none),
// selection with a callout and its accessory, and the offline base map under everything.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <QBuffer>

#include "ScriptedHttp.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/maps/BaseMap.h"
#include "platform/maps/MapView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace {

using namespace maps;

// Qt allows one application object per process, so this makes one on the first call only if none
// exists yet, and returns whichever instance is current. Every test here calls it first, because
// the drawing and image code needs a live QGuiApplication.
QGuiApplication& application() {
    // QGuiApplication keeps references to argc and argv for as long as it lives, so all three
    // variables are static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "test_maps";
    static char* argv[] = {name, nullptr};
    // A static initialiser runs once, so later calls skip straight to the return. The object is
    // deliberately left allocated until the process ends.
    static auto* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
    return *static_cast<QGuiApplication*>(QGuiApplication::instance());
}

// Records what the map view reports so that tests can assert on counts and identities. With
// customViews off, viewForAnnotation returns null and the map falls back to its default pin. With
// it on, each annotation gets a view with a callout and a button as its right accessory.
struct RecordingDelegate : MapViewDelegate {
    int regionChanges = 0;
    std::vector<std::shared_ptr<AnnotationView>> added;
    // Plain pointers, compared for identity only; the tests never use them to reach a view.
    std::vector<AnnotationView*> selected;
    int accessoryTaps = 0;
    bool customViews = false;
    std::shared_ptr<AnnotationView> viewForAnnotation(MapView&, const std::shared_ptr<Annotation>& annotation) override {
        if (!customViews) return nullptr;
        auto view = std::make_shared<AnnotationView>(annotation, "photo");
        view->setCanShowCallout(true);
        view->setRightCalloutAccessoryView(ui::Button::create(ui::ButtonType::DetailDisclosure));
        return view;
    }
    // Views are appended across calls, so the size of this list is the total since the delegate
    // was created, not the size of the latest batch.
    void didAddAnnotationViews(MapView&, const std::vector<std::shared_ptr<AnnotationView>>& views) override {
        added.insert(added.end(), views.begin(), views.end());
    }
    void didSelectAnnotationView(MapView&, AnnotationView& view) override { selected.push_back(&view); }
    void regionDidChangeAnimated(MapView&, bool) override { ++regionChanges; }
    void calloutAccessoryControlTapped(MapView&, AnnotationView&, ui::Control&) override { ++accessoryTaps; }
};

// With the default title the annotation carries an empty string as its title, not an absent one.
std::shared_ptr<PointAnnotation> pointAt(double latitude, double longitude, const char* title = "") {
    auto annotation = std::make_shared<PointAnnotation>();
    annotation->setCoordinate({latitude, longitude});
    annotation->setTitle(std::string(title));
    return annotation;
}

// Checks the fit as plain arithmetic: zoomScale counts map points per view point, so a larger
// scale shows more of the world.
TEST(MapViewTest, FittingARectangleWithPaddingAndReportingTheChange) {
    application();
    auto map = std::make_shared<MapView>(base::Rect{0, 0, 400, 600});
    auto delegate = std::make_shared<RecordingDelegate>();
    map->setDelegate(delegate);
    MapPoint centre = mapPointForCoordinate({48.8584, 2.2945});
    MapRect rect{{centre.x - 500, centre.y - 250}, {1000, 500}};
    // Margins of 160 on each side leave 400 - 320 = 80 points across and 600 - 320 = 280 down. The
    // width needs 1000 / 80 = 12.5 map points per point and the height only 500 / 280, about 1.8,
    // so the larger scale must win or the rectangle would not fit.
    map->setVisibleMapRect(rect, {160, 160, 160, 160}, false);
    EXPECT_EQ(delegate->regionChanges, 1);
    // 1000 map points across the 80 points left between the margins.
    EXPECT_NEAR(map->zoomScale(), 1000.0 / 80, 1e-9);
    // The margins are equal on opposite sides, so the rectangle's centre lands on the view's
    // centre, (200, 300). The conversion back to a coordinate has to agree with it.
    base::Point p = map->pointForMapPoint(centre);
    EXPECT_NEAR(p.x, 200, 1e-6);
    EXPECT_NEAR(p.y, 300, 1e-6);
    Coordinate back = map->convertPointToCoordinate({200, 300}, map.get());
    EXPECT_NEAR(back.latitude, 48.8584, 1e-9);

    // Fitted regions keep their centre and take the view's shape.
    CoordinateRegion fitted = map->regionThatFits(regionMakeWithDistance({10, 20}, 5000, 5000));
    EXPECT_NEAR(fitted.center.latitude, 10, 1e-9);
    // At latitude 10 a 5 km square spans slightly more degrees of longitude (about 0.0456) than of
    // latitude (about 0.0449). The comparison therefore holds only if the height was stretched to
    // the 400 by 600 shape of the view.
    EXPECT_GT(fitted.span.latitudeDelta, fitted.span.longitudeDelta);

    // A null rectangle changes nothing.
    map->setVisibleMapRect(MapRect::null(), {}, false);
    // The count is still 1 from the first call, which also shows that regionThatFits only computes
    // a region and does not move the map.
    EXPECT_EQ(delegate->regionChanges, 1);
}

TEST(MapViewTest, SpatialIndexAndViewsForWhatIsInView) {
    application();
    auto map = std::make_shared<MapView>(base::Rect{0, 0, 400, 400});
    auto delegate = std::make_shared<RecordingDelegate>();
    map->setDelegate(delegate);
    // The region is set before the annotations are added, so whether each one gets a view is
    // decided against a 20 km region around London. Paris lies more than 300 km away.
    map->setRegion(regionMakeWithDistance({51.5, -0.12}, 20000, 20000), false);
    auto london = pointAt(51.5, -0.12), paris = pointAt(48.8584, 2.2945);
    map->addAnnotations({london, paris});
    EXPECT_TRUE(map->viewForAnnotation(london.get()));
    EXPECT_FALSE(map->viewForAnnotation(paris.get())) << "no view off screen";
    ASSERT_EQ(delegate->added.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<PinAnnotationView>(delegate->added[0])) << "the default pin";

    // The index is probed with a rectangle of two map points a side. Centred on London it finds
    // the one annotation; starting one map point further east it finds none.
    MapPoint l = mapPointForCoordinate({51.5, -0.12});
    EXPECT_EQ(map->annotationsInMapRect({{l.x - 1, l.y - 1}, {2, 2}}).size(), 1u);
    EXPECT_TRUE(map->annotationsInMapRect({{l.x + 1, l.y - 1}, {2, 2}}).empty());

    // A map view that is never shown still answers as an index, and makes no views.
    auto hidden = std::make_shared<MapView>(base::Rect{});
    // The same annotation objects go into a second map view, so an annotation can belong to two
    // maps at once. The photo map's clustering relies on this, with one frameless map as its
    // index.
    hidden->addAnnotations({london, paris});
    EXPECT_EQ(hidden->annotationsInMapRect(MapRect::world()).size(), 2u);
    EXPECT_FALSE(hidden->viewForAnnotation(london.get()));

    // Moving the centre is enough for the view of a newly visible annotation to exist when the
    // call returns; the test does not run the loop in between.
    map->setCenterCoordinate({48.8584, 2.2945}, false);
    EXPECT_TRUE(map->viewForAnnotation(paris.get()));
    map->removeAnnotation(paris);
    EXPECT_FALSE(map->viewForAnnotation(paris.get()));
    // Removal drops both the view and the annotation. London stays in the list although it is now
    // out of view, because annotations() is independent of what is shown.
    EXPECT_EQ(map->annotations().size(), 1u);
}

TEST(MapViewTest, SelectionShowsACalloutWhoseAccessoryReachesTheDelegate) {
    application();
    auto window = std::make_shared<ui::Window>(base::Rect{0, 0, 400, 400});
    auto map = std::make_shared<MapView>(base::Rect{0, 0, 400, 400});
    window->addSubview(map);
    auto delegate = std::make_shared<RecordingDelegate>();
    // This has to be set before the annotation is added, since the delegate is asked for the view
    // at that point and would otherwise give the default pin.
    delegate->customViews = true;
    map->setDelegate(delegate);
    auto place = pointAt(-33.8688, 151.2093, "Sydney");
    map->setRegion(regionMakeWithDistance(place->coordinate(), 5000, 5000), false);
    map->addAnnotation(place);
    auto view = map->viewForAnnotation(place.get());
    ASSERT_TRUE(view);
    map->selectAnnotation(place, false);
    // A selection made in code reaches the delegate just as the test expects of a tap, and with
    // the same view object that viewForAnnotation returned.
    ASSERT_EQ(delegate->selected.size(), 1u);
    EXPECT_EQ(delegate->selected[0], view.get());
    ASSERT_TRUE(map->calloutView());
    // The event is sent straight to the accessory control, so this checks the wiring from control
    // to delegate and not where the callout is laid out.
    view->rightCalloutAccessoryView()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate->accessoryTaps, 1);
    map->deselectAnnotation(place, false);
    EXPECT_FALSE(map->calloutView());
    EXPECT_TRUE(map->selectedAnnotations().empty());
}

// The wheel zooms about the pointer: the place under it stays under it, in and out, away from the centre.
TEST(MapViewTest, TheWheelZoomsAboutThePointer) {
    application();
    // Time moves only through advance(), which lets the test take the zoom to its end without
    // waiting.
    base::ScopedFakeClock clock;
    auto window = std::make_shared<ui::Window>(base::Rect{0, 0, 400, 400});
    auto map = std::make_shared<MapView>(base::Rect{0, 0, 400, 400});
    window->addSubview(map);
    window->makeKeyAndVisible();
    map->setRegion(regionMakeWithDistance({48.8566, 2.3522}, 200000, 200000), false);
    // Both turns of the wheel act on the same map, so the second starts from the scale the first
    // left behind. The place under the pointer and the scale are therefore read afresh on each
    // pass.
    for (double notches : {3.0, -2.0}) {
        SCOPED_TRACE(notches);
        // The pointer is 110 points right of and 110 above the centre of the 400-point view. A
        // zoom about the centre that halved the scale would push the place to (420, -20), far
        // outside the tolerance of one point checked below.
        const base::Point pointer{310, 90};
        const MapPoint under = map->mapPointForPoint(pointer);
        const double before = map->zoomScale();
        window->wheel(pointer, notches, false);
        // A zoom that runs over time has a full second to finish, and draining the loop runs
        // whatever it queued, before the result is read.
        clock.advance(1);
        base::RunLoop::drain();
        EXPECT_NE(map->zoomScale(), before);
        // The scale is in map points per view point, so zooming in makes it smaller; the two
        // comparisons must be both true or both false.
        EXPECT_EQ(notches > 0, map->zoomScale() < before) << "a wheel forward zooms in";
        const base::Point after = map->pointForMapPoint(under);
        EXPECT_NEAR(after.x, pointer.x, 1.0);
        EXPECT_NEAR(after.y, pointer.y, 1.0);
    }
}

TEST(MapViewTest, BaseMapHasLandWhereLandIs) {
    application();
    const BaseMap& world = BaseMap::shared();
    ASSERT_FALSE(world.isEmpty()) << "the bundle's Natural Earth map";
    EXPECT_GT(world.outlines().size(), 100u);
    // Drawn at the whole world: Africa's middle is land colour, the middle of the Pacific is water.
    auto map = std::make_shared<MapView>(base::Rect{0, 0, 512, 512});
    // The world is a square and so is the view, so the whole map fits exactly with no strip left
    // over on either side.
    map->setVisibleMapRect(MapRect::world(), false);
    auto window = std::make_shared<ui::Window>(base::Rect{0, 0, 512, 512});
    window->addSubview(map);
    // Rendering at scale 1 gives one pixel per view point, which lets colourAt use converted
    // points directly as pixel positions. Another scale would need them multiplied.
    QImage picture = window->render(1).qimage();
    auto colourAt = [&](Coordinate c) {
        base::Point p = map->pointForMapPoint(mapPointForCoordinate(c));
        return picture.pixelColor(int(p.x), int(p.y));
    };
    // Only the red and blue channels are compared, so the exact shades of the map can change
    // without breaking the test.
    QColor africa = colourAt({5, 20}), pacific = colourAt({0, -140});
    EXPECT_GT(africa.red(), africa.blue()) << "land is sand-coloured";
    EXPECT_GT(pacific.blue(), pacific.red()) << "sea is blue";
    if (auto dir = testsupport::snapshotDir(); !dir.empty()) {
        std::filesystem::create_directories(dir / "maps");
        picture.save(QString::fromStdString((dir / "maps" / "base-map-world.png").string()));
    }
}

TEST(MapViewTest, TilesAreDrawnOverTheBaseMapOnlyForWhatIsInView) {
    application();
    base::ScopedFakeClock clock;
    testsupport::TempDir folder;
    // Each tile is the same solid red, so the pixel checked later is red whichever tile covers it
    // and wherever in the tile it falls.
    QImage red(256, 256, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The handler holds png by reference, so the image is encoded before the service is created,
    // and png is declared first so that it outlives the service.
    testsupport::ScriptedHttpService server([&](const testsupport::LocalRequest&) {
        return testsupport::LocalReply{200, {{"Cache-Control", "max-age=600"}}, png.toStdString()};
    });
    auto map = std::make_shared<MapView>(base::Rect{0, 0, 256, 256});
    map->setTileCache(std::make_shared<TileCache>(folder.path().string(), server.baseURL() + "/{z}/{x}/{y}.png", server.fetcher()));
    map->setRegion(regionMakeWithDistance({48.8566, 2.3522}, 3000, 3000), false);
    auto window = std::make_shared<ui::Window>(base::Rect{0, 0, 256, 256});
    window->addSubview(map);
    window->render(1);  // asks for the tiles in view
    // The tile is fetched and decoded off the main thread; each frame draws what has arrived.
    EXPECT_TRUE(base::RunLoop::runUntil(
        [&] { return window->render(1).qimage().pixelColor(128, 128) == QColor(255, 0, 0); },
        testsupport::kWaitSeconds))
        << "the tile covers the base map";
    // Only the tiles that cover the view at its zoom were asked for (no bulk prefetching).
    auto requests = server.requests();
    EXPECT_GE(requests.size(), 1u);
    // The chosen zoom is never coarser than the screen, so a tile is drawn more than 128 and at
    // most 256 points wide. A 256-point view can then touch at most three tiles each way, 3 x 3 =
    // 9.
    EXPECT_LE(requests.size(), 9u);
    std::string zoom = "/" + std::to_string(tileZoomForScale(map->zoomScale(), 19)) + "/";
    // rfind with position 0 can match only at the start of the string, so this is a prefix test:
    // the path has to begin with the zoom level, as in the /{z}/{x}/{y}.png template.
    for (const auto& request : requests) EXPECT_EQ(request.target.rfind(zoom, 0), 0u) << request.target;
}

TEST(MapViewTest, TopologyDecodingStitchesArcs) {
    // Two arcs forming a square, the second run backwards (~1); quantised with a scale of 1 degree.
    const char* topology = R"({"type":"Topology","transform":{"scale":[1,1],"translate":[0,0]},
      "objects":{"land":{"type":"GeometryCollection","geometries":[{"type":"Polygon","arcs":[[0,-2]]}]},
                 "countries":{"type":"GeometryCollection","geometries":[{"type":"Polygon","arcs":[[0,-2]]}]}},
      "arcs":[[[0,0],[10,0],[0,10]],[[0,0],[0,10],[10,0]]]})";
    // Each arc after its first position holds differences. Arc 0 decodes to (0,0), (10,0), (10,10)
    // and arc 1 to (0,0), (0,10), (10,10). The index -2 is ~1, so arc 1 is walked from its end:
    // (10,10), (0,10), (0,0).
    auto map = BaseMap::fromTopoJSON(topology);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->landRings().size(), 1u);
    const auto& ring = map->landRings()[0];
    // Two arcs of three points share the corner where they meet, which must be kept once: 3 + 3 -
    // 1 = 5. The ring ends on its first point again.
    ASSERT_EQ(ring.size(), 5u);
    auto at = [](double lat, double lon) { return mapPointForCoordinate({lat, lon}); };
    EXPECT_EQ(ring[0], at(0, 0));
    // Topology positions put longitude first, so (10,0) is latitude 0, longitude 10.
    EXPECT_EQ(ring[1], at(0, 10));
    EXPECT_EQ(ring[2], at(10, 10));
    EXPECT_EQ(ring[3], at(10, 0));
    EXPECT_EQ(ring[4], at(0, 0));
    EXPECT_EQ(map->outlines().size(), 2u);
    // Input without the needed objects, or with an arc index beyond the list (7 in an empty one),
    // must give null rather than a partly built map.
    EXPECT_FALSE(BaseMap::fromTopoJSON("{\"arcs\":[]}"));
    EXPECT_FALSE(BaseMap::fromTopoJSON(R"({"arcs":[],"objects":{"land":{"type":"Polygon","arcs":[[7]]}}})"));
}

}  // namespace
