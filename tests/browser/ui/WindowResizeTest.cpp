// Screens follow the window when it is resized while they are shown: a phone-sized window turned to
// landscape and back, as a desktop user drags it. Every shown control stays inside the window and
// answers where it is drawn, every screen fills the window, and the grid keeps its items reachable.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVAssetStripCollectionViewController.h"
#include "browser/ui/ZOVCollectionsViewController.h"
#include "browser/ui/ZOVHomeTableViewCells.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Window.h"
#include "support/ShownControls.h"
#include "support/WindowResize.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVImageScrollView.h"
#include "viewer/ui/ZOVMetadataBarViewController.h"
#include "viewer/ui/metadata/ZOVMetadataViewController.h"

namespace {

using browsertest::BrowserUiTest;

constexpr base::Size kPortrait = testsupport::kPortraitWindow;
constexpr base::Size kLandscape = testsupport::kLandscapeWindow;

class WindowResizeTest : public BrowserUiTest {
public:
    // Resizes as the desktop window does, and lets the screens settle.
    void resize(base::Size size) {
        ui::resizeFromDesktop(*window, size);
        settle(0.6);
    }

    // Settles, then waits for the thumbnail of every cell shown (they load on workers).
    void settleWithThumbnails() {
        settle(0.6);
        EXPECT_TRUE(waitFor([&] {
            for (auto& collection : testsupport::shownViewsOf<ui::CollectionView>(*window))
                for (auto& cell : collection->visibleCells())
                    if (auto thumbnail = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(cell);
                        thumbnail && thumbnail->image().isNull())
                        return false;
            return true;
        }));
    }

    void expectFollowsTheWindow(const std::string& screen) {
        testsupport::expectScreensFollowTheWindow(
            *window, [this] { settleWithThumbnails(); }, screen);
    }

    std::shared_ptr<ZOVHomeViewController> openHome() {
        auto home = std::make_shared<ZOVHomeViewController>();
        show(home);
        settle(0.6);
        return home;
    }

    // The picker (up to ten photos) on the window, on the camera roll's grid.
    std::shared_ptr<ZOVMIPThumbnailsViewController> openPickerGrid() {
        auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
        picker->setMaximumImageCount(10);
        window->setRootViewController(picker);
        window->makeKeyAndVisible();
        settle(0.3);
        auto embedded = picker->embeddedNavigationController();
        auto sources =
            std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(embedded->viewControllers().front());
        if (!sources) return nullptr;
        sources->performSegueWithIdentifier("cameraRollSegue", false);
        settle(0.6);
        return std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(embedded->topViewController());
    }

    // The editor opened from home with its key command (the newest photo), once its working image is in.
    std::shared_ptr<ZOVEditViewController> openEditor(const std::shared_ptr<ZOVHomeViewController>& home) {
        EXPECT_TRUE(window->handleKey("e", ui::KeyModifier::Command | ui::KeyModifier::Shift));
        EXPECT_TRUE(waitFor([&] {
            auto editor = home->presentedEditor();
            return editor && editor->editViewController()->loadingState() == ZOVEditViewController::kWorkingImageLoaded;
        }));
        settle(0.6);
        auto presented = home->presentedEditor();
        return presented ? presented->editViewController() : nullptr;
    }
};

TEST_F(WindowResizeTest, HomeAlbumsGridAndViewerFollowTheWindow) {
    apptest::ScopedLaunchTheme theme;
    auto photos = addPhotos(40);
    for (const char* album : {"Pets", "Trips", "Family", "Work"}) makeAlbum(album, {photos[0], photos[1]});
    ZOVBrowserRoutes::shared().viewer = nullptr;
    openHome();
    expectFollowsTheWindow("home");

    ASSERT_TRUE(window->handleKey("a", ui::KeyModifier::Command));
    settle(0.6);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZOVCollectionsViewController>(navigation->topViewController()));
    expectFollowsTheWindow("albums");
    navigation->popViewController(false);
    settle(0.3);

