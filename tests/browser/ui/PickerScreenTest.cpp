// The multi-image picker over a library: the maximum holds across the camera roll, an album and picked
// files; the strip's remove button unpicks in the grid; only known sources are reopened; a single pick
// finishes the picker; Cancel anywhere names the picker.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVMIPCollectionsViewController.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/NavigationBar.h"
#include "support/DoubleClicks.h"
#include "support/QueueControl.h"
#include "support/ShownControls.h"
#include "support/WindowGestures.h"

namespace {

using browsertest::BrowserUiTest;

class RecordingPickerDelegate : public ZOVMultiImagePickerDelegate {
public:
    void multiImagePickerDidFinishPickingAssets(ZOVMultiImagePickerViewController& picker,
                                                const std::vector<std::shared_ptr<ZOVAsset>>& assets) override {
        finishedBy = &picker;
        finished = assets;
        ++finishCount;
    }
    void multiImagePickerDidCancel(ZOVMultiImagePickerViewController& picker) override { cancelledBy = &picker; }
    ZOVMultiImagePickerViewController* finishedBy = nullptr;
    ZOVMultiImagePickerViewController* cancelledBy = nullptr;
    std::vector<std::shared_ptr<ZOVAsset>> finished;
    int finishCount = 0;
};

class PickerScreenTest : public BrowserUiTest {
protected:
    std::shared_ptr<ZOVMultiImagePickerViewController> openPicker(std::int64_t maximum) {
        auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
        picker->delegate = listener;
        picker->setMaximumImageCount(maximum);
        window->setRootViewController(picker);
        window->makeKeyAndVisible();
        settle(0.1);
        return picker;
    }
    // What a pick asked for has come: the finish's delay has run, its read on a worker has ended and what
    // it hands the listener has run.
    void finishedPicking() {
        settle(0.5);
        testsupport::drainGlobalQueues();
        settle(0.1);
    }
    std::shared_ptr<ui::ViewController> top(ZOVMultiImagePickerViewController& picker) {
        return picker.embeddedNavigationController()->topViewController();
    }
    std::shared_ptr<ZOVMIPLibraryViewController> sources(ZOVMultiImagePickerViewController& picker) {
        return std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(
            picker.embeddedNavigationController()->viewControllers().front());
    }
    std::shared_ptr<ui::CollectionViewCell> cellFor(ZOVMIPThumbnailsViewController& grid, const std::string& identifier) {
        auto path = grid.dataManager()->indexPathForAsset(*asset(identifier));
        if (!path) return nullptr;
        grid.collectionView()->scrollToItemAtIndexPath(*path, ui::CollectionViewScrollPosition::CenteredVertically,
                                                      false);
        window->layoutIfNeeded();
        return grid.collectionView()->cellForItemAtIndexPath(*path);
    }
    void tapPhoto(ZOVMIPThumbnailsViewController& grid, const std::string& identifier) {
        auto cell = cellFor(grid, identifier);
        ASSERT_TRUE(cell) << identifier;
        window->tap(cell->convertPointToView(cell->bounds().center(), nullptr));
        settle(0.1);
    }
    // Back to the source list, into Albums and the first album's grid.
    std::shared_ptr<ZOVMIPThumbnailsViewController> openFirstAlbum(ZOVMultiImagePickerViewController& picker) {
        picker.embeddedNavigationController()->popToRootViewController(false);
        settle(0.3);
        sources(picker)->performSegueWithIdentifier("albumsSegue", false);
        settle(0.5);
        auto albums = std::dynamic_pointer_cast<ZOVMIPCollectionsViewController>(top(picker));
        if (!albums) return nullptr;
        albums->tableView()->selectRowAtIndexPath(ui::IndexPath{0, 0}, false, ui::TableViewScrollPosition::None);
        albums->didSelectRowAtIndexPath(*albums->tableView(), {0, 0});
        settle(0.5);
        return std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(picker));
    }
    std::string writeFile(const std::string& name) {
        auto path = scopedHome.path() / name;
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 90));
        image.save(QString::fromStdString(path.string()), "PNG");
        return path.string();
    }

    std::shared_ptr<RecordingPickerDelegate> listener = std::make_shared<RecordingPickerDelegate>();
};

