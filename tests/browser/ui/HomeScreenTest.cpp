// The home screen over a library: its rows over three items and over none, the strip following an
// insert and a removal, the strip's layout rules, the info button's drawer, the thumbnail cell's
// marks, and a picture of the launched application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/ui/AppUiTestSupport.h"
#include "app/ui/ZOVAppDelegate.h"
#include "app/ui/ZOVInfoViewController.h"
#include "browser/core/HomeAssetsSource.h"
#include "browser/ui/ZOVAssetStripCollectionViewController.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "support/PrivateDefaults.h"
#include "support/ShownControls.h"
#include "support/TestSupport.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"

namespace {

using apptest::ensureApplication;

// Fixture that launches the application delegate with the home screen as its first screen over the
// shared photo library, with time moved by hand through a fake clock. Photos that should be there
// from the start are added before launchHome(). After it, settle() steps over timed work and
// waitFor() polls for results that arrive at no fixed time. Tests that never launch have no
// delegate, window or homeScreen and must not call those two helpers.
class HomeScreenTest : public ::testing::Test {
protected:
    // The scoped home and the fake clock are members, so they are already in place when the shared
    // library is first asked for here. The idiom and the authorization status are global and may
    // have been changed by an earlier test, hence they are set each time.
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }
    // The order matters: the warm-up is waited for while the delegate is still the shared one,
    // then the global state that outlives the fixture is cleared. The last drain runs blocks still
    // queued while the members they may refer to exist. Tests that make only a source or a strip
    // have no delegate, hence the null check.
    void TearDown() override {
        if (delegate) delegate->waitForWarmUp(60);
        services::CrashReporter::shared().stop();
        ZOVAppDelegate::setShared(nullptr);
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }

    // Writes a 64 by 48 image of one colour into the scoped home, imports it with the given
    // creation date and returns the new item's local identifier. The date sets the place in the
    // camera roll: a larger one is newer and stands nearer the end. The counter gives each file
    // its own name, so no picture overwrites an earlier one.
    std::string addPhoto(QColor colour, double date) {
        auto path = scopedHome.path() / ("photo-" + std::to_string(counter++) + ".png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path.string()), "PNG");
        std::string identifier;
        // The block writes to the local identifier by reference, which holds because the call
        // waits for the change to finish. The placeholder's identifier is the one the finished
        // item keeps, so tests can fetch, compare or delete by it.
        auto applied = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
            request.setCreationDate(base::Date{date});
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        // An EXPECT, since the fatal ASSERT macros can only be used in functions that return void.
        EXPECT_TRUE(applied);
        return identifier;
    }

    // Goes through the launch in the order the delegate needs: the factory before the delegate is
    // launched, the window handed over before the two launch calls, and the window made visible
    // last. The library's contents and authorization must be set before this call if the first
    // appearance is to reflect them.
    void launchHome() {
        ZOVAppDelegate::setInitialViewControllerFactory(
            [] { return std::make_shared<ZOVHomeViewController>(); });
        delegate = std::make_shared<ZOVAppDelegate>();
        ZOVAppDelegate::setShared(delegate);
        window = std::make_shared<ui::Window>();
        delegate->setWindow(window);
        delegate->applicationWillFinishLaunching({});
        delegate->applicationDidFinishLaunching({});
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        // The static cast checks nothing at run time; it holds only as long as the factory above
        // builds a ZOVHomeViewController.
        homeScreen = std::static_pointer_cast<ZOVHomeViewController>(delegate->homeViewController());
        ASSERT_TRUE(homeScreen);
        settle(0.02);  // the first start runs 10 ms after the first appearance
        settle(0.6);   // the table fades in
    }

    // Moves the clock once, runs what came due, lays out, and drains again for work the layout
    // queued. Because time jumps in one step, a timer started during the drain is not due until
    // the next call, which is why launchHome() settles twice: 0.02 to start, then 0.6 for the
    // fade.
    void settle(double seconds) {
        clock.advance(seconds);
        base::RunLoop::drain();
        window->layoutIfNeeded();
        base::RunLoop::drain();
    }

    // Polls the condition with a layout before each try, because cells exist only once the
    // collection view has been laid out. It does not advance the fake clock itself. The result is
    // false if the condition never came true, so callers assert on it.
    bool waitFor(const std::function<bool()>& condition) {
        return base::RunLoop::runUntil(
            [&] {
                window->layoutIfNeeded();
                return condition();
            },
            20);
    }

    // Declared first so that it is built before, and destroyed after, the clock, library, delegate
    // and window below, which may use files under it.
    testsupport::ScopedHome scopedHome;
    base::ScopedFakeClock clock;
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<ZOVAppDelegate> delegate;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ZOVHomeViewController> homeScreen;
    int counter = 0;
};

TEST_F(HomeScreenTest, HomeRowsOverALibraryOfThreeItems) {
    addPhoto(QColor(220, 40, 40), 1000);
    addPhoto(QColor(40, 200, 40), 2000);
    addPhoto(QColor(40, 40, 220), 3000);
    launchHome();
    ASSERT_TRUE(homeScreen->didInitializeContentView());
    auto& table = *homeScreen->tableView();
    EXPECT_DOUBLE_EQ(table.alpha(), 1);
    ASSERT_EQ(table.numberOfSections(), 1);
    ASSERT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_DOUBLE_EQ(homeScreen->heightForRowAtIndexPath(table, {0, 0}), 50);
    // The strip's row takes what the first row of 50 leaves between the insets, but never less
    // than 100. A table 667 high with a top inset of 64 would give 667 - 64 - 50 = 553; one 120
    // high without insets would give 70 and so 100.
    double rest = table.frame().size.height - table.contentInset().top - table.contentInset().bottom - 50;
    EXPECT_DOUBLE_EQ(homeScreen->heightForRowAtIndexPath(table, {0, 1}), std::max(rest, 100.0));
    auto cell = homeScreen->cameraRollCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->itemCountLabel()->text(), "3");
    EXPECT_FALSE(cell->titleLabel()->text().empty());
    auto strip = cell->stripViewController();
    // The cells come with the layout and their images later still, so the test waits for each in
    // turn before it reads them.
    ASSERT_TRUE(waitFor([&] { return strip->collectionView()->indexPathsForVisibleItems().size() == 3; }));
    EXPECT_FALSE(strip->stripLayout().empty());
    // The thumbnails arrive and are drawn: the newest (blue) is the last item.
    ASSERT_TRUE(waitFor([&] {
        auto last = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
            strip->collectionView()->cellForItemAtIndexPath({0, 2}));
        return last && !last->image().isNull();
    }));
    auto newest = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
        strip->collectionView()->cellForItemAtIndexPath({0, 2}));
    // Each photo is a single colour, so one pixel from the middle identifies it. The newest is
    // (40, 40, 220): its blue is above 150 and its red below 100 even if scaling shifts them a
    // little, while the red and the green photo both have a blue of only 40.
    QColor centre = newest->image().qimage().pixelColor(newest->image().qimage().width() / 2,
                                                        newest->image().qimage().height() / 2);
    EXPECT_GT(centre.blue(), 150);
    EXPECT_LT(centre.red(), 100);
    ui::Image picture = window->render();
    // An empty folder means no picture is wanted, and nothing is written.
    std::filesystem::path folder = testsupport::snapshotDir();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder);
        picture.writePNG((folder / "home-screen.png").string());
    }
}

