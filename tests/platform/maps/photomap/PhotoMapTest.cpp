// The photo map: clustering of point sets at several zoom levels (as a table), the faults around it
// (a zero cell side, a map with no area, absorbed cells leaving nothing behind), unfolding when
// zooming in, the fitting of the first region, opening a cluster, and a picture of clusters over the
// offline base map.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <filesystem>

#include "browser/ui/ZOVPhotoMapClustering.h"
#include "browser/ui/ZOVPhotoMapViewController.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "app/ui/AppUiTestSupport.h"
#include "support/TestSupport.h"
#include "support/WindowGestures.h"

namespace {

using apptest::ensureApplication;

// One row of test data; the tests write it as {latitude, longitude, date}.
struct Point {
    double latitude, longitude;
    std::optional<double> date;  // seconds since the reference date; none: undated
};

// The map's delegate hands new views to the clustering, as the photo map screen does.
struct UnfoldingDelegate : maps::MapViewDelegate {
    // Not owned. It stays null until the harness fills it in, and views added before that are
    // ignored.
    ZOVPhotoMapClustering* clustering = nullptr;
    void didAddAnnotationViews(maps::MapView&, const std::vector<std::shared_ptr<maps::AnnotationView>>& views) override {
        if (clustering) clustering->didAddAnnotationViews(views);
    }
};

// Sets up the two maps that the clustering works between. The map without a frame holds every
// annotation and serves only as an index; the one in the window receives the representatives. A
// test calls add() to fill the index and show() to move the visible map and cluster again.
class ClusteringHarness {
public:
    ClusteringHarness() {
        window = std::make_shared<ui::Window>(base::Rect{0, 0, 400, 600});
        map = std::make_shared<maps::MapView>(base::Rect{0, 0, 400, 600});
        window->addSubview(map);
        all = std::make_shared<maps::MapView>(base::Rect{});
        // There are no real photos behind these annotations, so the picture callback returns an
        // empty image.
        clustering = std::make_unique<ZOVPhotoMapClustering>(map, all, [](const PhotoAnnotation&) {
            return ui::Image();
        });
        // The pointer is set before the map gets its delegate, so no view can be reported while
        // the delegate has no clustering. The delegate itself already exists, from its member
        // initialiser.
        delegate->clustering = clustering.get();
        map->setDelegate(delegate);
    }
    void add(const std::vector<Point>& points) {
        for (const auto& p : points) {
            // A null asset is enough, since clustering is tested here only through coordinates,
            // dates and titles.
            auto annotation = std::make_shared<PhotoAnnotation>(
                nullptr, "item", maps::Coordinate{p.latitude, p.longitude},
                p.date ? std::optional<base::Date>(base::Date{*p.date}) : std::nullopt);
            // Kept in the order added, so a test can reach an item by its position even after it
            // was folded away and left the visible map.
            annotations.push_back(annotation);
            all->addAnnotation(annotation);
        }
    }
    // The harness delegate does not forward region changes, so after moving the map the clustering
    // has to be updated by hand. The region comes first because the update works from what is then
    // visible.
    void show(maps::Coordinate centre, double metres) {
        map->setRegion(maps::regionMakeWithDistance(centre, metres, metres), false);
        clustering->updateVisibleAnnotations();
        clock.advance(0.5);  // every fold and unfold finishes
    }
    // The sizes of the clusters on the map, largest first.
    std::vector<std::size_t> clusterSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& annotation : map->annotations()) {
            auto photo = std::dynamic_pointer_cast<PhotoAnnotation>(annotation);
            // The contained annotations do not include the representative, hence the + 1. An
            // annotation without a list counts as a cluster of one.
            sizes.push_back(photo->containedAnnotations ? photo->containedAnnotations->size() + 1 : 1);
        }
        // Sorting through reverse iterators puts the largest first, which makes the result
        // independent of the map's own order.
        std::sort(sizes.rbegin(), sizes.rend());
        return sizes;
    }
    // The index follows the visible map's order, which is not the order of add(). An index out of
    // range throws.
    std::shared_ptr<PhotoAnnotation> shown(std::size_t index) const {
        return std::dynamic_pointer_cast<PhotoAnnotation>(map->annotations().at(index));
    }

    // Declared first, so the fake clock is in place before the maps and the clustering are built
    // and is still there while they are destroyed.
    base::ScopedFakeClock clock;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<maps::MapView> map, all;
    std::unique_ptr<ZOVPhotoMapClustering> clustering;
    std::shared_ptr<UnfoldingDelegate> delegate = std::make_shared<UnfoldingDelegate>();
    std::vector<std::shared_ptr<PhotoAnnotation>> annotations;
};