TEST_F(PickerScreenTest, TheMaximumHoldsAcrossTheCameraRollAnAlbumAndFiles) {
    auto items = addPhotos(8);
    auto album = makeAlbum("Pets", {items[0], items[5], items[6]});
    auto picker = openPicker(3);
    auto list = sources(*picker);
    ASSERT_TRUE(list);
    EXPECT_EQ(top(*picker), list);  // no stored source: the list stays on screen
    EXPECT_EQ(picker->doneToolbarButton()->title(), "OK (0/3)");
    EXPECT_FALSE(picker->doneToolbarButton()->isEnabled());

    list->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker));
    ASSERT_TRUE(roll);
    tapPhoto(*roll, items[0]);
    tapPhoto(*roll, items[2]);
    EXPECT_EQ(picker->selectionState()->count(), 2);
    EXPECT_EQ(picker->doneToolbarButton()->title(), "OK (2/3)");
    EXPECT_TRUE(picker->doneToolbarButton()->isEnabled());

    // The album's grid marks what was picked in the camera roll.
    auto pets = openFirstAlbum(*picker);
    ASSERT_TRUE(pets);
    EXPECT_TRUE(cellFor(*pets, items[0])->isSelected());
    tapPhoto(*pets, items[5]);
    EXPECT_EQ(picker->selectionState()->count(), 3);
    tapPhoto(*pets, items[6]);  // a fourth: refused
    EXPECT_EQ(picker->selectionState()->count(), 3);
    EXPECT_FALSE(cellFor(*pets, items[6])->isSelected());
    // Files count toward the maximum too.
    list->documentPickerDidPickDocumentsAtPaths({writeFile("a.png"), writeFile("b.png")});
    EXPECT_EQ(picker->selectionState()->count(), 3);
    settle(0.5);
    ASSERT_EQ(picker->collectionView()->numberOfItemsInSection(0), 3);
    EXPECT_EQ(picker->doneToolbarButton()->title(), "OK (3/3)");
    snapshot("picker");

    // The strip's remove button unpicks the item in the grid on screen.
    auto stripCell = std::dynamic_pointer_cast<ZOVMultiImagePickerCollectionViewCell>(
        picker->collectionView()->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(stripCell);
    EXPECT_EQ(stripCell->asset->persistentIdentifier(), items[0]);
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, stripCell->removeButton()));
    settle(0.5);
    EXPECT_EQ(picker->selectionState()->selectedAssetPersistentIdentifiers(),
              (std::vector<std::string>{items[2], items[5]}));
    EXPECT_FALSE(cellFor(*pets, items[0])->isSelected());
    EXPECT_EQ(picker->collectionView()->numberOfItemsInSection(0), 2);

    // Room for one more: of two files, one is taken.
    list->documentPickerDidPickDocumentsAtPaths({writeFile("c.png"), writeFile("d.png")});
    EXPECT_EQ(picker->selectionState()->count(), 3);
    auto picked = picker->pickedAssets();
    auto collections = picker->pickedAssetsCollections();
    ASSERT_EQ(picked.size(), 3u);
    ASSERT_EQ(collections.size(), 3u);
    ASSERT_TRUE(collections[0] && collections[1]);
    EXPECT_TRUE(collections[0]->isCameraRoll());
    EXPECT_EQ(collections[1]->persistentIdentifier(), album);
    EXPECT_FALSE(collections[2]);  // a file comes from no collection
    EXPECT_NE(picked[2]->persistentIdentifier()->find("c.png"), std::string::npos);

    picker->doneButtonClicked();
    EXPECT_TRUE(waitFor([&] { return listener->finishedBy == picker.get(); }));
    EXPECT_EQ(listener->finished.size(), 3u);
    pets->cancelAction();
    EXPECT_EQ(listener->cancelledBy, picker.get());
}

TEST_F(PickerScreenTest, OnlyAKnownSourceIsReopened) {
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(ZOVMIPLibraryViewController::kLastSegueKey, std::string("momentsSegue"));
    auto picker = openPicker(9);
    auto moments = std::dynamic_pointer_cast<ZOVMIPCollectionsViewController>(top(*picker));
    ASSERT_TRUE(moments);
    EXPECT_EQ(moments->sourceType(), ZOVCollectionsDataSource::kMoments);
    EXPECT_EQ(moments->title(), "Moments");
    EXPECT_EQ(picker->embeddedNavigationController()->viewControllers().size(), 2u);

    for (const char* stored : {"segueToCamera", "thumbnailsSegue", ""}) {
        defaults.setValue(ZOVMIPLibraryViewController::kLastSegueKey, std::string(stored));
        auto another = openPicker(9);
        EXPECT_EQ(another->embeddedNavigationController()->viewControllers().size(), 1u) << stored;
    }
}