TEST_F(HomeScreenTest, AViewRequestShowsTheAssetThroughTheCameraRollGrid) {
    addPhoto(QColor(220, 40, 40), 1000);
    std::string second = addPhoto(QColor(40, 200, 40), 2000);
    launchHome();
    auto navigation = delegate->mainNavigationController();
    auto asset = ZOVAsset::assetWithPersistentIdentifier(second);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(homeScreen->navigateToAsset(asset, false));
    settle(0.5);
    // At least two, because the item itself may be shown on a further screen above the grid. The
    // grid is therefore looked up at index 1, directly above home, and not at the top.
    ASSERT_GE(navigation->viewControllers().size(), 2u);
    auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->viewControllers()[1]);
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->showRecent());

    // An item the camera roll does not hold: the grid is shown and the answer is no.
    navigation->popToRootViewController(false);
    settle(0.5);
    // No file is ever written at this path and nothing was imported from it, so the camera roll
    // cannot hold the item.
    auto elsewhere = ZOVAsset::assetWithURL((scopedHome.path() / "not-in-the-library.png").string());
    EXPECT_FALSE(homeScreen->navigateToAsset(elsewhere, false));
    settle(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController()));
}

TEST_F(HomeScreenTest, AnEmptyLibraryShowsTheRowsWithACountOfNone) {
    launchHome();
    // Both rows stay when there is nothing to show. Only a refused library takes the rows away, as
    // the next test has it.
    ASSERT_EQ(homeScreen->tableView()->numberOfRowsInSection(0), 2);
    auto cell = homeScreen->cameraRollCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->itemCountLabel()->text(), "0");
    EXPECT_TRUE(cell->stripViewController()->collectionView()->indexPathsForVisibleItems().empty());
}

TEST_F(HomeScreenTest, ADeniedLibraryShowsThePermissionScreenAndNoRows) {
    // Set after SetUp() granted access and before the launch, so the home screen meets the refusal
    // at its first appearance.
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Denied);
    launchHome();
    EXPECT_EQ(homeScreen->tableView()->numberOfSections(), 0);
    // The permission screen is found as a child of the home screen, not as something pushed or
    // presented.
    ASSERT_FALSE(homeScreen->childViewControllers().empty());
    // The status is static and would otherwise carry over into tests that do not set it
    // themselves.
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
}

TEST_F(HomeScreenTest, TheStripFollowsAnInsertAndARemoval) {
    addPhoto(QColor(200, 200, 40), 1000);
    std::string second = addPhoto(QColor(40, 200, 200), 2000);
    launchHome();
    auto cell = homeScreen->cameraRollCell();
    auto strip = cell->stripViewController();
    ASSERT_TRUE(waitFor([&] { return strip->collectionView()->numberOfItemsInSection(0) == 2; }));
    addPhoto(QColor(200, 40, 200), 3000);
    // The strip's items and the count label are waited for separately, because each follows the
    // library through a source of its own and one may be updated before the other.
    ASSERT_TRUE(waitFor([&] { return strip->collectionView()->numberOfItemsInSection(0) == 3; }));
    ASSERT_TRUE(waitFor([&] { return cell->itemCountLabel()->text() == "3"; }));
    // The middle of the three photos is removed, so the strip has to close a gap and not just drop
    // its last item: dates 1000, 2000 and 3000 become 1000 and 3000.
    auto removed = library->fetchAssetsWithLocalIdentifiers({second}).firstObject();
    ASSERT_TRUE(removed);
    ASSERT_TRUE(
        library->performChangesAndWait([&](photos::Changes& changes) { changes.deleteAssets({removed}); }));
    ASSERT_TRUE(waitFor([&] { return strip->collectionView()->numberOfItemsInSection(0) == 2; }));
    ASSERT_TRUE(waitFor([&] { return cell->itemCountLabel()->text() == "2"; }));
    // The count alone would also be 2 if the wrong item had gone; the lookup by identifier shows
    // that it was this one.
    EXPECT_FALSE(strip->dataManager()->indexOfAsset(second));
}