TEST(PhotoMapClusteringTest, PointSetsAtSeveralZoomLevels) {
    ensureApplication();
    const maps::Coordinate paris{48.8566, 2.3522};
    // Three items a few hundred metres apart in Paris, one in Lyon, one in Berlin.
    const std::vector<Point> points = {{48.8566, 2.3522, 100}, {48.8584, 2.2945, 200}, {48.8606, 2.3376, 300},
                                       {45.7640, 4.8357, 400}, {52.5200, 13.4050, 500}};
    struct Case {
        const char* name;
        maps::Coordinate centre;
        double metres;
        std::vector<std::size_t> sizes;  // of the clusters on the map (the area reaches two screens out)
    } cases[] = {
        {"street level: every Paris item apart", paris, 2000, {1, 1, 1}},
        {"city level: Paris in one cluster, the rest beyond the area", paris, 40000, {3}},
        {"country level: Paris, Lyon and Berlin apart", paris, 900000, {3, 1, 1}},
        {"continent level: all in one", paris, 8000000, {5}},
    };
    for (const auto& c : cases) {
        // A new harness for each row, because clustering takes account of what is already on the
        // map and an earlier zoom level could change the result.
        ClusteringHarness harness;
        harness.add(points);
        harness.show(c.centre, c.metres);
        EXPECT_EQ(harness.clusterSizes(), c.sizes) << c.name;
        // Every item is on the map or folded into exactly one representative that is.
        std::size_t accounted = 0;
        for (const auto& a : harness.map->annotations()) {
            auto p = std::dynamic_pointer_cast<PhotoAnnotation>(a);
            accounted += 1 + (p->containedAnnotations ? p->containedAnnotations->size() : 0);
        }
        // Closer in, items beyond the clustered area may be missing, as at 40 km where only the
        // three Paris items count, so 5 is just an upper limit; a larger sum would mean an item
        // counted twice. At continent level everything is in the area and the sum must be exact.
        if (c.metres < 1e6) {
            EXPECT_LE(accounted, 5u) << c.name;
        } else {
            EXPECT_EQ(accounted, 5u) << c.name;
        }
    }
}

TEST(PhotoMapClusteringTest, TwoItemsAtOnePlaceAndTheRepresentativeChoice) {
    ensureApplication();
    ClusteringHarness harness;
    // The undated item is preferred when none of the cell is on the map yet; then the newest.
    harness.add({{10, 10, 100}, {10, 10, std::nullopt}, {10, 10, 300}});
    // All three share one coordinate, so they fall into one cell at any zoom and only the choice
    // of representative is being tested.
    harness.show({10, 10}, 5000);
    ASSERT_EQ(harness.map->annotations().size(), 1u);
    auto representative = harness.shown(0);
    EXPECT_FALSE(representative->creationDate()) << "the undated item represents the cell";
    EXPECT_EQ(representative->title(), "3 Photos");
    // The links must agree in both directions: each member names its representative, and no member
    // keeps a list of its own, so clusters are never nested.
    for (const auto& member : *representative->containedAnnotations) {
        EXPECT_EQ(member->clusterAnnotation, representative);
        EXPECT_FALSE(member->containedAnnotations);
    }

    ClusteringHarness dated;
    // The newest item is in the middle of the list, so picking simply the first or the last would
    // fail.
    dated.add({{10, 10, 100}, {10, 10, 300}, {10, 10, 200}});
    dated.show({10, 10}, 5000);
    ASSERT_EQ(dated.map->annotations().size(), 1u);
    EXPECT_EQ(dated.shown(0)->creationDate()->secondsSinceReferenceDate, 300) << "the newest";

    ClusteringHarness single;
    single.add({{10, 10, 100}});
    single.show({10, 10}, 5000);
    ASSERT_EQ(single.map->annotations().size(), 1u);
    EXPECT_EQ(single.shown(0)->title(), "item");
    // An item alone in its cell keeps its own title. Its list of members is present but empty, so
    // code that reads it must tell an empty list from a null one.
    EXPECT_TRUE(single.shown(0)->containedAnnotations && single.shown(0)->containedAnnotations->empty());
}