    ASSERT_TRUE(window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None));
    settle(0.6);
    auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
    ASSERT_TRUE(grid);
    expectFollowsTheWindow("grid");

    // A photo of the grid, tapped where it is drawn, opens the viewer; Command-I its details.
    auto cell = grid->collectionView()->visibleCells();
    ASSERT_FALSE(cell.empty());
    window->tap(cell.front()->convertPointToView(cell.front()->bounds().center(), nullptr));
    ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() != grid; }));
    settle(1.0);
    auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    expectFollowsTheWindow("viewer");
    // At every size the photo is centred in its page, never left where a former size placed it; where it
    // fits between the bars (the top bar with the metadata bar under it, and the toolbar) it lies clear of
    // them, and where it does not (a wide window) the bars lie over the page as they do in full screen.
    auto shownRect = [](const std::shared_ptr<ui::View>& view) {
        return view->convertRectToView(view->bounds(), nullptr);
    };
    for (base::Size size : testsupport::resizeTour()) {
        SCOPED_TRACE("viewer photo, " + testsupport::sizeName(size));
        resize(size);
        std::shared_ptr<ZOVImageScrollView> shown;  // the page at the window's middle (its neighbours beside)
        for (auto& page : testsupport::shownViewsOf<ZOVImageScrollView>(*window))
            if (page->convertRectToView(page->bounds(), nullptr).contains(window->bounds().center()))
                shown = page;
        ASSERT_TRUE(shown);
        const base::Rect page = shown->convertRectToView(shown->bounds(), nullptr);
        auto photoView = shown->imageView();
        const base::Rect photo = photoView->convertRectToView(photoView->bounds(), nullptr);
        if (photo.height() < page.height()) {
            EXPECT_NEAR(photo.midY(), page.midY(), 1.0);
        }
        if (photo.width() < page.width()) {
            EXPECT_NEAR(photo.midX(), page.midX(), 1.0);
        }
        EXPECT_TRUE(window->bounds().insetBy(-0.5, -0.5).contains(photo.intersection(page)));
        auto metadataBar = viewer->metadataBarViewController();
        ASSERT_TRUE(metadataBar);
        const double barsEnd = std::max(shownRect(navigation->navigationBar()).maxY(),
                                        shownRect(metadataBar->view()).maxY());
        const double toolbarTop = shownRect(navigation->toolbar()).minY();
        if (photo.height() <= toolbarTop - barsEnd) {
            EXPECT_GE(photo.minY(), barsEnd - 0.5) << "the photo lies under the top bar";
            EXPECT_LE(photo.maxY(), toolbarTop + 0.5) << "the photo lies under the toolbar";
        }
    }
    ASSERT_TRUE(window->handleKey("i", ui::KeyModifier::Command));
    ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() != viewer; }));
    settle(1.0);
    expectFollowsTheWindow("details");
    // In landscape the summary scrolls, under the wheel, to its last rows: the map and the camera's.
    auto details = std::dynamic_pointer_cast<ZOVMetadataViewController>(navigation->topViewController());
    ASSERT_TRUE(details);
    resize(kLandscape);
    auto summary = details->summaryView;
    const base::Point middle = summary->convertPointToView(summary->bounds().center(), nullptr);
    for (int notch = 0; notch < 20; ++notch) window->wheel(middle, -1, false);
    settle(0.6);
    for (const auto& shown : {std::static_pointer_cast<ui::View>(details->mapView), details->metadataContainerFGView}) {
        const base::Rect rect = shown->convertRectToView(shown->bounds(), nullptr);
        EXPECT_TRUE(window->bounds().contains(rect)) << testsupport::viewClassName(*shown) << " at " << rect.minY()
                                                     << ".." << rect.maxY() << " of a 390-high window";
    }
    resize(kPortrait);
    viewer.reset();
    navigation->setViewControllers({});
    window->setRootViewController(nullptr);
    settle(3.0);
}

// The albums list scrolled to its end in landscape shows its first rows again back in portrait, where all
// its rows fit: none is left above its top.
TEST_F(WindowResizeTest, TheAlbumsListScrolledToItsEndShowsItsFirstRowsWhenItFitsAgain) {
    apptest::ScopedLaunchTheme theme;
    auto photos = addPhotos(2);
    for (const char* album : {"Birds", "Family and friends at the long summer lake house weekend", "Holiday",
                              "Work", "Yard", "Zoo"})
        makeAlbum(album, {photos[0]});
    openHome();
    ASSERT_TRUE(window->handleKey("a", ui::KeyModifier::Command));
    settle(0.6);
    auto albums = std::dynamic_pointer_cast<ZOVCollectionsViewController>(navigation->topViewController());
    ASSERT_TRUE(albums);
    auto list = albums->tableView();
    resize(kLandscape);
    const base::Point middle = list->convertPointToView(list->bounds().center(), nullptr);
    for (int notch = 0; notch < 20; ++notch) window->wheel(middle, -1, false);
    settle(0.6);
    ASSERT_GT(list->contentOffset().y, list->minimumContentOffset().y + 50)
        << "the list scrolls in landscape";
    resize(kPortrait);
    EXPECT_TRUE(testsupport::contentThatFitsRestsAtTheStart(*window));
    auto first = list->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    const base::Rect shown = testsupport::shownPartOf(*list, *window);
    EXPECT_TRUE(shown.contains(first->convertRectToView(first->bounds(), nullptr)));
}