// A large camera roll is read newest page first: the strip shows the whole count at its end before the
// rest of the list arrives, and the whole list then takes the page's place without moving the strip
// or losing its selection.
TEST_F(HomeScreenTest, TheStripShowsTheNewestPageFirstAndTheWholeListKeepsItsPlace) {
    std::vector<std::string> added;
    for (int index = 0; index < 12; ++index)
        added.push_back(addPhoto(QColor(20 * index, 120, 200 - 10 * index), 1000 + 100 * index));
    // With a page of 8 out of 12 photos, indexes 4 to 11 hold the newest ones at once and 0 to 3
    // are pending until the rest is read.
    auto source = CameraRollAssetsSource::make(8);
    // Nothing has turned the run loop since the source was made, so the rest cannot have been
    // delivered yet. If the list were already whole, the checks below would say nothing about the
    // page.
    ASSERT_FALSE(source->dataManager()->isFetchComplete());
    auto strip = std::make_shared<ZOVAssetStripCollectionViewController>();
    strip->setDataManager(source);
    auto view = strip->view();
    view->setFrame({0, 0, 200, 60});
    view->layoutIfNeeded();

    auto collection = strip->collectionView();
    ASSERT_EQ(collection->numberOfItemsInSection(0), 12);
    ASSERT_TRUE(strip->isScrolledToLastItem());
    for (auto& path : collection->indexPathsForVisibleItems()) {
        ASSERT_GE(path.item, 4) << "a visible item is still pending";
        ASSERT_TRUE(source->assetAtIndex(std::size_t(path.item)));
        EXPECT_EQ(source->assetAtIndex(std::size_t(path.item))->localIdentifier(),
                  added[std::size_t(path.item)]);
    }
    // Item 10 lies inside the first page. When the whole list replaces the page its index must
    // stay 10, which works because the pending items already count towards the 12.
    collection->selectItemAtIndexPath(ui::IndexPath{0, 10}, false, 0);
    ASSERT_EQ(collection->indexPathsForSelectedItems(), (std::vector<ui::IndexPath>{{0, 10}}));
    // Taken after the selection, so that any later difference can come only from the arrival of
    // the whole list.
    const base::Point offset = collection->contentOffset();
    EXPECT_FALSE(source->dataManager()->phFetchResult().objectAtIndex(0));  // pending, not shown

    // The run loop is polled directly: waitFor() lays out the fixture's window, and this test
    // never launches one.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return source->dataManager()->isFetchComplete(); }, 20));
    base::RunLoop::drain();
    view->layoutIfNeeded();
    EXPECT_EQ(collection->numberOfItemsInSection(0), 12);
    EXPECT_EQ(collection->contentOffset().x, offset.x);
    EXPECT_EQ(collection->contentOffset().y, offset.y);
    EXPECT_EQ(collection->indexPathsForSelectedItems(), (std::vector<ui::IndexPath>{{0, 10}}));
    // The photos were added in date order, so their place in the vector equals their index in the
    // camera roll. Indexes 0 to 3, pending before, must now be filled as well.
    for (std::size_t index = 0; index < added.size(); ++index) {
        auto item = source->assetAtIndex(index);
        EXPECT_EQ(item ? item->localIdentifier() : "", added[index]) << index;
    }
}

// The home row's labels and its strip each have a source: the second, made while the first one's rest
// is read, starts from the first one's page; a photo added between them shows in both once the whole
// lists arrive.
TEST_F(HomeScreenTest, ASourceMadeWhileTheRestIsReadStartsFromThatPage) {
    for (int index = 0; index < 10; ++index) addPhoto(QColor(200, 20 * index, 40), 1000 + 100 * index);
    // Of ten photos the page holds the newest four, indexes 6 to 9, and leaves six to be read.
    auto first = CameraRollAssetsSource::make(4);
    ASSERT_FALSE(first->dataManager()->isFetchComplete());
    std::string added = addPhoto(QColor(10, 10, 250), 9000);
    auto second = CameraRollAssetsSource::make(4);
    // Equal states mean that both sources hold one and the same fetch result, not two that happen
    // to have equal contents. The second therefore starts without the photo added just before it.
    EXPECT_EQ(second->dataManager()->phFetchResult().state(), first->dataManager()->phFetchResult().state());
    int reloads = 0;
    // Counts only changes marked as a reload; other changes are let through uncounted.
    second->onChange = [&](const HomeAssetsChange& change) { reloads += change.reloaded ? 1 : 0; };

    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return first->dataManager()->isFetchComplete() && second->dataManager()->isFetchComplete(); },
        20));
    base::RunLoop::drain();
    EXPECT_EQ(reloads, 1);  // the shared page missed the photo added after it was read
    for (const auto& source : {first, second}) {
        // Ten photos and the one added in between make 11. Its date of 9000 is later than the last
        // of the others, 1900, so it must stand at index 10.
        ASSERT_EQ(source->assetCount(), 11u);
        ASSERT_TRUE(source->assetAtIndex(10));
        EXPECT_EQ(source->assetAtIndex(10)->localIdentifier(), added);
    }
    // Once the lists are whole, a new source reads its own page.
    EXPECT_NE(CameraRollAssetsSource::make(4)->dataManager()->phFetchResult().state(),
              second->dataManager()->phFetchResult().state());
}

