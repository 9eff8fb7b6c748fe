// The thumbnail grid over a library of a few hundred items: where it opens, the road into the viewer,
// selecting by tap across a drag, and the batch actions with the library's state afterwards.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVAddToAlbumViewController.h"
#include "browser/ui/ZOVPhotoMapViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "platform/ui/ActivityViewController.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/photos/ImageManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "support/BarInk.h"
#include "support/ShownControls.h"
#include "support/QueueControl.h"
#include "support/WindowGestures.h"
#include "support/HeldDecodes.h"
#include "support/HeldLibraryChanges.h"
#include "support/HeldStep.h"
#include "support/HeldLibraryChanges.h"

#include <QColor>
#include <QImage>
#include <QUrl>
#include <atomic>
#include <fstream>
#include <sstream>

namespace {

using browsertest::BrowserUiTest;

class GridScreenTest : public BrowserUiTest {
public:
    std::shared_ptr<ZOVThumbnailsViewController> openGrid(std::shared_ptr<ZOVAssetCollection> shown) {
        auto grid = std::make_shared<ZOVThumbnailsViewController>();
        grid->setAssetCollection(std::move(shown));
        show(grid);
        return grid;
    }
    // The window's screens go; the viewer, and with it its background renders, before the next case.
    void closeNavigation(const std::weak_ptr<ui::ViewController>& viewer) {
        navigation->setViewControllers({});
        navigation.reset();
        window->setRootViewController(nullptr);
        settle(3.0);
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return viewer.expired(); }, 20));
        base::RunLoop::drain();
    }
    void tapItem(ZOVThumbnailsViewController& grid, const std::string& identifier) {
        auto path = grid.dataManager()->indexPathForAsset(*asset(identifier));
        ASSERT_TRUE(path);
        grid.collectionView()->scrollToItemAtIndexPath(*path, ui::CollectionViewScrollPosition::CenteredVertically,
                                                      false);
        window->layoutIfNeeded();
        auto cell = grid.collectionView()->cellForItemAtIndexPath(*path);
        ASSERT_TRUE(cell);
        window->tap(cell->convertPointToView(cell->bounds().center(), nullptr));
        settle(0.1);
    }
    // Selects items as the user's taps do (selection-mode taps are covered on their own).
    void select(ZOVThumbnailsViewController& grid, const std::vector<std::string>& identifiers) {
        for (const auto& identifier : identifiers) {
            auto path = grid.dataManager()->indexPathForAsset(*asset(identifier));
            ASSERT_TRUE(path) << identifier;
            grid.collectionView()->selectItemAtIndexPath(*path, false, ui::CollectionViewScrollPosition::None);
        }
        grid.selectionDidChange();
    }
    // The grid opens real viewers, counted in `made` (the last one kept in `last`).
    void routeViewersCounting(int& made, std::weak_ptr<ZOVAssetPageViewController>& last) {
        ZOVBrowserRoutes::shared().viewer = [&made, &last](const std::shared_ptr<ZOVAssetCollection>& shown,
                                                           const std::shared_ptr<ZOVAsset>& start) {
            ++made;
            auto viewer = std::make_shared<ZOVAssetPageViewController>();
            viewer->setAssetCollection(shown);
            viewer->setStartingAsset(start);
            last = viewer;
            return viewer;
        };
    }
    // The grid over the camera roll, its pushes and pops given by `delegate`, and the cell of the item laid
    // out (null when it has none).
    std::pair<std::shared_ptr<ZOVThumbnailsViewController>, std::shared_ptr<ui::CollectionViewCell>>
    zoomingGridAt(const std::string& identifier,
                  const std::shared_ptr<ui::NavigationControllerDelegate>& delegate) {
        auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
        navigation->setDelegate(delegate);
        auto path = grid->dataManager()->indexPathForAsset(*asset(identifier));
        if (!path) return {grid, nullptr};
        window->layoutIfNeeded();
        return {grid, grid->collectionView()->cellForItemAtIndexPath(*path)};
    }
    std::vector<std::string> selectedIdentifiers(const ZOVThumbnailsViewController& grid) {
        std::vector<std::string> identifiers;
        for (const auto& item : grid.selectedAssets()) identifiers.push_back(item->persistentIdentifier().value_or(""));
        return identifiers;
    }
};

TEST_F(GridScreenTest, OpensAtTheNewestItemsAndNavigatesToTheRightItem) {
    auto items = addPhotos(300);
    std::shared_ptr<ZOVAsset> opened;
    ZOVBrowserRoutes::shared().viewer = [&](const auto&, const std::shared_ptr<ZOVAsset>& start) {
        opened = start;
        return std::make_shared<ui::ViewController>();
    };
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    ASSERT_EQ(grid->collectionView()->numberOfItemsInSection(0), 300);
    // The grid is laid out for its view (the phone window's width).
    auto expected = ThumbnailGridLayout::compute(grid->view()->bounds().size, false);
    EXPECT_EQ(grid->gridLayout().columns, expected.columns);
    EXPECT_DOUBLE_EQ(grid->gridLayout().itemSize.width, expected.itemSize.width);
    auto first = grid->collectionView()->layoutAttributesForItemAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->frame.size.width, expected.itemSize.width);
    // The camera roll opens on its newest items.
    auto visible = grid->collectionView()->indexPathsForVisibleItems();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(std::max_element(visible.begin(), visible.end())->item, 299);
    EXPECT_TRUE(grid->isScrolledToLastItem());

    EXPECT_TRUE(grid->navigateToAsset(asset(items[17]), false));
    settle(0.5);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->persistentIdentifier(), items[17]);
    visible = grid->collectionView()->indexPathsForVisibleItems();
    EXPECT_NE(std::find(visible.begin(), visible.end(), ui::IndexPath{0, 17}), visible.end());

    // An item outside the collection opens nothing, before the view loads as after.
    auto elsewhere = std::make_shared<ZOVAsset>((scopedHome.path() / "source-0.png").string());
    opened.reset();
    EXPECT_FALSE(grid->navigateToAsset(elsewhere, true));
    auto unloaded = std::make_shared<ZOVThumbnailsViewController>();
    unloaded->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    EXPECT_FALSE(unloaded->navigateToAsset(elsewhere, false));
    EXPECT_TRUE(unloaded->navigateToAsset(asset(items[3]), false));
    EXPECT_FALSE(opened);
}

// Before the grid has loaded, the collection is read on a worker: with every worker held, the grid is
// shown and nothing opens; once they run, the newest request opens its item and an older one nothing.
// An album that lacks the item opens nothing.
TEST_F(GridScreenTest, ARequestBeforeTheGridLoadsIsAnsweredByAWorkerAndTheNewestWins) {
    auto items = addPhotos(200);
    auto album = makeAlbum("Trip", {items[5], items[6]});
    std::vector<std::string> opened;
    ZOVBrowserRoutes::shared().viewer = [&](const auto&, const std::shared_ptr<ZOVAsset>& start) {
        opened.push_back(start->persistentIdentifier().value_or(""));
        return std::make_shared<ui::ViewController>();
    };
    base::mainthread::WaitRecorder mainThreadWaits;
    auto grid = std::make_shared<ZOVThumbnailsViewController>();
    grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    {
        testsupport::HeldWorkers held;
        ASSERT_TRUE(grid->navigateToAsset(asset(items[17]), false));
        ASSERT_TRUE(grid->navigateToAsset(asset(items[150]), false));
        show(grid);
        EXPECT_TRUE(opened.empty());
    }
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    testsupport::drainGlobalQueues();
    settle(0.5);
    EXPECT_EQ(opened, std::vector<std::string>{items[150]});
    auto visible = grid->collectionView()->indexPathsForVisibleItems();
    EXPECT_NE(std::find(visible.begin(), visible.end(), ui::IndexPath{0, 150}), visible.end());
    EXPECT_TRUE(mainThreadWaits.waits().empty()) << mainThreadWaits.summary();

    opened.clear();
    auto albumGrid = std::make_shared<ZOVThumbnailsViewController>();
    albumGrid->setAssetCollection(collection(album));
    ASSERT_TRUE(albumGrid->navigateToAsset(asset(items[100]), false));
    show(albumGrid);
    testsupport::drainGlobalQueues();
    settle(0.5);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(albumGrid->navigateToAsset(asset(items[6]), false));
    settle(0.5);
    EXPECT_EQ(opened, std::vector<std::string>{items[6]});
}