// The grid with fewer items than fill the window shows them in landscape, and back in portrait its rows
// start under the top bar, where the user can reach them; its shown controls stay inside the window.
TEST_F(WindowResizeTest, AGridWithFewItemsKeepsThemBetweenTheBars) {
    apptest::ScopedLaunchTheme theme;
    addPhotos(3);
    openHome();
    ASSERT_TRUE(window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None));
    settle(0.6);
    auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
    ASSERT_TRUE(grid);
    auto visibleCells = [&] {
        auto collection = grid->collectionView();
        const base::EdgeInsets inset = collection->adjustedContentInset();
        const base::Rect shown = collection->convertRectToView(collection->bounds().inset(inset), nullptr);
        int inside = 0;
        for (int item = 0; item < 3; ++item) {
            auto cell = collection->cellForItemAtIndexPath({0, item});
            if (!cell || cell->isHidden()) continue;
            const base::Rect rect = cell->convertRectToView(cell->bounds(), nullptr);
            if (shown.insetBy(-0.5, -0.5).contains(rect)) ++inside;
        }
        return inside;
    };
    EXPECT_EQ(visibleCells(), 3);
    for (base::Size size : {kLandscape, kPortrait, kLandscape, kPortrait}) {
        SCOPED_TRACE(size.width > size.height ? "landscape" : "portrait");
        resize(size);
        EXPECT_EQ(visibleCells(), 3);
    }
    expectFollowsTheWindow("grid with few photos");
}

// The grid of the camera roll (it opens at its end) with few and with many photos, at its end and
// scrolled to its top: through every size the item the user saw at that end stays in view, and the
// photos between the bars are drawn.
TEST_F(WindowResizeTest, TheGridKeepsWhatItShowedAtEitherEnd) {
    apptest::ScopedLaunchTheme theme;
    struct Case {
        int photos;
        bool atTop;
    };
    int added = 0;
    for (Case c : {Case{5, false}, Case{5, true}, Case{60, false}, Case{60, true}}) {
        const std::string name =
            "grid of " + std::to_string(c.photos) + (c.atTop ? " at its top" : " at its end");
        SCOPED_TRACE(name);
        if (added < c.photos) addPhotos(c.photos - added);
        added = c.photos;
        openHome();
        ASSERT_TRUE(window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None));
        settle(0.6);
        auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
        ASSERT_TRUE(grid);
        auto collection = grid->collectionView();
        const base::Point middle = collection->convertPointToView(collection->bounds().center(), nullptr);
        if (c.atTop)
            for (int notch = 0; notch < 60; ++notch) window->wheel(middle, 1, false);
        settle(0.6);
        ASSERT_EQ(collection->contentOffset().y,
                  c.atTop ? collection->minimumContentOffset().y : collection->maximumContentOffset().y);
        expectFollowsTheWindow(name);
        window->setRootViewController(nullptr);
        settle(0.3);
    }
}

// The camera roll's strip on home spans its row at every size, and its newest photo stays in view.
TEST_F(WindowResizeTest, TheHomeStripFollowsTheWindow) {
    apptest::ScopedLaunchTheme theme;
    addPhotos(60);
    auto home = openHome();
    auto strip = home->cameraRollCell()->stripViewController();
    ASSERT_TRUE(strip);
    expectFollowsTheWindow("home with its strip");
    for (base::Size size : testsupport::resizeTour()) {
        SCOPED_TRACE(testsupport::sizeName(size));
        resize(size);
        auto collection = strip->collectionView();
        EXPECT_EQ(collection->frame(), strip->view()->bounds());
        EXPECT_TRUE(testsupport::itemsStillInView(*window, {{collection, ui::IndexPath{0, 59}}}));
    }
}

// The picker's grid of the camera roll, at its end, follows the window as the browser's grid does.
TEST_F(WindowResizeTest, ThePickerFollowsTheWindow) {
    apptest::ScopedLaunchTheme theme;
    addPhotos(60);
    auto grid = openPickerGrid();
    ASSERT_TRUE(grid);
    ASSERT_FALSE(grid->collectionView()->visibleCells().empty());
    expectFollowsTheWindow("picker");
}