TEST_F(HomeScreenTest, TheInfoButtonTogglesTheDrawer) {
    launchHome();
    auto drawer = delegate->drawerController();
    // The action is sent to the button directly, without a tap, so this covers the toggle alone.
    // The same action sent again must close the drawer.
    homeScreen->infoButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    settle(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::Left);
    if (auto folder = testsupport::snapshotDir(); !folder.empty()) {
        std::filesystem::create_directories(folder);
        window->render().writePNG((folder / "info-drawer.png").string());
    }
    homeScreen->infoButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    settle(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
}

// The drawer, opened by its button in a short, a large and a narrow window and wheeled to its top and
// to its end: no row lies under its header (version and account) where the header is drawn over it,
// every row in view answers a click where it shows, and What's New, wholly visible below the header at
// the top, opens its page when clicked where it shows at the end.
TEST_F(HomeScreenTest, TheDrawersRowsStayClearOfItsHeaderWhereverItIsWheeled) {
    apptest::ScopedLaunchTheme theme;
    // The runner is replaced by one that starts nothing and answers false, so a row that leads out
    // of the application launches no program during the test.
    ui::DesktopLauncher::shared().setRunner([](const std::vector<std::string>&) { return false; });
    launchHome();
    auto drawer = delegate->drawerController();
    auto info = std::dynamic_pointer_cast<ZOVInfoViewController>(drawer->leftDrawerViewController());
    ASSERT_TRUE(info);
    const ui::IndexPath whatsNew{0, 0};
    for (base::Size size :
         {testsupport::kLandscapeWindow, testsupport::kLargeWindow, testsupport::kNarrowWindow}) {
        ui::resizeFromDesktop(*window, size);
        settle(1);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, homeScreen->infoButton()));
        settle(1);
        ASSERT_EQ(drawer->openSide(), ui::DrawerSide::Left);
        // The path {0, 0} is fixed above, so this confirms that What's New is still the row found
        // there before the test relies on it.
        ASSERT_EQ(info->tableData().at(0).at(0).selector, "whatsNewAction:");
        auto table = info->tableView();
        // The top comes first and the end second. Thirty notches are meant to be more than the
        // list is long, and the offset check after the wheel confirms that the limit was really
        // reached.
        for (double notches : {30.0, -30.0}) {
            const bool atTop = notches > 0;
            SCOPED_TRACE(testsupport::sizeName(size) +
                         (atTop ? ", wheeled to the top" : ", wheeled to the end"));
            window->wheel(testsupport::shownPartOf(*table, *window).center(), notches, false);
            settle(1);
            EXPECT_EQ(table->contentOffset().y,
                      atTop ? table->minimumContentOffset().y : table->maximumContentOffset().y);
            // Only the part of the table that can be seen counts; rows and header are both cut to
            // this rectangle before they are compared.
            const base::Rect shown = testsupport::shownPartOf(*table, *window);
            base::Rect header;
            if (auto view = table->headerViewForSection(0))
                header = view->convertRectToView(view->bounds(), nullptr).intersection(shown);
            // Stays empty when the first row has been wheeled out of view, and the step that opens
            // its page is then left out.
            std::optional<base::Point> whatsNewAt;
            for (int section = 0; section < table->numberOfSections(); ++section)
                for (int item = 0; item < table->numberOfRowsInSection(section); ++item) {
                    const ui::IndexPath path{section, item};
                    auto cell = table->cellForRowAtIndexPath(path);
                    // Rows that are not on screen have no cell and nothing to check.
                    if (!cell) continue;
                    const base::Rect rect =
                        cell->convertRectToView(cell->bounds(), nullptr).intersection(shown);
                    if (rect.isEmpty()) continue;
                    // Touching is allowed, overlapping is not. With a header from 0 to 40, a row
                    // from 40 to 84 shares a height of 0 and passes, while a row from 30 to 74
                    // shares 10 and fails.
                    const base::Rect under = rect.intersection(header);
                    EXPECT_TRUE(under.width() <= 0 || under.height() <= 0)
                        << "row " << path.description() << " at " << rect.minY() << ".." << rect.maxY()
                        << " under the header at " << header.minY() << ".." << header.maxY();
                    // The centre is that of the visible part, not of the whole cell, so a row cut
                    // off at an edge is tried at a point where the user can see it.
                    EXPECT_TRUE(testsupport::tapReaches(*window, cell, rect.center())) << path.description();
                    if (path == whatsNew) whatsNewAt = rect.center();
                }
            if (atTop) {
                auto first = table->cellForRowAtIndexPath(whatsNew);
                ASSERT_TRUE(first);
                const base::Rect rect = first->convertRectToView(first->bounds(), nullptr);
                EXPECT_TRUE(shown.contains(rect));
                EXPECT_GE(rect.minY(), header.maxY());
            } else if (whatsNewAt) {
                // The click waits until the row loop is over, because the page it opens would
                // cover the rows still to be checked.
                window->tap(*whatsNewAt);
                settle(1);
                auto page =
                    std::dynamic_pointer_cast<ui::NavigationController>(drawer->presentedViewController());
                ASSERT_TRUE(page);
                EXPECT_EQ(page->topViewController()->navigationItem()->title(), "What's New");
                ASSERT_TRUE(testsupport::tapWhereDrawn(
                    *window, apptest::buttonTitled(*page->navigationBar(), "Done")));
                settle(1);
                ASSERT_EQ(drawer->presentedViewController(), nullptr);
            }
        }
        // Each size has to end with the drawer closed, since the next one opens it with the same
        // button that would otherwise close it.
        ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
        settle(1);
        ASSERT_EQ(drawer->openSide(), ui::DrawerSide::None);
    }
    // The launcher is shared by the whole process, so the replacement must not outlive the test.
    ui::DesktopLauncher::shared().setRunner(nullptr);
}