TEST_F(GridScreenTest, SelectsByTapAcrossADragAndCancelRestoresTheBars) {
    auto items = addPhotos(240);
    bool viewerOpened = false;
    ZOVBrowserRoutes::shared().viewer = [&](const auto&, const auto&) {
        viewerOpened = true;
        return std::make_shared<ui::ViewController>();
    };
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    auto normalToolbar = grid->toolbarItems();
    grid->selectAction();
    EXPECT_TRUE(grid->inSelectionMode());
    EXPECT_EQ(grid->navigationItem()->title(), "Select Items");
    EXPECT_FALSE(grid->trashBarButtonItem()->isEnabled());

    tapItem(*grid, items[230]);
    tapItem(*grid, items[232]);
    EXPECT_EQ(grid->navigationItem()->title(), "2 Items Selected");
    snapshot("grid-two-selected");
    // A drag scrolls the grid and leaves the selection alone.
    base::Point before = grid->collectionView()->contentOffset();
    window->drag({180, 200}, {180, 560});
    settle(2.0);
    EXPECT_LT(grid->collectionView()->contentOffset().y, before.y);
    EXPECT_EQ(grid->selectedAssets().size(), 2u);
    // Items reached after the drag are selected by tap too; a second tap deselects.
    tapItem(*grid, items[5]);
    tapItem(*grid, items[232]);
    EXPECT_EQ(selectedIdentifiers(*grid), (std::vector<std::string>{items[5], items[230]}));
    EXPECT_FALSE(viewerOpened);  // taps in selection mode only select
    EXPECT_TRUE(grid->trashBarButtonItem()->isEnabled());
    auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
        grid->collectionView()->cellForItemAtIndexPath(*grid->dataManager()->indexPathForAsset(*asset(items[230]))));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->enableSelectionOverlayImage());
    EXPECT_TRUE(cell->isSelected());
    EXPECT_TRUE(waitFor([&] {
        for (const auto& shown : grid->collectionView()->visibleCells())
            if (std::static_pointer_cast<ZOVThumbnailCollectionViewCell>(shown)->image().isNull()) return false;
        return true;
    }));
    snapshot("grid-selection");

    grid->selectAllAction();
    EXPECT_EQ(grid->navigationItem()->title(), "240 Items Selected");
    grid->cancelEditAction();
    EXPECT_FALSE(grid->inSelectionMode());
    EXPECT_TRUE(grid->collectionView()->indexPathsForSelectedItems().empty());
    EXPECT_EQ(grid->toolbarItems(), normalToolbar);
    EXPECT_FALSE(cell->enableSelectionOverlayImage());
    tapItem(*grid, items[5]);
    EXPECT_TRUE(viewerOpened);  // outside selection mode a tap opens the viewer
    settle(1.0);
    std::weak_ptr<ZOVThumbnailsViewController> weakGrid = grid;
    grid.reset();
    navigation->setViewControllers({});
    navigation.reset();
    window->setRootViewController(nullptr);
    settle(0.5);
    EXPECT_TRUE(weakGrid.expired());
}

// The item a tap opens is selected while the viewer is up; back on the grid, selection mode starts with
// nothing selected, and Trash and Share act on the ticked items alone.
TEST_F(GridScreenTest, SelectionAfterTheViewerHoldsOnlyWhatTheUserTicks) {
    auto items = addPhotos(40);
    ZOVBrowserRoutes::shared().viewer = [](const auto&, const auto&) { return std::make_shared<ui::ViewController>(); };
    ZOVBrowserRoutes::shared().activityItem = [](const std::shared_ptr<ZOVAsset>& item) {
        return ui::ActivityItem::withText(item->persistentIdentifier().value_or(""));
    };
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    tapItem(*grid, items[30]);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() != grid; }));
    navigation->popViewController(false);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == grid; }));

    grid->selectAction();
    EXPECT_EQ(grid->navigationItem()->title(), "Select Items");
    EXPECT_TRUE(grid->selectedAssets().empty());
    tapItem(*grid, items[32]);
    EXPECT_EQ(grid->navigationItem()->title(), "1 Item Selected");
    tapItem(*grid, items[33]);
    EXPECT_EQ(grid->navigationItem()->title(), "2 Items Selected");
    // Every selected cell on screen shows its tick.
    for (const auto& path : grid->collectionView()->indexPathsForSelectedItems()) {
        auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
            grid->collectionView()->cellForItemAtIndexPath(path));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->isSelected() && cell->enableSelectionOverlayImage());
    }

    grid->removeAction();
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() != nullptr; }));
    auto question = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), "These 2 items will be deleted from your Photo Library");
    question->performAction(question->actions()[1]);
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() == nullptr; }));

    grid->activityAction();
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() != nullptr; }));
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    std::vector<std::string> shared;
    for (const auto& item : sheet->activityItems()) shared.push_back(item.text);
    EXPECT_EQ(shared, (std::vector<std::string>{items[32], items[33]}));
    sheet->cancel();
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() == nullptr; }));

    // An item opened from outside while the user selects leaves selection mode first: it never joins the
    // selection unticked.
    ASSERT_TRUE(grid->navigateToAsset(asset(items[10]), false));
    EXPECT_FALSE(grid->inSelectionMode());
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() != grid; }));
    navigation->popViewController(false);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == grid; }));
    grid->selectAction();
    EXPECT_EQ(grid->navigationItem()->title(), "Select Items");
}

// A fusion activity standing in for the fusion screens: records what it was given.
class RecordingFusion : public ZOVFusionActivity {
public:
    void setImageAssetsToFuse(const AssetList& assets) override { fused = assets; }
    void setFlashImage(const std::shared_ptr<ZOVAsset>& asset) override { flash = asset; }
    void setNoFlashImage(const std::shared_ptr<ZOVAsset>& asset) override { noFlash = asset; }
    std::shared_ptr<ui::ViewController> activityViewController() override {
        screen = std::make_shared<ui::ViewController>();
        return screen;
    }
    AssetList fused;
    std::shared_ptr<ZOVAsset> flash, noFlash;
    std::shared_ptr<ui::ViewController> screen;
};