// Whichever source was used last, a new picker shows that source's own page (not the source list under
// its title), with the source list one Back away, whole, from Camera Roll on.
TEST_F(PickerScreenTest, TheLastSourceReopensOnItsOwnPageWithTheSourcesBehindIt) {
    addPhotos(2);
    auto& defaults = base::UserDefaults::standard();
    for (const auto& row : ZOVMIPLibraryViewController::rows()) {
        if (row.segue.empty()) continue;
        SCOPED_TRACE(row.segue);
        defaults.setValue(ZOVMIPLibraryViewController::kLastSegueKey, row.segue);
        auto picker = openPicker(9);
        auto page = top(*picker);
        ASSERT_NE(page, sources(*picker));
        EXPECT_EQ(page->navigationItem()->title(), row.title);
        if (row.segue == "cameraRollSegue") {
            EXPECT_TRUE(std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(page));
        } else {
            auto list = std::dynamic_pointer_cast<ZOVMIPCollectionsViewController>(page);
            ASSERT_TRUE(list);
            EXPECT_EQ(list->title(), row.title);
        }
        // What the window shows in the middle of the picker is the page's own view.
        auto content = picker->embeddedNavigationController()->view();
        const base::Point middle = content->convertPointToView(content->bounds().center(), nullptr);
        auto hit = window->hitTest(middle, nullptr);
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit->isDescendantOf(page->view().get())) << "the page shown is not the source's own";

        ASSERT_TRUE(testsupport::tapWhereDrawn(
            *window, picker->embeddedNavigationController()->navigationBar()->backButton()));
        settle(0.6);
        auto list = sources(*picker);
        ASSERT_EQ(top(*picker), list);
        auto first = list->tableView()->cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->textLabel()->text(), "Camera Roll");
        EXPECT_TRUE(testsupport::tapWhereDrawn(*window, first)) << "Camera Roll is not drawn where it is";
        settle(0.6);
        EXPECT_TRUE(std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker)));
    }
}

TEST_F(PickerScreenTest, ASinglePickFinishesThePickerWithOnePhoto) {
    auto items = addPhotos(5);
    auto picker = openPicker(1);
    EXPECT_TRUE(picker->collectionView()->isHidden());
    EXPECT_TRUE(picker->toolbar()->isHidden());
    sources(*picker)->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker));
    ASSERT_TRUE(roll);
    tapPhoto(*roll, items[3]);
    // The picked items are read on a worker; the listener hears of them once.
    ASSERT_TRUE(waitFor([&] { return listener->finishCount > 0; }));
    finishedPicking();
    ASSERT_EQ(listener->finishCount, 1);
    ASSERT_EQ(listener->finished.size(), 1u);
    EXPECT_EQ(listener->finished[0]->persistentIdentifier(), items[3]);
    EXPECT_FALSE(cellFor(*roll, items[3])->isSelected());
}

TEST_F(PickerScreenTest, ReplacedSelectionStaysPairedWithItsCollections) {
    auto items = addPhotos(2);
    auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
    auto roll = ZOVAssetCollection::cameraRollCollection();
    picker->setPickedAssets(std::vector<std::shared_ptr<ZOVAsset>>{asset(items[0]), asset(items[1])},
                            std::vector<std::shared_ptr<ZOVAssetCollection>>{roll});
    EXPECT_EQ(picker->selectionState()->selectedAssetCollectionPersistentIdentifiers(),
              (std::vector<std::string>{*roll->persistentIdentifier(), ""}));
    // An item deleted since it was picked leaves both lists together.
    ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
        changes.deleteAssets({library->fetchAssetsWithLocalIdentifiers({items[0]}).objectAtIndex(0)});
    }));
    auto picked = picker->pickedAssets();
    auto collections = picker->pickedAssetsCollections();
    ASSERT_EQ(picked.size(), 1u);
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(picked[0]->persistentIdentifier(), items[1]);
    EXPECT_FALSE(collections[0]);
    picker->setPickedAssets(std::nullopt, std::nullopt);
    EXPECT_EQ(picker->selectionState()->count(), 0);
}

}  // namespace