// Runs on a real X server only (ctest runs it under xvfb-run): the window as the display shows it.
TEST_F(HomeScreenTest, OnScreenWindowShowsTheStrip) {
    if (!std::getenv("PIXQUA_ON_SCREEN"))
        GTEST_SKIP() << "needs a display (run by HomeScreenOnAVirtualDisplay)";
    // The older photo is red and becomes item 0, the one looked for on screen. The green one has a
    // red of 30 and is never counted by the colour test below.
    addPhoto(QColor(230, 30, 30), 1000);
    addPhoto(QColor(30, 200, 30), 2000);
    launchHome();
    window->showOnScreen("Pixqua Pro");
    auto strip = homeScreen->cameraRollCell()->stripViewController();
    ASSERT_TRUE(waitFor([&] {
        // Qt's own events are handled inside the poll too, because the window must be painted by
        // the display while the test waits.
        QApplication::processEvents();
        auto first = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
            strip->collectionView()->cellForItemAtIndexPath({0, 0}));
        return first && !first->image().isNull();
    }));
    // The display shows the thumbnail once a frame drawn after it came reaches the window.
    auto redIn = [](const QImage& shown) {
        // Looks at every second pixel in both directions, a quarter of the picture, so a count
        // above 50 stands for roughly 200 red pixels. The photo's (230, 30, 30) passes the limits
        // with room for scaling.
        int red = 0;
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2) {
                QColor colour = shown.pixelColor(x, y);
                if (colour.red() > 180 && colour.green() < 80 && colour.blue() < 80) ++red;
            }
        return red;
    };
    window->setNeedsRender();
    QImage shown;
    EXPECT_TRUE(waitFor([&] {
        QApplication::processEvents();
        // Kept outside the block so that the last grab, the one that met the condition, is also
        // the picture saved below.
        shown = window->hostWidget()->grab().toImage();
        return !shown.isNull() && redIn(shown) > 50;
    })) << "the first thumbnail is not on screen";
    ASSERT_FALSE(shown.isNull());
    std::filesystem::path folder = testsupport::snapshotDir();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder);
        shown.save(QString::fromStdString((folder / "home-screen-xvfb.png").string()));
    }
}

TEST(AssetStripLayoutTest, ColumnsScrollDirectionAndTheNarrowStrip) {
    base::EdgeInsets insets{0, 10, 0, 10};
    // A phone with a 375 pt short side: 7 columns of 48.66 pt.
    auto phone = ZOVAssetStripLayout::compute({375, 300}, insets, 375, false);
    EXPECT_EQ(phone.columns, 7);
    // 375 / 7 is 53.57, a fortieth of that is 1.34, and 50 - 1.34 gives 48.66.
    EXPECT_NEAR(phone.itemSide, 50 - 375.0 / 7 / 40, 0.01);
    EXPECT_FALSE(phone.horizontal);
    EXPECT_EQ(phone.collectionInset, insets);
    // Lower than two rows: one sideways row with left and right insets only.
    auto low = ZOVAssetStripLayout::compute({375, 80}, {5, 10, 5, 10}, 375, false);
    // Two rows of the 48.66 side above would need more than 97 pt and the strip has 80. The top
    // and bottom insets are 5 here, not 0, so that dropping them shows in the result.
    EXPECT_TRUE(low.horizontal);
    EXPECT_EQ(low.collectionInset, (base::EdgeInsets{0, 10, 0, 10}));
    // A pad: 9 across the short side.
    EXPECT_EQ(ZOVAssetStripLayout::compute({768, 400}, insets, 768, true).columns, 9);
    // Too narrow for one column: no strip rather than a division by zero.
    auto narrow = ZOVAssetStripLayout::compute({10, 300}, insets, 375, false);
    // The side insets take 20 from a width of 10, so no room is left at all. Callers are to test
    // empty() before they use the other values.
    EXPECT_TRUE(narrow.empty());
    EXPECT_EQ(narrow.columns, 0);
    EXPECT_TRUE(ZOVAssetStripLayout::compute({0, 0}, insets, 375, false).empty());
}