TEST_F(GridScreenTest, BatchActionsLeaveTheLibraryAsExpected) {
    auto background = addPhotos(200);
    struct Case {
        const char* name;
        // Makes the items and the collection shown; returns the items to select.
        std::function<std::vector<std::string>(GridScreenTest&, std::string& albumOut)> prepare;
        bool inAlbum;
        std::function<void(GridScreenTest&, ZOVThumbnailsViewController&)> act;
        // Told the items selected, the album and the library's item count before the action.
        std::function<void(GridScreenTest&, const std::vector<std::string>& selected, const std::string& album,
                           std::size_t before)>
            check;
        bool staysInSelectionMode;
    };
    std::shared_ptr<RecordingFusion> fusion;
    std::string targetAlbum;
    std::vector<ui::ActivityItem> shared;
    ZOVBrowserRoutes::shared().fusionActivity = [&](ZOVFusionKind) {
        fusion = std::make_shared<RecordingFusion>();
        return fusion;
    };
    ZOVBrowserRoutes::shared().activityItem = [](const std::shared_ptr<ZOVAsset>& item) {
        return ui::ActivityItem::withText(item->persistentIdentifier().value_or(""));
    };
    const std::vector<Case> cases = {
        {"delete from the camera roll",
         [](GridScreenTest& t, std::string&) { return t.addPhotos(3); }, false,
         [](GridScreenTest& t, ZOVThumbnailsViewController& grid) {
             // Asks first; Cancel keeps everything and the selection.
             auto before = t.libraryCount();
             grid.removeAction();
             t.settle(0.5);
             auto sheet = std::dynamic_pointer_cast<ui::AlertController>(t.navigation->presentedViewController());
             ASSERT_TRUE(sheet);
             EXPECT_EQ(sheet->message(), "These 3 items will be deleted from your Photo Library");
             ASSERT_EQ(sheet->actions().size(), 2u);
             EXPECT_EQ(sheet->actions()[0]->title(), "Delete");
             sheet->performAction(sheet->actions()[1]);
             t.settle(0.5);
             EXPECT_EQ(t.libraryCount(), before);
             EXPECT_TRUE(grid.inSelectionMode());
             EXPECT_EQ(grid.selectedAssets().size(), 3u);
             grid.removeAction();
             t.settle(0.5);
             sheet = std::dynamic_pointer_cast<ui::AlertController>(t.navigation->presentedViewController());
             ASSERT_TRUE(sheet);
             sheet->performAction(sheet->actions()[0]);
         },
         [](GridScreenTest& t, const std::vector<std::string>& selected, const std::string&, std::size_t before) {
             EXPECT_TRUE(t.waitFor([&] { return t.libraryCount() == before - selected.size(); }));
             for (const auto& item : selected) EXPECT_FALSE(t.exists(item));
         },
         false},
        {"remove from an album",
         [](GridScreenTest& t, std::string& album) {
             auto items = t.addPhotos(5);
             album = t.makeAlbum("Trip", items);
             return std::vector<std::string>{items[1], items[3]};
         },
         true,
         [](GridScreenTest& t, ZOVThumbnailsViewController& grid) {
             grid.removeAction();
             t.settle(0.5);
             auto sheet = std::dynamic_pointer_cast<ui::AlertController>(t.navigation->presentedViewController());
             ASSERT_TRUE(sheet);
             EXPECT_EQ(sheet->message(),
                       "These items will be removed from this album, but will remain in your Photo Library");
             sheet->performAction(sheet->actions().front());
         },
         [](GridScreenTest& t, const std::vector<std::string>& selected, const std::string& album, std::size_t before) {
             EXPECT_TRUE(t.waitFor([&] { return t.countIn(album) == 3; }));
             for (const auto& item : selected) EXPECT_TRUE(t.exists(item));
             EXPECT_EQ(t.libraryCount(), before);
         },
         false},
        {"add to an album",
         [&targetAlbum](GridScreenTest& t, std::string&) {
             targetAlbum = t.makeAlbum("Best", {});
             return t.addPhotos(3);
         },
         false,
         [&targetAlbum](GridScreenTest& t, ZOVThumbnailsViewController& grid) {
             grid.addToAction();
             t.settle(0.6);
             auto sheet = std::dynamic_pointer_cast<ZOVAddToAlbumViewController>(t.navigation->presentedViewController());
             ASSERT_TRUE(sheet);
             EXPECT_FALSE(grid.inSelectionMode());  // left as soon as the sheet is up
             auto& table = *sheet->albumsTableView();
             auto target = t.collection(targetAlbum);
             auto row = sheet->dataSource()->indexPathForAssetCollection(*target);
             ASSERT_TRUE(row);
             ui::IndexPath tapped{1, row->item};
             table.selectRowAtIndexPath(tapped, false, ui::TableViewScrollPosition::None);
             sheet->didSelectRowAtIndexPath(table, tapped);
         },
         [&targetAlbum](GridScreenTest& t, const std::vector<std::string>&, const std::string&, std::size_t before) {
             EXPECT_TRUE(t.waitFor([&] { return t.countIn(targetAlbum) == 3; }));
             EXPECT_EQ(t.libraryCount(), before);
         },
         false},
        {"share",
         [](GridScreenTest& t, std::string&) { return t.addPhotos(2); }, false,
         [&shared](GridScreenTest& t, ZOVThumbnailsViewController& grid) {
             grid.activityAction();
             t.settle(0.5);
             auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(t.navigation->presentedViewController());
             ASSERT_TRUE(sheet);
             shared = sheet->activityItems();
             sheet->cancel();  // a cancelled share keeps the selection
         },
         [&shared](GridScreenTest& t, const std::vector<std::string>& selected, const std::string&, std::size_t before) {
             ASSERT_EQ(shared.size(), selected.size());
             for (std::size_t i = 0; i < selected.size(); ++i) EXPECT_EQ(shared[i].text, selected[i]);
             EXPECT_EQ(t.libraryCount(), before);
         },
         true},
        {"HDR fusion of one bracket",
         [](GridScreenTest& t, std::string&) {
             auto items = t.addPhotos(3);
             for (std::uint64_t i = 0; i < 3; ++i) t.setBracket(items[i], 1, 2 - i);
             return items;
         },
         false,
         [](GridScreenTest& t, ZOVThumbnailsViewController& grid) {
             EXPECT_TRUE(grid.hdrFusionBarButtonItem()->isEnabled());
             EXPECT_EQ(grid.toolbarItems()[1], grid.hdrFusionBarButtonItem());
             grid.hdrFusionAction();
             t.settle(0.5);
         },
         [&fusion](GridScreenTest& t, const std::vector<std::string>& selected, const std::string&, std::size_t before) {
             ASSERT_TRUE(fusion);
             ASSERT_EQ(fusion->fused.size(), 3u);
             for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(fusion->fused[i]->persistentIdentifier(), selected[i]);
             EXPECT_EQ(t.libraryCount(), before);
         },
         true},
        {"flash fusion of a pair, flash shot second",
         [](GridScreenTest& t, std::string&) {
             auto items = t.addPhotos(2);
             t.setBracket(items[0], 2, 1);
             t.setBracket(items[1], 2, 0);
             return items;
         },
         false,
         [&fusion](GridScreenTest& t, ZOVThumbnailsViewController& grid) {
             EXPECT_TRUE(grid.flashFusionBarButtonItem()->isEnabled());
             EXPECT_FALSE(grid.hdrFusionBarButtonItem()->isEnabled());
             grid.flashFusionAction();
             // The screen comes once its context is got on a worker.
             ASSERT_TRUE(t.waitFor([&] { return fusion && fusion->completionHandler; }));
             fusion->completionHandler();  // a completed fusion ends selection mode
             t.settle(0.5);
         },
         [&fusion](GridScreenTest&, const std::vector<std::string>& selected, const std::string&, std::size_t) {
             ASSERT_TRUE(fusion && fusion->flash && fusion->noFlash);
             EXPECT_EQ(fusion->flash->persistentIdentifier(), selected[1]);
             EXPECT_EQ(fusion->noFlash->persistentIdentifier(), selected[0]);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fusion.reset();
        std::string album;
        auto selected = c.prepare(*this, album);
        auto grid = openGrid(c.inAlbum ? collection(album) : ZOVAssetCollection::cameraRollCollection());
        const std::size_t before = libraryCount();
        grid->selectAction();
        select(*grid, selected);
        ASSERT_EQ(grid->selectedAssets().size(), selected.size());
        c.act(*this, *grid);
        settle(1.5);
        EXPECT_TRUE(waitFor([&] { return navigation->presentedViewController() == nullptr || c.staysInSelectionMode; }));
        c.check(*this, selected, album, before);
        EXPECT_TRUE(waitFor([&] { return grid->inSelectionMode() == c.staysInSelectionMode; }));
        if (auto shown = navigation->presentedViewController()) shown->dismissViewController(false);
        settle(0.5);
    }
    for (const auto& item : background) EXPECT_TRUE(exists(item));
}

// Select, two photos, Collage pressed where drawn: what the collage reads (its templates, the photos'
// sizes) is read on a worker under the progress HUD while the main queue runs on; Collage pressed
// again and Escape under the HUD do nothing; once the read is done the collage opens once, on the two
// photos.
TEST_F(GridScreenTest, TheCollageReadsItsInputOnAWorkerUnderTheHUDAndOpensOnce) {
    struct RestoreRoads {
        ~RestoreRoads() {
            ui::ProgressWork::setGate(nullptr);
            ZOVBrowserRoutes::shared() = ZOVBrowserRoutes::applicationDefaults();
        }
    } restore;
    testsupport::HeldStep held;
    ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
    std::atomic<bool> preparedOnMain{false};
    std::atomic<int> prepared{0};
    std::vector<std::shared_ptr<ZOVAsset>> made;
    int makes = 0;
    auto collage = std::make_shared<ui::ViewController>();
    ZOVBrowserRoutes::shared().prepareCollage = [&](const ZOVBrowserRoutes::AssetList&) {
        preparedOnMain = base::Queue::isMain();
        ++prepared;
    };
    ZOVBrowserRoutes::shared().collage = [&](const ZOVBrowserRoutes::AssetList& assets, const auto&) {
        ++makes;
        made = assets;
        return collage;
    };
    const auto items = addPhotos(4);
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    grid->selectAction();
    settle(0.3);
    tapItem(*grid, items[1]);
    tapItem(*grid, items[2]);
    window->layoutIfNeeded();
    auto button = grid->collageBarButtonItem()->view();
    ASSERT_TRUE(button && button->window());
    const base::Point at = button->convertPointToView(button->bounds().center(), nullptr);
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
    ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "nothing went to the worker";
    EXPECT_TRUE(ui::ProgressHUD::HUDForView(navigation->view())) << "no progress over the grid and its toolbar";
    bool turned = false;
    base::Queue::main().async([&turned] { turned = true; });
    EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
    window->tap(at);
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    settle(0.5);
    EXPECT_TRUE(grid->inSelectionMode()) << "Escape reached the grid under the HUD";
    EXPECT_EQ(makes, 0);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);

    held.letGo();
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() == collage; }));
    settle(0.6);
    EXPECT_FALSE(held.holding()) << "a second read started";
    EXPECT_EQ(prepared.load(), 1);
    EXPECT_FALSE(preparedOnMain.load());
    EXPECT_EQ(makes, 1);
    ASSERT_EQ(made.size(), 2u);
}