namespace {

// OK, pressed through the window, below and at the picker's minimum: disabled it finishes nothing and keeps
// the selection and the screen shown; enabled it finishes once with the picked photos.
TEST_F(PickerScreenTest, OKDoesNothingBelowTheMinimumAndFinishesAtIt) {
    auto items = addPhotos(4);
    auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
    picker->setMinimumImageCount(2);
    picker->delegate = listener;
    picker->setMaximumImageCount(3);
    window->setRootViewController(picker);
    window->makeKeyAndVisible();
    settle(0.1);
    sources(*picker)->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker));
    ASSERT_TRUE(roll);
    const std::size_t before = libraryCount();
    const struct {
        std::vector<std::string> picked;
        bool enabled;
    } rows[] = {{{}, false}, {{items[1]}, false}, {{items[1], items[3]}, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.picked.size());
        for (std::size_t i = std::size_t(picker->selectionState()->count()); i < row.picked.size(); ++i)
            tapPhoto(*roll, row.picked[i]);
        ASSERT_EQ(picker->selectionState()->count(), std::int64_t(row.picked.size()));
        EXPECT_EQ(picker->doneToolbarButton()->isEnabled(), row.enabled);
        window->layoutIfNeeded();
        auto view = picker->doneToolbarButton()->view();
        ASSERT_TRUE(view && view->window()) << "OK is not on screen";
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
        finishedPicking();
        EXPECT_EQ(listener->finishCount, row.enabled ? 1 : 0);
        EXPECT_EQ(listener->cancelledBy, nullptr);
        EXPECT_EQ(libraryCount(), before);
        if (!row.enabled) {
            EXPECT_EQ(top(*picker), roll);
            EXPECT_EQ(picker->selectionState()->count(), std::int64_t(row.picked.size()));
            continue;
        }
        std::vector<std::string> finished;
        for (const auto& item : listener->finished) finished.push_back(item->persistentIdentifier().value_or(""));
        EXPECT_EQ(finished, row.picked);
    }
}

}  // namespace

namespace {

// The remove button over a strip item's corner, pressed through the window where it is drawn: the middle of
// three picked photos leaves the strip, the selection and the grid's marks; a second press while its item
// is on its way out removes nothing more.
TEST_F(PickerScreenTest, TheStripsRemoveButtonPressedThroughTheWindowUnpicksItsPhoto) {
    auto items = addPhotos(4);
    auto picker = openPicker(9);
    sources(*picker)->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker));
    ASSERT_TRUE(roll);
    for (int i : {0, 1, 2}) tapPhoto(*roll, items[i]);
    ASSERT_EQ(picker->collectionView()->numberOfItemsInSection(0), 3);
    settle(0.5);

    auto middle = std::dynamic_pointer_cast<ZOVMultiImagePickerCollectionViewCell>(
        picker->collectionView()->cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(middle);
    ASSERT_EQ(middle->asset->persistentIdentifier(), items[1]);
    const auto& button = middle->removeButton();
    const base::Point at = button->convertPointToView(button->bounds().center(), nullptr);
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
    window->tap(at);  // again, while the item leaves
    settle(0.5);
    EXPECT_EQ(picker->selectionState()->selectedAssetPersistentIdentifiers(),
              (std::vector<std::string>{items[0], items[2]}));
    EXPECT_EQ(picker->collectionView()->numberOfItemsInSection(0), 2);
    EXPECT_EQ(picker->doneToolbarButton()->title(), "OK (2/9)");
    EXPECT_FALSE(cellFor(*roll, items[1])->isSelected());
    EXPECT_TRUE(cellFor(*roll, items[0])->isSelected());
}

}  // namespace

namespace {

// Every control the picker shows answers a tap where it is drawn, with three photos picked: on the source
// list, on each source's list or grid, and on an album's grid.
TEST_F(PickerScreenTest, EveryShownControlAnswersWhereDrawnOnEachSourceWithPhotosPicked) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto items = addPhotos(4);
    makeAlbum("Pets", {items[0], items[1]});
    auto picker = openPicker(9);
    auto list = sources(*picker);
    list->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker));
    ASSERT_TRUE(roll);
    for (int i : {0, 1, 2}) tapPhoto(*roll, items[i]);
    settle(0.5);
    ASSERT_EQ(picker->collectionView()->numberOfItemsInSection(0), 3);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "camera roll";
    for (const char* source : {"albumsSegue", "collectionsSegue", "momentsSegue", "sharedSegue", "syncedSegue"}) {
        SCOPED_TRACE(source);
        picker->embeddedNavigationController()->popToRootViewController(false);
        settle(0.3);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "source list";
        list->performSegueWithIdentifier(source, false);
        settle(0.5);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
    }
    ASSERT_TRUE(openFirstAlbum(*picker));
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "album grid";
}

}  // namespace