// A grid resized to a size ends in the layout it opens in at that size: its columns come from its own
// size (the picker's bars and strip take their part of the window), the newest photo stays in view, and
// the grid rests where one opened at that size rests, at its end with its last row's spacing below it.
TEST_F(WindowResizeTest, AGridResizedToASizeIsLaidOutAsOneOpenedAtIt) {
    apptest::ScopedLaunchTheme theme;
    struct Grid {
        std::shared_ptr<ui::CollectionView> collection;
        std::function<ThumbnailGridLayout()> layout;
    };
    const struct {
        const char* name;
        std::function<Grid()> open;
    } grids[] = {
        {"picker",
         [&]() -> Grid {
             auto grid = openPickerGrid();
             if (!grid) return {};
             return {grid->collectionView(), [grid] { return grid->gridLayout(); }};
         }},
        {"browser grid",
         [&]() -> Grid {
             openHome();
             if (!window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None)) return {};
             settle(0.6);
             auto grid =
                 std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
             if (!grid) return {};
             return {grid->collectionView(), [grid] { return grid->gridLayout(); }};
         }},
    };
    struct Case {
        base::Size size;
        int photos;
    };
    int added = 0;
    for (Case c : {Case{kLandscape, 53}, Case{kLandscape, 60}, Case{testsupport::kLargeWindow, 60},
                   Case{testsupport::kNarrowWindow, 60}}) {
        if (added < c.photos) addPhotos(c.photos - added);
        added = c.photos;
        const ui::IndexPath newest{0, c.photos - 1};
        for (const auto& kind : grids) {
            SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(c.photos) + " at " +
                         testsupport::sizeName(c.size));
            resize(c.size);
            Grid opened = kind.open();
            ASSERT_TRUE(opened.collection);
            const ThumbnailGridLayout atOpening = opened.layout();
            EXPECT_EQ(atOpening.columns,
                      ThumbnailGridLayout::compute(opened.collection->bounds().size, false).columns);
            const base::Point openedOffset = opened.collection->contentOffset();
            window->setRootViewController(nullptr);
            settle(0.3);

            resize(kPortrait);
            Grid resized = kind.open();
            ASSERT_TRUE(resized.collection);
            resize(c.size);
            EXPECT_EQ(resized.layout().columns, atOpening.columns);
            EXPECT_EQ(resized.layout().itemSize, atOpening.itemSize);
            EXPECT_TRUE(testsupport::itemsStillInView(*window, {{resized.collection, newest}}));
            EXPECT_EQ(resized.collection->contentOffset().y, openedOffset.y);
            window->setRootViewController(nullptr);
            settle(0.3);
        }
    }
}

// A grid opened in a short window and grown to a large one asks again for the pictures of the cells that
// grew: each photo in view ends with a picture of at least its cell's pixels, as in a grid opened at that
// size, never the small one scaled up. The browser's grid and the picker's ask the same way.
TEST_F(WindowResizeTest, AGridGrownWithTheWindowShowsPicturesAsSharpAsItsCells) {
    apptest::ScopedLaunchTheme theme;
    addPhotos(24, QColor(200, 120, 40), {1200, 900});
    const double scale = ui::Screen::main().scale();
    // Every cell in view shows a picture with at least its cell's pixels.
    auto sharp = [&](ui::CollectionView& collection) {
        int shown = 0;
        for (auto& cell : collection.visibleCells()) {
            auto thumbnail = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(cell);
            if (!thumbnail) continue;
            const ui::Image picture = thumbnail->image();
            const base::Size size = thumbnail->bounds().size;
            if (picture.isNull() || picture.pixelWidth() < std::floor(size.width * scale) ||
                picture.pixelHeight() < std::floor(size.height * scale))
                return false;
            ++shown;
        }
        return shown > 0;
    };
    const struct {
        const char* name;
        std::function<std::shared_ptr<ui::CollectionView>()> open;
    } grids[] = {
        {"browser grid",
         [&]() -> std::shared_ptr<ui::CollectionView> {
             openHome();
             if (!window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None)) return nullptr;
             settle(0.6);
             auto grid =
                 std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
             return grid ? grid->collectionView() : nullptr;
         }},
        {"picker",
         [&]() -> std::shared_ptr<ui::CollectionView> {
             auto grid = openPickerGrid();
             return grid ? grid->collectionView() : nullptr;
         }},
    };
    for (const auto& kind : grids) {
        SCOPED_TRACE(kind.name);
        resize(kLandscape);
        auto collection = kind.open();
        ASSERT_TRUE(collection);
        ASSERT_TRUE(waitFor([&] { return sharp(*collection); })) << "opened at 844 x 390";
        const base::Size opened = collection->visibleCells().front()->bounds().size;
        resize(testsupport::kLargeWindow);
        ASSERT_GT(collection->visibleCells().front()->bounds().size.width, opened.width + 10);
        EXPECT_TRUE(waitFor([&] { return sharp(*collection); })) << "grown to 1200 x 900";
        window->setRootViewController(nullptr);
        settle(0.3);
        resize(kPortrait);
    }
}