// Deleting the selected items or taking them out of an album shows its progress over the grid and its
// toolbar while the library's change is under way: the selection's Trash clicked meanwhile asks nothing
// about items already on their way out; once the change is done the selection ends.
TEST_F(GridScreenTest, TheSelectionsLibraryChangeShowsItsProgressOverTheToolbarToo) {
    const struct Case {
        const char* name;
        bool inAlbum;
    } cases[] = {{"delete from the camera roll", false}, {"remove from an album", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = addPhotos(3);
        const std::string album = c.inAlbum ? makeAlbum("Trip", items) : std::string();
        auto grid = openGrid(c.inAlbum ? collection(album) : ZOVAssetCollection::cameraRollCollection());
        grid->selectAction();
        settle(0.3);
        tapItem(*grid, items[0]);
        tapItem(*grid, items[1]);
        window->layoutIfNeeded();
        auto trash = grid->trashBarButtonItem()->view();
        ASSERT_TRUE(trash && trash->window());
        const base::Point trashAt = trash->convertPointToView(trash->bounds().center(), nullptr);
        testsupport::HeldLibraryChanges held;
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, trash));
        settle(0.5);
        auto sheet = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
        ASSERT_TRUE(sheet);
        sheet->performAction(sheet->actions().front());
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "no change reached the library";
        settle(0.5);
        ASSERT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(navigation->view())) << "no progress over the grid and its toolbar";
        window->tap(trashAt);
        settle(0.5);
        EXPECT_EQ(navigation->presentedViewController(), nullptr) << "Trash asked again under the progress";
        held.release();
        ASSERT_TRUE(waitFor([&] { return !grid->inSelectionMode(); })) << "the selection did not end";
        ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(navigation->view()); })) << "the HUD stays";
        if (c.inAlbum)
            EXPECT_EQ(countIn(album), 1u);
        else
            EXPECT_FALSE(exists(items[0]) || exists(items[1]));
    }
}

TEST_F(GridScreenTest, ThreeFirstShotsOfDifferentBracketsOfferNoHDRFusion) {
    auto items = addPhotos(3);
    for (const auto& item : items) setBracket(item, 1, 0);
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    grid->selectAction();
    select(*grid, items);
    EXPECT_FALSE(grid->hdrFusionBarButtonItem()->isEnabled());
    EXPECT_EQ(grid->toolbarItems()[1], grid->collageBarButtonItem());
}

}  // namespace

TEST_F(GridScreenTest, TheMapButtonOpensThePhotoMapOnTheGridsCollection) {
    addPhotos(12);
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    auto* navigation = grid->navigationController();
    ASSERT_TRUE(navigation);
    grid->mapAction();
    settle(1.0);
    auto map = std::dynamic_pointer_cast<ZOVPhotoMapViewController>(navigation->topViewController());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->assetCollection(), grid->assetCollection());
}

TEST_F(GridScreenTest, ZoomsFromTheSelectedThumbnailIntoTheViewerAndBackToItsCell) {
    auto items = addPhotos(30);
    ZOVBrowserRoutes::shared().viewer = nullptr;  // the application's own viewer
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    ASSERT_TRUE(grid->navigateToAsset(asset(items[5]), false));
    settle(0.5);
    auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    auto path = grid->dataManager()->indexPathForAsset(*asset(items[5]));
    ASSERT_TRUE(path);

    auto in = std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(grid->zoomAnimatorForPushTo(viewer));
    ASSERT_TRUE(in);
    EXPECT_TRUE(waitFor([&] { return !in->photo().isNull(); }));
    EXPECT_EQ(in->getFromViewBlock()(nullptr), grid->collectionView()->cellForItemAtIndexPath(*path));
    EXPECT_TRUE(in->fromViewIsCropped());  // a phone's square thumbnails
    EXPECT_FALSE(in->toViewIsCropped());

    auto out = std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(grid->zoomAnimatorForPopFrom(viewer));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getToViewBlock()(nullptr), grid->collectionView()->cellForItemAtIndexPath(*path));
    EXPECT_TRUE(out->toViewIsCropped());
    // Anything but the viewer gets the standard transition.
    EXPECT_FALSE(grid->zoomAnimatorForPushTo(std::make_shared<ui::ViewController>()));

    // The viewer goes, and with it its background renders, before the test ends.
    std::weak_ptr<ZOVAssetPageViewController> weakViewer = viewer;
    in.reset();
    out.reset();
    viewer.reset();
    navigation->popViewController(false);
    settle(3.0);
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return weakViewer.expired(); }, 20));
    base::RunLoop::drain();
}