// A photo double clicked, at a desktop user's quick pace or a slow one: picked by the first click and
// unpicked by the second; the counter and the strip hold nothing, and the cell shows no mark (the grid is
// drawn as before). A single click then picks it, and the mark shows.
TEST_F(PickerScreenTest, ADoubleClickedPhotoShowsWhatTheSelectionHolds) {
    auto items = addPhotos(6);
    auto picker = openPicker(9);
    sources(*picker)->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker));
    ASSERT_TRUE(roll);
    auto cell = cellFor(*roll, items[2]);
    ASSERT_TRUE(cell);
    // Where the mark stands: the cell's bottom-right corner, which shows the photo's own colour unmarked.
    const base::Rect cellRect = cell->convertRectToView(cell->bounds(), nullptr);
    const base::Rect corner(cellRect.maxX() - 30, cellRect.maxY() - 30, 30, 30);
    const auto markedPixels = [&] {
        window->layoutIfNeeded();
        const QImage shown = window->render().orientedPixels().convertToFormat(QImage::Format_RGBA8888);
        QImage photo(shown.size(), QImage::Format_RGBA8888);
        photo.fill(QColor(200, 120, 40));
        return testsupport::differingPixels(photo, shown, corner, window->bounds().width());
    };
    ASSERT_TRUE(waitFor([&] { return markedPixels() == 0; })) << "the photo's thumbnail never came";
    for (double interval : {testsupport::kDoubleClickInterval, 0.4}) {
        SCOPED_TRACE(interval);
        testsupport::doubleClickAt(*window, testsupport::middleOf(cell), [&](double seconds) { settle(seconds); },
                                   interval);
        settle(1);
        EXPECT_EQ(picker->selectionState()->count(), 0);
        EXPECT_EQ(picker->doneToolbarButton()->title(), "OK (0/9)");
        EXPECT_EQ(picker->collectionView()->numberOfItemsInSection(0), 0);
        EXPECT_FALSE(cell->isSelected());
        EXPECT_EQ(markedPixels(), 0) << "the cell shows a mark the selection does not hold";
        settle(1);
    }
    window->tap(testsupport::middleOf(cell));
    settle(1);
    EXPECT_EQ(picker->selectionState()->count(), 1);
    EXPECT_EQ(picker->doneToolbarButton()->title(), "OK (1/9)");
    EXPECT_GT(markedPixels(), 0);
}

// Camera Roll double clicked on the source list while the application is busy: both clicks are handled
// late, and a frame of the grid the first opened is presented before the second is handled. The second
// was made on the list: it ticks no cell of the grid where it landed; a click made once the grid is shown
// ticks that cell.
TEST_F(PickerScreenTest, TheSecondClickOfADoubleClickOnTheSourceListTicksNoCellOfTheGridItOpened) {
    addPhotos(12);
    base::UserDefaults::standard().removeValue(ZOVMIPLibraryViewController::kLastSegueKey);
    auto picker = openPicker(9);
    auto list = sources(*picker);
    ASSERT_EQ(top(*picker), list);
    auto row = list->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(row);
    ASSERT_EQ(row->textLabel()->text(), "Camera Roll");
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    window->setRendersReachDisplay(true);
    window->render();  // the source list on the display
    const base::Point at = row->convertPointToView({40, row->bounds().midY()}, nullptr);
    const std::uint64_t firstMadeAt = toolkitClock();
    settle(1);  // the application busy: the double click waits
    testsupport::clickMadeAt(*window, at, firstMadeAt);
    settle(0.05);
    auto roll = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(top(*picker));
    ASSERT_TRUE(roll) << "Camera Roll did not open";
    window->render();  // the grid comes in on the display
    settle(0.5);
    ASSERT_TRUE(roll->collectionView()->indexPathForItemAtPoint(
        roll->collectionView()->convertPointFromView(at, nullptr)))
        << "no cell of the grid where the clicks landed";
    testsupport::clickMadeAt(*window, at, firstMadeAt + 110);
    settle(0.5);
    EXPECT_EQ(picker->selectionState()->count(), 0);
    EXPECT_EQ(picker->doneToolbarButton()->title(), "OK (0/9)");
    window->render();
    settle(1);
    testsupport::clickMadeAt(*window, at, toolkitClock());
    settle(0.5);
    EXPECT_EQ(picker->selectionState()->count(), 1);
}