// A source of `count` items without library items behind them: enough for the strip's geometry.
struct CountingSource : HomeAssetsSource {
    explicit CountingSource(std::size_t count) : count(count) {}
    std::string title() const override { return "Test"; }
    std::size_t assetCount() const override { return count; }
    // No index has an item behind it. The strip must put up with that in any case, as pending
    // items of a large camera roll answer null too.
    photos::AssetPtr assetAtIndex(std::size_t) const override { return nullptr; }
    std::optional<std::size_t> indexOfAsset(const std::string&) const override { return std::nullopt; }
    std::size_t count;
};

TEST(AssetStripTest, ASidewaysStripStartsAtItsLeftInsetAndANarrowOneShowsNothing) {
    ensureApplication();
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    struct Case {
        base::Size size;
        base::EdgeInsets insets;
        std::size_t items;
        // False expects an empty layout and no cells, however many items the source counts.
        bool shown;
    };
    // The top inset differs from the left one, so an offset taken from the wrong one shows.
    for (const Case& test :
         {Case{{375, 60}, {4, 10, 0, 10}, 3, true}, Case{{375, 60}, {0, 22, 0, 10}, 2, true},
          Case{{12, 300}, {0, 10, 0, 10}, 5, false}}) {
        auto strip = std::make_shared<ZOVAssetStripCollectionViewController>();
        // The insets and the source are set before view() is first called, so the first layout
        // already works with both.
        strip->setContentInset(test.insets);
        strip->setDataManager(std::make_shared<CountingSource>(test.items));
        auto view = strip->view();
        view->setFrame({0, 0, test.size.width, test.size.height});
        view->layoutIfNeeded();
        EXPECT_EQ(strip->stripLayout().empty(), !test.shown);
        // The narrow case has 12 pt less 20 pt of insets. The collection must then report 0 items
        // although the source holds 5, so that no cell is laid out without a size.
        EXPECT_EQ(strip->collectionView()->numberOfItemsInSection(0), test.shown ? int(test.items) : 0);
        if (test.shown) {
            EXPECT_TRUE(strip->stripLayout().horizontal);
            // At rest, the content starts after the inset, so the offset is its negative: -10 in
            // the first case, where the top inset would give -4, and -22 in the second, where it
            // would give 0.
            EXPECT_DOUBLE_EQ(strip->collectionView()->contentOffset().x, -test.insets.left);
        }
    }
}

TEST(ThumbnailCellTest, DurationTextAndMarks) {
    ensureApplication();
    // Fractions are cut off, not rounded: 59.6 seconds do not become 1:00.
    EXPECT_EQ(ZOVThumbnailCollectionViewCell::durationText(59.6), "0:59");
    // 3725 is 3600 + 2 * 60 + 5. From an hour on the first figure is padded to two digits, while
    // the minutes of a shorter video are not, as in 1:05.
    EXPECT_EQ(ZOVThumbnailCollectionViewCell::durationText(3725), "01:02:05");
    ZOVThumbnailCollectionViewCell cell;
    cell.setFrame({0, 0, 100, 100});
    cell.setIsVideo(true);
    cell.setVideoDuration(65);
    ASSERT_TRUE(cell.videoDurationLabel());
    EXPECT_EQ(cell.videoDurationLabel()->text(), "1:05");
    cell.setVideoDuration(0);
    EXPECT_EQ(cell.videoDurationLabel()->text(), "1:05");  // a zero duration keeps the text
    cell.setFileExtension(std::string("TIFF"));
    ASSERT_TRUE(cell.fileExtensionOverlayView());
    auto label = cell.fileExtensionOverlayView();
    base::Size fitting = label->sizeThatFits({1000, 1000});
    // The mark is 4 pt wider than its text needs, and its lower edge lies on that of the
    // thumbnail.
    EXPECT_NEAR(label->bounds().size.width, fitting.width + 4, 0.5);
    EXPECT_NEAR(label->frame().origin.y + label->frame().size.height,
                cell.thumbnailImageView()->bounds().size.height, 0.5);
    cell.setBracketInfo(std::string("HDR"));
    ASSERT_TRUE(cell.bracketingOverlayView());
    // This mark sits at the top edge and the file extension at the bottom, so a cell can carry
    // both.
    EXPECT_NEAR(cell.bracketingOverlayView()->frame().origin.y, 0, 0.5);
    cell.prepareForReuse();
    EXPECT_FALSE(cell.bracketingOverlayView());
    EXPECT_FALSE(cell.fileExtensionOverlayView());
    // The same text as before the reuse, on purpose: a cell that dropped the mark but remembered
    // the value could take this for no change and show nothing.
    cell.setBracketInfo(std::string("HDR"));
    EXPECT_TRUE(cell.bracketingOverlayView());
}