// Stands for the application's navigation delegate: the grid zooms into the viewer and back (the last
// zoom's animator kept in `last`).
class GridZoomDelegate : public ui::NavigationControllerDelegate {
public:
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForOperation(
        ui::NavigationController&, ui::NavigationOperation operation, const std::shared_ptr<ui::ViewController>& from,
        const std::shared_ptr<ui::ViewController>& to) override {
        std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animator;
        if (operation == ui::NavigationOperation::Push)
            if (auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(from))
                animator = grid->zoomAnimatorForPushTo(to);
        if (operation == ui::NavigationOperation::Pop)
            if (auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(to))
                animator = grid->zoomAnimatorForPopFrom(from);
        last = std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(animator);
        return animator;
    }
    std::shared_ptr<ZOVPhotoViewTransitionAnimator> last;
};

// A click on a photo in the grid while every decode is held: the zoom flies the picture the cell shows
// into the viewer and ends, and Back zooms back to the cell, with the decode still held and none asked
// of the main thread on either way (nor for the viewer's first picture).
TEST_F(GridScreenTest, TheZoomIntoTheViewerAndBackEndsWhileThePhotosDecodeIsHeld) {
    auto items = addPhotos(12);
    int viewersMade = 0;
    std::weak_ptr<ZOVAssetPageViewController> made;
    routeViewersCounting(viewersMade, made);
    auto zoom = std::make_shared<GridZoomDelegate>();
    const auto shown = zoomingGridAt(items[4], zoom);
    const auto grid = shown.first;
    auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(shown.second);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(waitFor([&] { return !cell->image().isNull(); }));

    testsupport::HeldDecodes decodes;
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cell));
    ASSERT_TRUE(waitFor([&] {
        return made.lock() && !navigation->isTransitioning() &&
               navigation->topViewController() == made.lock();
    })) << "the zoom into the viewer did not end";
    // With every decode held, a picture flown is one already on the screen.
    ASSERT_TRUE(zoom->last);
    EXPECT_FALSE(zoom->last->photo().isNull());
    // The viewer's page asks for its picture, which stays held.
    EXPECT_TRUE(waitFor([&] { return decodes.held() > 0; }));
    EXPECT_EQ(decodes.onMain(), 0);

    auto back = navigation->navigationBar()->backButton();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, back));
    EXPECT_TRUE(waitFor([&] {
        return !navigation->isTransitioning() && navigation->topViewController() == grid;
    })) << "the zoom back to the grid did not end";
    EXPECT_FALSE(zoom->last->photo().isNull());
    EXPECT_EQ(decodes.onMain(), 0);
    EXPECT_EQ(viewersMade, 1);

    decodes.letGo();
    zoom->last.reset();
    closeNavigation(made);
}

// A click on a photo whose cell shows no picture yet (its decode held since before the grid came), of which
// a picture is in hand (the camera kept one as it stored the photo): that picture flies into the viewer,
// not an empty frame over the grid fading out.
TEST_F(GridScreenTest, TheZoomIntoTheViewerFliesThePictureInHandWhenTheCellShowsNone) {
    auto items = addPhotos(12);
    int viewersMade = 0;
    std::weak_ptr<ZOVAssetPageViewController> made;
    routeViewersCounting(viewersMade, made);
    QImage kept(48, 36, QImage::Format_RGB32);
    kept.fill(QColor(10, 200, 90));
    photos::ImageManager::keepPictureInHand(*asset(items[4])->phAsset(), ui::Image(kept));

    testsupport::HeldDecodes decodes;
    auto zoom = std::make_shared<GridZoomDelegate>();
    auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(zoomingGridAt(items[4], zoom).second);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->image().isNull()) << "the cell's picture was not held";
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cell));
    ASSERT_TRUE(waitFor([&] { return zoom->last != nullptr; })) << "no zoom into the viewer";
    EXPECT_EQ(zoom->last->photo().qimage().pixelColor(24, 18), QColor(10, 200, 90)) << "not the picture in hand";
    ASSERT_TRUE(waitFor([&] {
        return made.lock() && !navigation->isTransitioning() && navigation->topViewController() == made.lock();
    })) << "the zoom into the viewer did not end";
    EXPECT_EQ(decodes.onMain(), 0);

    decodes.letGo();
    zoom->last.reset();
    closeNavigation(made);
}

// A single or a double click on a cell opens one viewer, and one click on Back returns to the grid: the
// second click of a double click, landing while the viewer comes in, neither opens a second viewer nor
// acts on the viewer's page.
TEST_F(GridScreenTest, OneClickOnBackReturnsToTheGridHoweverTheViewerWasOpened) {
    auto items = addPhotos(12);
    ZOVBrowserRoutes::shared().viewer = nullptr;
    struct Case {
        const char* name;
        int clicks;
        bool zoom;  // the application's zoom into the viewer, else the plain push
    };
    const Case cases[] = {
        {"single click, zoom", 1, true},
        {"double click, zoom", 2, true},
        {"double click, plain push", 2, false},
    };
    for (const auto& road : cases) {
        SCOPED_TRACE(road.name);
        int viewersMade = 0;
        ZOVBrowserRoutes::shared().viewer = [&](const std::shared_ptr<ZOVAssetCollection>& shown,
                                                const std::shared_ptr<ZOVAsset>& start) {
            ++viewersMade;
            auto viewer = std::make_shared<ZOVAssetPageViewController>();
            viewer->setAssetCollection(shown);
            viewer->setStartingAsset(start);
            return viewer;
        };
        window = std::make_shared<ui::Window>();
        auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
        auto zoom = std::make_shared<GridZoomDelegate>();
        if (road.zoom) navigation->setDelegate(zoom);
        auto path = grid->dataManager()->indexPathForAsset(*asset(items[4]));
        ASSERT_TRUE(path);
        window->layoutIfNeeded();
        auto cell = grid->collectionView()->cellForItemAtIndexPath(*path);
        ASSERT_TRUE(cell);
        base::Point point = cell->convertPointToView(cell->bounds().center(), nullptr);
        for (int click = 0; click < road.clicks; ++click) {
            if (click > 0) settle(0.08);  // within the window's double-click time
            window->mousePressed(point);
            window->mouseReleased(point);
        }
        ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() != grid; }));
        settle(1.0);  // what the second click could still set off (a tap waiting for a double tap) runs out
        auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewersMade, 1);
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_FALSE(navigation->isNavigationBarHidden());  // the page took no tap: the bars stay
        EXPECT_EQ(viewer->assetForCurrentItem()->persistentIdentifier(), items[4]);

        auto back = navigation->navigationBar()->backButton();
        ASSERT_TRUE(back && !back->isHidden());
        base::Point backPoint = back->convertPointToView(back->bounds().center(), nullptr);
        window->mousePressed(backPoint);
        window->mouseReleased(backPoint);
        ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() == grid; }));
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(viewersMade, 1);

        std::weak_ptr<ZOVAssetPageViewController> weakViewer = viewer;
        viewer.reset();
        closeNavigation(weakViewer);
    }
}