TEST_F(WindowResizeTest, TheEditorFollowsTheWindow) {
    apptest::ScopedLaunchTheme theme;
    addPhotos(2);
    auto home = openHome();
    auto editor = openEditor(home);
    ASSERT_TRUE(editor);
    expectFollowsTheWindow("editor");
    resize(kLandscape);
    EXPECT_EQ(editor->navigationBar()->frame().size.width, kLandscape.width);
    EXPECT_EQ(editor->bottomBarView()->frame().size.width, kLandscape.width);
    resize(kPortrait);
    std::weak_ptr<ZOVEditViewController> gone = editor;
    home->editViewControllerShouldExit(*editor);
    editor.reset();
    EXPECT_TRUE(waitFor([&] { return gone.expired(); }));
}

// The editor opened in a window already short and wide, or large, has its image area as wide as the
// window and shows the photo whole in it, fitted to it, never a strip of it; turned to portrait and back it
// still does. The window is resized before home is shown, or while it is.
TEST_F(WindowResizeTest, TheEditorOpenedInAWideWindowShowsThePhotoWhole) {
    apptest::ScopedLaunchTheme theme;
    addPhotos(2);  // 48 x 36
    struct Case {
        const char* name;
        base::Size size;
        bool homeFirst;
    };
    for (const Case& opened :
         {Case{"landscape", kLandscape, false}, Case{"large", testsupport::kLargeWindow, false},
          Case{"large, home shown first", testsupport::kLargeWindow, true}}) {
        SCOPED_TRACE(opened.name);
        resize(kPortrait);
        std::shared_ptr<ZOVHomeViewController> home;
        if (opened.homeFirst) home = openHome();
        resize(opened.size);
        if (!home) home = openHome();
        auto editor = openEditor(home);
        ASSERT_TRUE(editor);
        for (base::Size size : {opened.size, kPortrait, opened.size}) {
            SCOPED_TRACE(testsupport::sizeName(size));
            if (window->bounds().size != size) resize(size);
            auto view = editor->glkFilteredImageView();
            const base::Rect area = view->convertRectToView(view->bounds(), nullptr);
            EXPECT_EQ(area.width(), size.width);
            view->filterParametersDidChange();
            ASSERT_TRUE(
                waitFor([&] { return !view->shownPicture().isNull() && !view->backgroundFilterRunning(); }));
            view->display();
            const QSize drawable = view->snapshot().qimage().size();
            EXPECT_EQ(drawable.width(), static_cast<int>(area.width() * 2));
            EXPECT_EQ(drawable.height(), static_cast<int>(area.height() * 2));
            const base::Rect photo = view->drawScaleImageRect();
            ASSERT_FALSE(photo.isEmpty());
            EXPECT_NEAR(photo.width() / photo.height(), 48.0 / 36.0, 0.05);
            EXPECT_TRUE(
                base::Rect(0, 0, drawable.width(), drawable.height()).insetBy(-1, -1).contains(photo));
            EXPECT_TRUE(photo.width() >= 0.9 * drawable.width() || photo.height() >= 0.9 * drawable.height())
                << "a photo of " << photo.width() << " x " << photo.height() << " in a view of "
                << drawable.width() << " x " << drawable.height();
            // The window shows the photo at its middle and near each side of where the photo lies.
            const QImage shown = window->render().orientedPixels().convertToFormat(QImage::Format_RGB32);
            const double scale = shown.width() / window->bounds().width();
            for (double x : {window->bounds().midX() * scale, area.minX() * scale + photo.minX() + 8,
                             area.minX() * scale + photo.maxX() - 8}) {
                const QColor pixel = shown.pixelColor(static_cast<int>(x),
                                                      static_cast<int>(area.minY() * scale + photo.midY()));
                EXPECT_LT(
                    std::abs(pixel.red() - 200) + std::abs(pixel.green() - 120) + std::abs(pixel.blue() - 40),
                    40)
                    << "at x " << x / scale << ": " << pixel.name().toStdString();
            }
        }
        resize(kPortrait);
        std::weak_ptr<ZOVEditViewController> gone = editor;
        home->editViewControllerShouldExit(*editor);
        editor.reset();
        EXPECT_TRUE(waitFor([&] { return gone.expired(); }));
        home.reset();
        settle(0.6);
    }
}

}  // namespace