// The duration stands right-aligned after the camera glyph whatever size the cell had when the bar was made:
// a cell configured before its size is known, and a reused cell that the grid resizes.
TEST(ThumbnailCellTest, TheDurationStandsAfterTheCameraGlyphAtEverySize) {
    ensureApplication();
    struct Case {
        const char* name;
        // The cell's size when the bar is made, and the size it has when it is looked at.
        base::Size madeAt, shownAt;
    };
    const Case cases[] = {{"made before its size", {0, 0}, {92, 92}},
                          {"grown", {60, 60}, {124, 124}},
                          {"shrunk", {124, 124}, {60, 60}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZOVThumbnailCollectionViewCell cell;
        // The order is the point of the test: the first frame is set, the video calls make the bar
        // at that size, and only then does the cell get its final frame.
        cell.setFrame({{0, 0}, c.madeAt});
        cell.setIsVideo(true);
        cell.setVideoDuration(6.4);
        cell.setFrame({{0, 0}, c.shownAt});
        cell.layoutIfNeeded();
        auto bar = cell.videoOverlayView();
        auto label = cell.videoDurationLabel();
        ASSERT_TRUE(bar && label);
        EXPECT_EQ(label->text(), "0:06");
        EXPECT_DOUBLE_EQ(bar->frame().width(), c.shownAt.width);
        // The glyph has no accessor here, so its end is taken as the furthest right edge among the
        // bar's subviews other than the label. It stays 0 if there is none, which the check above
        // 4 then catches.
        double glyphEnd = 0;
        for (const auto& view : bar->subviews())
            if (view != label) glyphEnd = std::max(glyphEnd, view->frame().maxX());
        EXPECT_GT(glyphEnd, 4);
        EXPECT_GE(label->frame().minX(), glyphEnd) << "the text starts after the glyph";
        // The text ends 5 pt before the edge: at 87 in a bar 92 wide, at 55 in one of 60.
        EXPECT_NEAR(label->frame().maxX(), bar->bounds().width() - 5, 0.5) << "and ends clear of the right edge";
        // The label must be at least as wide as its text, or the duration would be cut short in
        // the shrunk cell.
        EXPECT_GE(label->frame().width(), label->font().sizeOfString(label->text()).width) << "whole";
    }
}

}  // namespace

namespace {

// Every control the home screen shows answers a tap where it is drawn: over an empty library, and once
// photos have come.
TEST_F(HomeScreenTest, EveryShownControlAnswersWhereDrawnWithAndWithoutPhotos) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    launchHome();
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "empty library";
    // Added after the launch, so the same screen goes from empty to filled and its controls are
    // checked again without a fresh start.
    addPhoto(QColor(220, 40, 40), 1000);
    addPhoto(QColor(40, 200, 40), 2000);
    auto strip = homeScreen->cameraRollCell()->stripViewController();
    ASSERT_TRUE(waitFor([&] { return strip->collectionView()->indexPathsForVisibleItems().size() == 2; }));
    settle(0.5);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "with photos";
}

}  // namespace