// Back clicked at each moment of the viewer's push after a single or a double click on a cell, the push
// held there by the test's clock: the picture flying, and the push just ended. Each time the one Back
// returns to the grid, once the push has ended, and no second viewer is made. Clicked where the viewer's
// Back will be before the picture flies in, while the bar still shows the grid's (nothing there), the
// click presses nothing: the viewer comes in.
TEST_F(GridScreenTest, BackClickedWhileTheViewerComesInReturnsToTheGrid) {
    auto items = addPhotos(12);
    enum class Moment { BeforeTheFlight, Flying, JustEnded };
    const char* const momentNames[] = {"the grid's bar shown, picture on its way", "picture flying", "push just ended"};
    for (int clicks : {1, 2})
        for (Moment moment : {Moment::BeforeTheFlight, Moment::Flying, Moment::JustEnded}) {
            SCOPED_TRACE(std::string(clicks == 1 ? "single click, " : "double click, ") + momentNames[int(moment)]);
            int viewersMade = 0;
            std::weak_ptr<ZOVAssetPageViewController> made;
            routeViewersCounting(viewersMade, made);
            window = std::make_shared<ui::Window>();
            auto zoom = std::make_shared<GridZoomDelegate>();
            const auto shown = zoomingGridAt(items[4], zoom);
            const auto grid = shown.first;
            const auto cell = shown.second;
            ASSERT_TRUE(cell);
            const base::Point point = cell->convertPointToView(cell->bounds().center(), nullptr);
            // The clicks without the clock moving: the push starts at the first and is held there.
            for (int click = 0; click < clicks; ++click) {
                window->mousePressed(point);
                window->mouseReleased(point);
            }
            base::RunLoop::drain();
            window->layoutIfNeeded();
            auto viewer = made.lock();
            ASSERT_TRUE(viewer && navigation->isTransitioning() && navigation->topViewController() == viewer);
            auto back = navigation->navigationBar()->backButton();
            ASSERT_TRUE(back && !back->isHidden() && back->window()) << "the viewer's Back is not shown";
            // The clock moves in small steps until the push is at the moment asked for.
            auto stepUntil = [&](const std::function<bool()>& reached) {
                for (int step = 0; step < 400 && !reached(); ++step) {
                    clock.advance(0.005);
                    base::RunLoop::drain();
                    window->layoutIfNeeded();
                }
                return reached();
            };
            if (moment == Moment::BeforeTheFlight) {
                EXPECT_EQ(viewer->view()->presentationAlpha(), 0) << "the picture is already in place";
            } else if (moment == Moment::Flying) {
                ASSERT_TRUE(stepUntil([&] {
                    const double alpha = viewer->view()->presentationAlpha();
                    return navigation->isTransitioning() && alpha > 0.2 && alpha < 0.8;
                })) << "the picture was not seen flying";
            } else {
                ASSERT_TRUE(stepUntil([&] { return !navigation->isTransitioning(); })) << "the push did not end";
            }
            const base::Point backPoint = back->convertPointToView(back->bounds().center(), nullptr);
            window->mousePressed(backPoint);
            window->mouseReleased(backPoint);
            const bool backTaken = moment != Moment::BeforeTheFlight;
            const ui::ViewController* const endsOn = backTaken ? static_cast<ui::ViewController*>(grid.get()) : viewer.get();
            EXPECT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController().get() == endsOn; }))
                << (backTaken ? "the Back was lost" : "a Back not yet drawn was pressed");
            settle(1.0);  // nothing else the clicks set off is left
            EXPECT_EQ(navigation->topViewController().get(), endsOn);
            EXPECT_EQ(navigation->viewControllers().size(), backTaken ? 1u : 2u);
            EXPECT_EQ(viewersMade, 1);

            viewer.reset();
            closeNavigation(made);
        }
}

// The zoom from the grid into the viewer and back, stepped through by the test's clock: in every frame each
// bar's area (the navigation bar's and the toolbar's) shows the titles and items of one screen only, the
// screen that was there (the whole bar as it was in the first frame) until the screen coming is half in
// sight (its view's alpha), and the new one's once the one going is half gone, never the viewer's bottom
// bar over the grid.
TEST_F(GridScreenTest, EachFrameOfTheZoomIntoTheViewerAndBackShowsOneScreensBars) {
    auto items = addPhotos(12);
    int viewersMade = 0;
    std::weak_ptr<ZOVAssetPageViewController> made;
    routeViewersCounting(viewersMade, made);
    auto zoom = std::make_shared<GridZoomDelegate>();
    const auto shown = zoomingGridAt(items[4], zoom);
    const auto grid = shown.first;
    ASSERT_TRUE(shown.second);
    const base::Point point = shown.second->convertPointToView(shown.second->bounds().center(), nullptr);
    settle(1.0);
    const std::shared_ptr<ui::View> bars[] = {navigation->navigationBar(), navigation->toolbar()};
    const char* const barNames[] = {"navigation bar", "toolbar"};
    std::weak_ptr<ui::View> viewerView;
    for (const bool pop : {false, true}) {
        SCOPED_TRACE(pop ? "back to the grid" : "into the viewer");
        window->layoutIfNeeded();
        std::vector<QImage> alone;
        for (const auto& bar : bars) alone.push_back(testsupport::windowPictureOf(*window, *bar));
        if (pop) {
            window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
        } else {
            window->mousePressed(point);
            window->mouseReleased(point);
        }
        base::RunLoop::drain();
        ASSERT_TRUE(navigation->isTransitioning());
        if (!pop) viewerView = made.lock()->view();
        // Each frame's bars, and how far the viewer is in sight then.
        struct Frame {
            double viewerAlpha;
            std::vector<QImage> bars;
        };
        std::vector<Frame> frames;
        for (int step = 0; step < 200 && navigation->isTransitioning(); ++step) {
            window->layoutIfNeeded();
            auto viewer = viewerView.lock();
            ASSERT_TRUE(viewer);
            Frame frame{viewer->presentationAlpha(), {}};
            for (const auto& bar : bars) frame.bars.push_back(testsupport::windowPictureOf(*window, *bar));
            frames.push_back(std::move(frame));
            clock.advance(0.02);
            base::RunLoop::drain();
        }
        ASSERT_FALSE(navigation->isTransitioning());
        ASSERT_EQ(navigation->topViewController() == grid, pop);
        settle(1.0);
        ASSERT_GT(frames.size(), 5u) << "the change was not seen on its way";
        for (std::size_t i = 0; i < std::size(bars); ++i) {
            std::vector<QImage> shownThen;
            std::vector<double> comingIn;
            for (const Frame& frame : frames) {
                shownThen.push_back(frame.bars[i]);
                comingIn.push_back(pop ? 1 - frame.viewerAlpha : frame.viewerAlpha);
            }
            EXPECT_TRUE(testsupport::eachFrameShowsOneBar(alone[i], testsupport::windowPictureOf(*window, *bars[i]),
                                                          shownThen, comingIn))
                << barNames[i];
        }
    }
    EXPECT_EQ(viewersMade, 1);
    navigation->setDelegate(nullptr);
    closeNavigation(made);
}