TEST(PhotoMapClusteringTest, ZeroCellSideAndMapWithoutAreaDoNothing) {
    ensureApplication();
    ClusteringHarness harness;
    harness.add({{10, 10, 100}, {10.001, 10, 200}});
    harness.clustering->bucketSize = 0;  // would divide by zero and never leave the grid
    harness.show({10, 10}, 5000);
    EXPECT_TRUE(harness.map->annotations().empty());

    ClusteringHarness hidden;
    hidden.add({{10, 10, 100}});
    // The map loses its area only after the annotation is in the index, so an empty result comes
    // from the missing area and not from missing data.
    hidden.map->setFrame({0, 0, 0, 0});
    hidden.clustering->updateVisibleAnnotations();
    EXPECT_TRUE(hidden.map->annotations().empty());
}

TEST(PhotoMapClusteringTest, ZoomingOutFoldsEveryShownMemberAndZoomingInUnfolds) {
    ensureApplication();
    ClusteringHarness harness;
    // Three items about a hundred and two hundred metres apart.
    harness.add({{48.8566, 2.3522, 100}, {48.8575, 2.3522, 150}, {48.8566, 2.3549, 300}});
    const maps::Coordinate centre{48.8570, 2.3535};
    harness.show(centre, 300);
    EXPECT_EQ(harness.map->annotations().size(), 3u) << "close up, all three apart";

    // The same harness is used again on purpose: all three items are on the map now, so two have
    // to be removed from it and not merely left out.
    harness.show(centre, 60000);
    ASSERT_EQ(harness.map->annotations().size(), 1u) << "absorbed annotations leave the map";
    auto representative = harness.shown(0);
    EXPECT_EQ(representative->containedAnnotations->size(), 2u);
    EXPECT_EQ(representative->title(), "3 Photos");
    std::shared_ptr<PhotoAnnotation> member;
    for (const auto& a : harness.annotations) {
        if (a == representative) continue;
        member = a;
        // Both sides of the fold are checked: the view is gone from the map, and the annotation
        // knows the representative it was folded into.
        EXPECT_FALSE(harness.map->viewForAnnotation(a.get())) << "no member's view stays behind";
        EXPECT_EQ(a->clusterAnnotation, representative);
    }
    // Folded members keep their own coordinates once the animation is over.
    EXPECT_DOUBLE_EQ(harness.annotations[1]->coordinate().latitude, 48.8575);

    // Zoom in again: the members appear at the cluster's point and move out to their own.
    maps::Coordinate clusterPoint = representative->coordinate();
    // Does the same as show() but without moving the clock, since show() would run the unfolding
    // to its end before its start could be looked at.
    harness.map->setRegion(maps::regionMakeWithDistance(centre, 300, 300), false);
    harness.clustering->updateVisibleAnnotations();
    ASSERT_TRUE(harness.map->containsAnnotation(member.get()));
    auto view = harness.map->viewForAnnotation(member.get());
    ASSERT_TRUE(view);
    base::Point start = harness.map->convertCoordinateToPoint(clusterPoint, harness.map.get());
    base::Point end = harness.map->convertCoordinateToPoint(member->coordinate(), harness.map.get());
    // Ten milliseconds in, the view has hardly moved. The presentation centre gives the position
    // currently drawn, so the test asks whether it is nearer to the cluster's point than to the
    // member's own.
    harness.clock.advance(0.01);
    base::Point early = view->presentationCenter();
    EXPECT_LT(std::hypot(early.x - start.x, early.y - start.y), std::hypot(early.x - end.x, early.y - end.y))
        << "starts at the cluster";
    harness.clock.advance(0.5);
    base::Point late = view->presentationCenter();
    // A view need not be centred on its coordinate, so its resting place is the converted point
    // plus the view's own offset.
    EXPECT_NEAR(late.x, end.x + view->centerOffset().x, 0.5);
    EXPECT_NEAR(late.y, end.y + view->centerOffset().y, 0.5);
    EXPECT_EQ(harness.map->annotations().size(), 3u);
}