namespace {

// The strip on home shows its photos in the columns of its width after every road that covers home and
// uncovers it, at a phone's size, on its side and in a large window: the drawer (its button pressed where
// drawn) and the pages it opens (their rows and Done pressed where drawn), the camera, the viewer and the
// collage. Each road leaves the strip's cells where they were before it.
TEST_F(HomeScreenTest, TheStripKeepsItsColumnsAfterEveryRoadBack) {
    apptest::ScopedLaunchTheme theme;
    // The dates lie one second apart, so index 59 is the newest and last item. The red value ends
    // at 40 + 3 * 59 = 217, within the range of a colour.
    for (int index = 0; index < 60; ++index) addPhoto(QColor(40 + 3 * index, 90, 160), 1000 + index);
    // Plain view controllers take the place of the camera and the collage, as only covering and
    // uncovering home matters here. The collage gets its own Escape command to dismiss itself.
    auto camera = std::make_shared<ui::ViewController>();
    auto collage = std::make_shared<ui::ViewController>();
    collage->addKeyCommand({ui::KeyInput::Escape, 0, "Close", [&] { collage->dismissViewController(true); }});
    ZOVBrowserRoutes::shared().camera = [&] { return camera; };
    ZOVBrowserRoutes::shared().collage = [&](const auto&, const auto&) { return collage; };
    ZOVBrowserRoutes::shared().viewer = nullptr;  // the application's own viewer
    // The routes set above refer to locals of this test. Being declared after the camera and the
    // collage, this guard is destroyed before them and puts the routes and the runner back, also
    // when an ASSERT leaves the test early.
    struct RestoreRoads {
        ~RestoreRoads() {
            ZOVBrowserRoutes::shared() = ZOVBrowserRoutes::applicationDefaults();
            ui::DesktopLauncher::shared().setRunner(nullptr);
        }
    } restore;
    ui::DesktopLauncher::shared().setRunner([](const std::vector<std::string>&) { return false; });
    launchHome();
    auto drawer = delegate->drawerController();
    auto info = std::dynamic_pointer_cast<ZOVInfoViewController>(drawer->leftDrawerViewController());
    ASSERT_TRUE(info);
    auto strip = homeScreen->cameraRollCell()->stripViewController();
    auto navigation = homeScreen->navigationController();
    ASSERT_TRUE(navigation);

    // Frames drawn one after another, each laid out as the window draws it.
    auto frames = [&](double seconds) {
        // Steps of 0.05 make about 20 layouts in a second. settle() would jump over the animation
        // in one go, and a strip laid out at a width met halfway would go unnoticed.
        for (double passed = 0; passed < seconds; passed += 0.05) {
            clock.advance(0.05);
            base::RunLoop::drain();
            window->layoutIfNeeded();
        }
        base::RunLoop::drain();
        window->layoutIfNeeded();
    };
    using apptest::buttonTitled;
    auto row = [&](const std::string& selector) { return apptest::infoDrawerRow(*info, selector); };
    auto press = [&](const std::shared_ptr<ui::View>& control) {
        // A failed ASSERT leaves only this lambda, not the test. The loop at the end therefore
        // checks again what is open after each cover and uncover.
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
        frames(1.0);
    };
    auto openDrawer = [&] { press(homeScreen->infoButton()); };
    // A click on home, beside the open drawer, closes it.
    auto closeDrawer = [&] {
        const auto& button = *homeScreen->infoButton();
        // The point is where the button stands on home. With the drawer open it serves only as a
        // place beside the drawer, and the click there closes it.
        window->tap(testsupport::shownPointOf(button, button.bounds().center()));
        frames(1.0);
    };
    // Makes the covering half of a road. The opener is a function because the row or button is
    // looked up only once the drawer is open, and it is captured by copy because the parameter is
    // gone by the time the road runs.
    auto drawerPage = [&](std::function<std::shared_ptr<ui::View>()> opener) {
        return [&, opener] {
            openDrawer();
            ASSERT_EQ(drawer->openSide(), ui::DrawerSide::Left);
            press(opener());
            ASSERT_TRUE(drawer->presentedViewController());
        };
    };
    // Done takes away the page only. The drawer beneath it is still open and has to be closed as a
    // second step before home is uncovered.
    auto doneAndClose = [&] {
        auto page = std::dynamic_pointer_cast<ui::NavigationController>(drawer->presentedViewController());
        ASSERT_TRUE(page);
        press(buttonTitled(*page->navigationBar(), "Done"));
        ASSERT_EQ(drawer->presentedViewController(), nullptr);
        closeDrawer();
    };
    auto key = [&](const std::string& input, unsigned modifiers) {
        ASSERT_TRUE(window->handleKey(input, modifiers));
        frames(1.0);
    };
    const struct {
        const char* name;
        // A pair: whatever cover puts over home, uncover has to take away completely, because the
        // next road starts from the state it leaves.
        std::function<void()> cover, uncover;
    } roads[] = {
        {"the drawer", openDrawer, closeDrawer},
        {"Legal Notices", drawerPage([&] { return row("legalAction:"); }), doneAndClose},
        {"sign-in", drawerPage([&] { return buttonTitled(*info->view(), "zovID"); }), doneAndClose},
        {"What's New", drawerPage([&] { return row("whatsNewAction:"); }), doneAndClose},
        {"the camera", [&] { key("c", ui::KeyModifier::Command); }, [&] { key(ui::KeyInput::Escape, 0); }},
        {"the viewer",
         [&] {
             // The newest of the 60 photos, which is in view because the strip starts at its end.
             ASSERT_TRUE(testsupport::tapStripItem(*window, *strip->collectionView(), 59));
             frames(1.0);
         },
         [&] { key(ui::KeyInput::Escape, 0); }},
        // The collage's input is read on a worker first: the screen comes once it is read.
        {"the collage",
         [&] {
             key("l", ui::KeyModifier::Command);
             ASSERT_TRUE(waitFor([&] { return collage->presentingViewController() != nullptr; }));
             frames(1.0);
         },
         [&] { key(ui::KeyInput::Escape, 0); }},
    };

    // Where each item in view is drawn, in the window.
    auto cellFrames = [&] {
        // Keyed by item, so comparing two maps covers both which items are in view and where each
        // is drawn. A changed column count and a shifted scroll position both show up as a
        // difference.
        std::map<int, base::Rect> placed;
        auto collection = strip->collectionView();
        for (auto path : collection->indexPathsForVisibleItems())
            if (auto cell = collection->cellForItemAtIndexPath(path))
                placed[path.item] = cell->convertRectToView(cell->bounds(), nullptr);
        return placed;
    };
    for (base::Size size :
         {testsupport::kPortraitWindow, testsupport::kLandscapeWindow, testsupport::kLargeWindow}) {
        ui::resizeFromDesktop(*window, size);
        frames(1.0);
        // Measured once for each size, after the resize has come to rest, and used for all roads
        // at that size, so a shift that one road leaves behind is not taken as the new normal by
        // the next.
        const auto before = cellFrames();
        ASSERT_GT(before.size(), 1u);
        for (const auto& road : roads) {
            SCOPED_TRACE(testsupport::sizeName(size) + ", " + road.name);
            road.cover();
            // Shows that home was really covered, by the drawer, a presented screen or a pushed
            // one. Without it, a road that opened nothing would pass the comparison below with
            // ease.
            ASSERT_TRUE(drawer->openSide() == ui::DrawerSide::Left || drawer->presentedViewController() ||
                        navigation->topViewController() != homeScreen);
            road.uncover();
            ASSERT_EQ(drawer->openSide(), ui::DrawerSide::None);
            ASSERT_EQ(navigation->topViewController(), homeScreen);
            ASSERT_EQ(drawer->presentedViewController(), nullptr);
            // The strip must fill its row again: a width kept from the covered state would give
            // other columns even if the row itself were right.
            EXPECT_EQ(strip->view()->frame().width(), homeScreen->cameraRollCell()->bounds().width());
            EXPECT_EQ(cellFrames(), before);
        }
    }
}

}  // namespace