// The viewer opened from a grid that lies over another screen, and left by two presses made while it is
// still on its way in (the push held mid-flight by the test's clock) or while it goes out (the pop held
// the same way): Escape, Command-[ and the bar's Back in turn. Each road ends on the grid, once: the
// second press never pops the grid too.
TEST_F(GridScreenTest, TwoBackPressesWhileTheViewerComesOrGoesEndOnTheGrid) {
    auto items = addPhotos(12);
    enum class Press { Escape, CommandBracket, BackButton };
    enum class During { Push, Pop };
    struct Road {
        const char* name;
        During during;
        Press first, second;
    };
    const Road roads[] = {
        {"push, Escape twice", During::Push, Press::Escape, Press::Escape},
        {"push, Command-[ twice", During::Push, Press::CommandBracket, Press::CommandBracket},
        {"push, Escape then Back", During::Push, Press::Escape, Press::BackButton},
        {"push, Back then Escape", During::Push, Press::BackButton, Press::Escape},
        {"pop by Escape, Escape again", During::Pop, Press::Escape, Press::Escape},
        {"pop by Command-[, Command-[ again", During::Pop, Press::CommandBracket, Press::CommandBracket},
        {"pop by Back, Escape", During::Pop, Press::BackButton, Press::Escape},
        {"pop by Escape, Back", During::Pop, Press::Escape, Press::BackButton},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        int viewersMade = 0;
        std::weak_ptr<ZOVAssetPageViewController> made;
        routeViewersCounting(viewersMade, made);
        window = std::make_shared<ui::Window>();
        auto beneath = std::make_shared<ui::ViewController>();
        show(beneath);
        auto grid = std::make_shared<ZOVThumbnailsViewController>();
        grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
        navigation->pushViewController(grid, false);
        settle(0.05);
        auto zoom = std::make_shared<GridZoomDelegate>();
        navigation->setDelegate(zoom);
        auto path = grid->dataManager()->indexPathForAsset(*asset(items[4]));
        ASSERT_TRUE(path);
        window->layoutIfNeeded();
        auto cell = grid->collectionView()->cellForItemAtIndexPath(*path);
        ASSERT_TRUE(cell);
        const base::Point point = cell->convertPointToView(cell->bounds().center(), nullptr);
        auto press = [&](Press which) {
            if (which == Press::Escape) {
                window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
            } else if (which == Press::CommandBracket) {
                window->handleKey("[", ui::KeyModifier::Command);
            } else {
                window->layoutIfNeeded();
                auto back = navigation->navigationBar()->backButton();
                ASSERT_TRUE(back && !back->isHidden() && back->window()) << "no Back on the bar";
                const base::Point at = back->convertPointToView(back->bounds().center(), nullptr);
                window->mousePressed(at);
                window->mouseReleased(at);
            }
        };
        // The push (or the pop) caught mid-flight: the clock steps until the transition has run a while.
        auto stepIntoTheTransition = [&] {
            for (int step = 0; step < 20 && navigation->isTransitioning(); ++step) {
                clock.advance(0.01);
                base::RunLoop::drain();
                window->layoutIfNeeded();
            }
            return navigation->isTransitioning();
        };
        window->mousePressed(point);
        window->mouseReleased(point);
        base::RunLoop::drain();
        ASSERT_TRUE(made.lock() && navigation->isTransitioning());
        if (road.during == During::Push) {
            ASSERT_TRUE(stepIntoTheTransition()) << "the push was not caught on its way";
            press(road.first);
            press(road.second);
        } else {
            ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning(); }));
            settle(1.0);  // the click's tap on the page runs out
            press(road.first);
            base::RunLoop::drain();
            ASSERT_TRUE(navigation->isTransitioning() && navigation->topViewController() == grid) << "the pop did not start";
            ASSERT_TRUE(stepIntoTheTransition()) << "the pop was not caught on its way";
            press(road.second);
        }
        EXPECT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() == grid; }))
            << "the viewer was not left";
        settle(1.0);  // whatever the presses set off has run
        EXPECT_EQ(navigation->topViewController(), grid) << "the second press popped the grid too";
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_EQ(viewersMade, 1);
        EXPECT_FALSE(navigation->isNavigationBarHidden());

        navigation->setDelegate(nullptr);
        closeNavigation(made);
    }
}

namespace {

// The selection toolbar's items, pressed through the window: with nothing selected each is disabled and a
// tap presents nothing, keeps selection mode and leaves the library alone; with two photos selected the
// same tap opens the item's sheet.
TEST_F(GridScreenTest, SelectionToolbarItemsDoNothingWhileDisabledAndActOnceEnabled) {
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ui::BarButtonItem>(ZOVThumbnailsViewController&)> item;
        std::function<bool(const std::shared_ptr<ui::ViewController>&)> isItsSheet;
    };
    const Row rows[] = {
        {"Share", [](auto& g) { return g.activityBarButtonItem(); },
         [](const auto& shown) { return std::dynamic_pointer_cast<ui::ActivityViewController>(shown) != nullptr; }},
        {"Add To", [](auto& g) { return g.addToBarButtonItem(); },
         [](const auto& shown) { return std::dynamic_pointer_cast<ZOVAddToAlbumViewController>(shown) != nullptr; }},
        {"Trash", [](auto& g) { return g.trashBarButtonItem(); },
         [](const auto& shown) {
             auto sheet = std::dynamic_pointer_cast<ui::AlertController>(shown);
             return sheet && sheet->message() == "These 2 items will be deleted from your Photo Library";
         }},
    };
    const auto items = addPhotos(4);
    auto press = [&](const std::shared_ptr<ui::BarButtonItem>& item) {
        window->layoutIfNeeded();
        auto view = item->view();
        ASSERT_TRUE(view && view->window()) << "the item is not on screen";
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
        settle(0.6);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
        grid->selectAction();
        settle(0.3);
        const std::size_t before = libraryCount();
        ASSERT_FALSE(row.item(*grid)->isEnabled());
        press(row.item(*grid));
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_TRUE(grid->inSelectionMode());
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(libraryCount(), before);

        tapItem(*grid, items[1]);
        tapItem(*grid, items[2]);
        ASSERT_TRUE(row.item(*grid)->isEnabled());
        press(row.item(*grid));
        EXPECT_TRUE(waitFor([&] { return row.isItsSheet(navigation->presentedViewController()); }));
        EXPECT_EQ(libraryCount(), before);
        if (auto shown = navigation->presentedViewController()) shown->dismissViewController(false);
        settle(0.5);
    }
}