// Runs the real map screen against a photo library in a temporary home. Tests add photos first and
// then call open(), so the first region is fitted to what is already in the library.
class PhotoMapScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        // The same size in points as the window that open() creates, so the screen is laid out as
        // on a phone.
        ui::Screen::main().configure(base::Size{375, 667}, 2, ui::UserInterfaceIdiom::Phone);
        library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        // Set before any controller is opened, so that the screen finds the library already
        // readable.
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }

    // Writes a small picture of one colour, imports it in a library change and returns the asset
    // made from it. Without a location the asset is created with none set, which is different from
    // one at 0, 0.
    std::shared_ptr<ZOVAsset> addPhoto(QColor colour, double date, std::optional<photos::Location> location) {
        // The counter gives every picture its own file name within a test.
        auto path = home.path() / ("photo-" + std::to_string(counter++) + ".png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path.string()), "PNG");
        std::string identifier;
        auto applied = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
            request.setCreationDate(base::Date{date});
            if (location) request.setLocation(*location);
            // The asset can be fetched only after the change has been applied, so its identifier
            // is taken from the placeholder inside the block and used for the fetch afterwards.
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        EXPECT_TRUE(applied.ok());
        auto fetched = library->fetchAssetsWithLocalIdentifiers({identifier});
        return ZOVAsset::assetWithPHAsset(fetched.firstObject());
    }

    // The collection and the assets of interest are given to the controller before its view is
    // loaded. An empty list of interest leaves the map to frame all located items.
    std::shared_ptr<ZOVPhotoMapViewController> open(std::vector<std::shared_ptr<ZOVAsset>> ofInterest) {
        auto controller = std::make_shared<ZOVPhotoMapViewController>();
        controller->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
        controller->setAssetsOfInterest(std::move(ofInterest));
        window = std::make_shared<ui::Window>(base::Rect{0, 0, 375, 667});
        window->setRootViewController(controller);
        controller->loadViewIfNeeded();
        // The map view exists only once the view is loaded, and the cache has to go before the
        // window is shown, or the first frame could already ask for tiles.
        controller->mapView()->setTileCache(nullptr);  // the offline map only: no tile server is asked
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        // Half a second of fake time lets opening animations finish, so tests see the map at rest.
        clock.advance(0.5);
        return controller;
    }

    // Declared first and so destroyed last: the temporary folder outlives the library, window and
    // clock that are used with it.
    testsupport::ScopedHome home;
    base::ScopedFakeClock clock;
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<ui::Window> window;
    int counter = 0;
};

TEST_F(PhotoMapScreenTest, OneItemIsFramedInFourHundredMetresPlusTheMargin) {
    auto item = addPhoto(QColor(200, 40, 40), 1000, photos::Location{-33.8688, 151.2093, 0});
    addPhoto(QColor(40, 40, 200), 2000, std::nullopt);  // left off the map
    auto controller = open({});
    auto& map = *controller->mapView();
    ASSERT_EQ(map.annotations().size(), 1u);
    maps::MapRect visible = map.visibleMapRect();
    // The side is converted with the equator's factor although the item is at latitude -33.87. In
    // map points it is the same everywhere, but on the ground there it covers about 400 x
    // cos(33.87°), or 332 m.
    double square = 400 * maps::mapPointsPerMeterAtLatitude(0);
    // The square fills the width between the 160-point margins.
    double expectedScale = std::max(square / (map.bounds().size.width - 320), square / (map.bounds().size.height - 320));
    EXPECT_NEAR(map.zoomScale(), expectedScale, expectedScale * 1e-6);
    maps::MapPoint centre = maps::mapPointForCoordinate({-33.8688, 151.2093});
    EXPECT_NEAR(visible.midX(), centre.x, 1);
    EXPECT_NEAR(visible.midY(), centre.y, 1);

    // Tapping it opens the grid on a transient collection of that one item.
    std::shared_ptr<ZOVAssetCollection> opened;
    // Replaces what the controller would do to present the grid, so the test can look at the
    // collection it was given.
    controller->setThumbnailsPresenter([&](std::shared_ptr<ZOVAssetCollection> collection) { opened = collection; });
    auto view = map.viewForAnnotation(map.annotations()[0].get());
    ASSERT_TRUE(view);
    // The presenter has to be called within this very call, as no loop is run before the check.
    // Being deselected again, the same item can be picked a second time.
    map.selectAnnotation(map.annotations()[0], false);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(map.selectedAnnotations().empty()) << "deselected again";
    (void)item;
}