// Camera Roll's Delete and an album's Remove, confirmed where drawn, change the library under a progress
// HUD that covers the grid's containment: while the change is held, the toolbar's other buttons (Share,
// Add To) and Escape do nothing; once it goes on, the items go and selection mode ends.
TEST_F(GridScreenTest, TheDeletionsProgressCoversTheToolbarAndTakesItsPressesAndKeys) {
    struct Case {
        const char* name;
        bool album;
        const char* confirm;
    };
    const Case cases[] = {{"delete from the camera roll", false, "Delete"},
                          {"remove from an album", true, "Remove from Album"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = addPhotos(4);
        auto grid = c.album ? openGrid(collection(makeAlbum("Trip", items)))
                            : openGrid(ZOVAssetCollection::cameraRollCollection());
        grid->selectAction();
        settle(0.3);
        tapItem(*grid, items[1]);
        tapItem(*grid, items[2]);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, grid->trashBarButtonItem()->view()));
        std::shared_ptr<ui::AlertController> sheet;
        ASSERT_TRUE(waitFor([&] {
            sheet = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
            return sheet != nullptr;
        }));
        settle(0.6);
        std::shared_ptr<ui::AlertAction> confirm;
        for (const auto& action : sheet->actions())
            if (action->title() == c.confirm) confirm = action;
        ASSERT_TRUE(confirm);
        testsupport::HeldLibraryChanges held;
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, sheet->buttonForAction(confirm)));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "no change reached the library";
        settle(0.6);
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(navigation->view())) << "no progress over the grid and its toolbar";
        for (const auto& item : {grid->activityBarButtonItem(), grid->addToBarButtonItem()}) {
            auto view = item->view();
            ASSERT_TRUE(view && view->window());
            window->tap(view->convertPointToView(view->bounds().center(), nullptr));
            settle(0.5);
            EXPECT_EQ(navigation->presentedViewController(), nullptr) << "a toolbar button acted under the progress";
        }
        window->handleKey(ui::KeyInput::Escape, 0);
        settle(0.5);
        EXPECT_TRUE(grid->inSelectionMode()) << "Escape reached the grid under the progress";
        EXPECT_EQ(grid->selectedAssets().size(), 2u);

        held.release();
        EXPECT_TRUE(waitFor([&] {
            settle(0.05);
            return !grid->inSelectionMode() && !ui::ProgressHUD::HUDForView(navigation->view());
        })) << "the change did not end";
        EXPECT_EQ(grid->dataManager()->numberOfAssetsInSection(0), 2);
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
    }
}

// Camera Roll, Select, two photos, then Share, Add To or Trash pressed where drawn: Return on the delete
// sheet deletes nothing and leaves it up, and Escape closes each of them (the share sheet, the Add To
// picker, the delete sheet) as their Cancel does, with the library as it was.
TEST_F(GridScreenTest, ReturnDeletesNothingAndEscapeClosesWhatTheSelectionsButtonsOpen) {
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ui::BarButtonItem>(ZOVThumbnailsViewController&)> item;
        bool deletes;         // its sheet offers Delete
        bool keepsSelection;  // its Cancel leaves the selection (Add To's ends it)
    };
    const Row rows[] = {
        {"Share", [](auto& g) { return g.activityBarButtonItem(); }, false, true},
        {"Add To", [](auto& g) { return g.addToBarButtonItem(); }, false, false},
        {"Trash", [](auto& g) { return g.trashBarButtonItem(); }, true, true},
    };
    const auto items = addPhotos(6);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
        grid->selectAction();
        settle(0.3);
        tapItem(*grid, items[1]);
        tapItem(*grid, items[2]);
        const std::size_t before = libraryCount();
        window->layoutIfNeeded();
        auto view = row.item(*grid)->view();
        ASSERT_TRUE(view && view->window()) << "the item is not on screen";
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
        ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() != nullptr; }));
        settle(0.6);
        const auto shown = navigation->presentedViewController();
        if (row.deletes) {
            EXPECT_TRUE(window->handleKey(ui::KeyInput::Return, 0));
            settle(1.0);
            EXPECT_EQ(navigation->presentedViewController(), shown);
            EXPECT_EQ(libraryCount(), before);
        }
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
        settle(1.0);
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_EQ(libraryCount(), before);
        EXPECT_EQ(grid->inSelectionMode(), row.keepsSelection);
        EXPECT_EQ(grid->selectedAssets().size(), row.keepsSelection ? 2u : 0u);
    }
}

// The control inside `root` that shows a label with this text (a share sheet's row), or null.
std::shared_ptr<ui::View> controlShowing(const std::shared_ptr<ui::View>& root, const std::string& text) {
    for (const auto& view : root->subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && label->text() == text)
            return root;
        if (auto found = controlShowing(view, text)) return found;
    }
    return nullptr;
}

// Camera Roll, Select, two photos, Share, Open With…: each photo reaches the desktop's opener, one call
// with one file each. The opener is a stand-in on PATH that records how it was called.
TEST_F(GridScreenTest, OpenWithHandsEverySelectedPhotoToTheOpener) {
    const auto red = addPhotos(1, QColor(220, 20, 20)), blue = addPhotos(1, QColor(20, 20, 220));
    const auto bin = scopedHome.path() / "bin";
    // Each call of the fake opener writes its own record, whole, under a name it then renames to: the
    // openers run at once, and a shared file would interleave their writes.
    const auto records = scopedHome.path() / "opened";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(records);
    {
        std::ofstream opener(bin / "xdg-open");
        opener << "#!/bin/sh\nd='" << records.string() << "'\n"
               << "{ printf '%s' \"$#\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; echo; } > \"$d/.$$\" && "
               << "mv \"$d/.$$\" \"$d/$$.call\"\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    testsupport::ScopedEnvironment onPath("PATH", path.c_str());
    ui::DesktopLauncher::shared().setStarter(nullptr);
    auto recorded = [&] {
        std::vector<std::vector<std::string>> calls;
        for (const auto& entry : std::filesystem::directory_iterator(records)) {
            if (entry.path().extension() != ".call") continue;
            std::ifstream in(entry.path());
            std::string line;
            std::getline(in, line);
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
            calls.push_back(fields);
        }
        return calls;
    };

    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, grid->selectBarButtonItem()->view()));
    settle(0.3);
    tapItem(*grid, red[0]);
    tapItem(*grid, blue[0]);
    ASSERT_EQ(grid->selectedAssets().size(), 2u);
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, grid->activityBarButtonItem()->view()));
    ASSERT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<ui::ActivityViewController>(navigation->presentedViewController()) != nullptr;
    }));
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(navigation->presentedViewController());
    settle(0.5);
    auto openWith = controlShowing(sheet->view(), "Open With\u2026");
    ASSERT_TRUE(openWith);
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, openWith));
    ASSERT_TRUE(waitFor([&] { return recorded().size() >= 2 && !grid->inSelectionMode(); }));
    settle(0.5);

    const auto calls = recorded();
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::string> colours;
    for (const auto& call : calls) {
        ASSERT_EQ(call.size(), 2u) << "one file a call";
        EXPECT_EQ(call[0], "1");
        const QImage opened(QUrl(QString::fromStdString(call[1])).toLocalFile());
        ASSERT_FALSE(opened.isNull()) << call[1];
        const QColor middle = opened.pixelColor(opened.width() / 2, opened.height() / 2);
        colours.push_back(middle.red() > middle.blue() ? "red" : "blue");
    }
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<std::string>{"blue", "red"}));
    EXPECT_FALSE(navigation->presentedViewController()) << "no failure to tell";
}

}  // namespace

namespace {

// Every control the grid shows answers a tap where it is drawn: the grid, its selection mode with photos
// ticked, and the viewer a tap opens from it.
TEST_F(GridScreenTest, EveryShownControlAnswersWhereDrawnOnTheGridItsSelectionAndTheViewer) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto items = addPhotos(12);
    ZOVBrowserRoutes::shared().viewer = nullptr;  // the application's own viewer
    auto grid = openGrid(ZOVAssetCollection::cameraRollCollection());
    settle(0.5);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "grid";
    grid->selectAction();
    settle(0.5);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "selection, nothing ticked";
    tapItem(*grid, items[2]);
    tapItem(*grid, items[3]);
    settle(0.5);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "selection, two ticked";
    grid->cancelEditAction();
    settle(0.5);
    tapItem(*grid, items[4]);
    ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() != grid; }));
    settle(1.0);
    auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "viewer";
    std::weak_ptr<ZOVAssetPageViewController> weakViewer = viewer;
    viewer.reset();
    closeNavigation(weakViewer);
}

}  // namespace