// A cluster tapped where the map draws it opens the grid titled with the count of its items.
TEST_F(PhotoMapScreenTest, ATappedClusterOpensItsItemsTitledWithTheirCount) {
    // One place for all three, so they make a single cluster whatever the zoom; the dates differ
    // by a second each.
    for (int i = 0; i < 3; ++i) addPhoto(QColor(200, 40, 40), 1000 + i, photos::Location{48.8566, 2.3522, 0});
    auto controller = open({});
    auto& map = *controller->mapView();
    ASSERT_EQ(map.annotations().size(), 1u);
    std::shared_ptr<ZOVAssetCollection> opened;
    controller->setThumbnailsPresenter([&](std::shared_ptr<ZOVAssetCollection> collection) { opened = collection; });
    auto view = map.viewForAnnotation(map.annotations()[0].get());
    ASSERT_TRUE(view);
    // Goes through the window's own gesture handling at the place where the view is drawn, so it
    // also fails if the cluster is drawn somewhere other than where it responds.
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, view));
    // Time stands still under the fake clock, so the condition itself moves it by 0.05 s on each
    // check; anything in the tap that waits for time to pass could not finish otherwise.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { clock.advance(0.05); return bool(opened); }, 10));
    EXPECT_EQ(opened->localizedTitle(), std::optional<std::string>("3 Photos"));
}

TEST_F(PhotoMapScreenTest, ItemsOnThreeContinentsAreAllInViewAndTheMapZoomsOutToTheWholeWorld) {
    // From New York to Sydney is about 225 degrees, 0.63 of the world's width. Fitting that into
    // the 55 points between the margins would make a 375-point view over four worlds wide. The
    // limit of one world takes precedence over the margins, and the items must still be inside.
    const photos::Location places[] = {{48.8566, 2.3522, 0}, {40.7128, -74.0060, 0}, {-33.8688, 151.2093, 0}};
    for (const auto& place : places) addPhoto(QColor(200, 40, 40), 1000, place);
    auto controller = open({});
    auto& map = *controller->mapView();
    const base::Rect shown = map.bounds();
    for (const auto& place : places) {
        const base::Point point = map.convertCoordinateToPoint({place.latitude, place.longitude}, &map);
        EXPECT_TRUE(shown.contains(point)) << place.latitude << ", " << place.longitude << " at " << point.x
                                           << ", " << point.y;
    }
    // Pinching out goes as far as the whole world across the narrower side, no further.
    map.setVisibleMapRect(maps::MapRect::world(), false);
    EXPECT_NEAR(map.visibleMapRect().size.width, maps::kMapSizeWorld, maps::kMapSizeWorld * 1e-9);
    // Four worlds are asked for and one is given: the request is limited, not refused.
    map.setVisibleMapRect({{0, 0}, {4 * maps::kMapSizeWorld, 4 * maps::kMapSizeWorld}}, false);
    EXPECT_NEAR(map.visibleMapRect().size.width, maps::kMapSizeWorld, maps::kMapSizeWorld * 1e-9);
}

TEST_F(PhotoMapScreenTest, ItemsOfInterestWithoutLocationKeepTheRegion) {
    addPhoto(QColor(200, 40, 40), 1000, photos::Location{48.8566, 2.3522, 0});
    auto unlocated = addPhoto(QColor(40, 40, 200), 2000, std::nullopt);
    // The only asset of interest has no place on the map, although another item in the library
    // does.
    auto controller = open({unlocated});
    auto& map = *controller->mapView();
    // The bounding rectangle is empty: no fall-back to the other items; the world view stays.
    EXPECT_GT(map.visibleMapRect().size.width, maps::kMapSizeWorld / 2);
    // The index still holds the located item, so it was available for framing and was left aside.
    EXPECT_EQ(controller->allAnnotationsMapView()->annotations().size(), 1u);
}

TEST_F(PhotoMapScreenTest, ALibraryChangeRebuildsTheAnnotationsAndKeepsTheRegion) {
    addPhoto(QColor(200, 40, 40), 1000, photos::Location{48.8566, 2.3522, 0});
    auto controller = open({});
    auto& map = *controller->mapView();
    maps::MapRect before = map.visibleMapRect();
    // Holding on to the old annotation keeps its address from being used again, so comparing
    // pointers below really shows that the objects are new.
    auto oldAnnotation = controller->allAnnotationsMapView()->annotations().at(0);
    addPhoto(QColor(40, 200, 40), 2000, photos::Location{48.8606, 2.3376, 0});
    // The rebuild follows from the library's change notice and needs the run loop, so the test
    // waits for the second annotation to appear in the index.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return controller->allAnnotationsMapView()->annotations().size() == 2; }, 10));
    // An exact comparison: with the region kept, not even a rounding difference is accepted,
    // whereas fitting both items again would move it.
    EXPECT_EQ(map.visibleMapRect(), before);
    for (const auto& annotation : controller->allAnnotationsMapView()->annotations())
        EXPECT_NE(annotation, oldAnnotation) << "every annotation is new";
}

TEST_F(PhotoMapScreenTest, ClustersOverTheOfflineBaseMap) {
    const QColor colours[] = {QColor(220, 60, 60), QColor(60, 160, 60), QColor(60, 90, 220), QColor(230, 170, 40),
                              QColor(150, 60, 200), QColor(40, 180, 190)};
    // The first two places are in Paris, little more than a kilometre apart; the others are
    // separate cities in France, Germany and Italy.
    std::vector<std::pair<double, double>> places = {{48.8566, 2.3522}, {48.8606, 2.3376}, {45.7640, 4.8357},
                                                     {43.2965, 5.3698}, {52.5200, 13.4050}, {41.9028, 12.4964}};
    std::vector<std::shared_ptr<ZOVAsset>> assets;
    for (std::size_t i = 0; i < places.size(); ++i)
        assets.push_back(addPhoto(colours[i], 1000 + double(i) * 100, photos::Location{places[i].first, places[i].second, 0}));
    auto controller = open({});
    auto& map = *controller->mapView();
    // Adding up representatives and their members shows that each of the six photos is counted,
    // whether it stands alone or in a cluster.
    std::size_t total = 0;
    bool hasCluster = false;
    for (const auto& a : map.annotations()) {
        auto p = std::dynamic_pointer_cast<PhotoAnnotation>(a);
        std::size_t size = 1 + (p->containedAnnotations ? p->containedAnnotations->size() : 0);
        total += size;
        hasCluster = hasCluster || size > 1;
    }
    EXPECT_EQ(total, places.size());
    EXPECT_TRUE(hasCluster) << "the two Paris items share a picture at this zoom";
    // Two pixels per point, the same scale the screen was configured with.
    ui::Image picture = window->render(2);
    ASSERT_FALSE(picture.isNull());
    // The picture is only for looking at and is written only when a snapshot folder is set;
    // nothing is compared with it.
    if (auto dir = testsupport::snapshotDir(); !dir.empty()) {
        std::filesystem::create_directories(dir / "viewer");
        picture.qimage().save(QString::fromStdString((dir / "viewer" / "photo-map-clusters.png").string()));
    }
}

}  // namespace
