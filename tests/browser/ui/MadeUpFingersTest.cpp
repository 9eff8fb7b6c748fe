// The wheel, Ctrl with the wheel and a touchpad pinch over the library's views that take taps and do not
// scroll: the picker's grid of a few photos and its albums list, and a short grid, in its own mode and
// selecting. The fingers the window makes up for them select, open and press nothing.
#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVMIPCollectionsViewController.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "support/SyntheticFingers.h"

namespace {

using browsertest::BrowserUiTest;

class MadeUpFingersTest : public BrowserUiTest {
protected:
    // The middles of the cells (or rows) a view shows, in window points.
    static std::vector<base::Point> cellMiddles(const std::vector<std::shared_ptr<ui::View>>& cells) {
        std::vector<base::Point> middles;
        for (const auto& cell : cells)
            middles.push_back(cell->convertPointToView(cell->bounds().center(), nullptr));
        return middles;
    }
    static std::vector<base::Point> middlesOf(ui::CollectionView& grid) {
        std::vector<std::shared_ptr<ui::View>> cells;
        for (const auto& cell : grid.visibleCells()) cells.push_back(cell);
        return cellMiddles(cells);
    }
    static std::vector<base::Point> middlesOf(ui::TableView& list) {
        std::vector<std::shared_ptr<ui::View>> rows;
        for (const auto& row : list.visibleCells()) rows.push_back(row);
        return cellMiddles(rows);
    }
    // Every kind of made-up fingers at every point; `untouched` says what would have acted.
    void everyKindAt(const std::vector<base::Point>& points, const std::function<std::string()>& acted) {
        ASSERT_FALSE(points.empty());
        for (const auto& fingers : testsupport::kSyntheticFingers)
            for (const base::Point& at : points) {
                testsupport::makeSyntheticFingers(*window, at, fingers.kind, [&](double s) { settle(s); });
                const std::string what = acted();
                ASSERT_TRUE(what.empty()) << fingers.name << " at (" << at.x << ", " << at.y << ") " << what;
            }
    }
};

}  // namespace

TEST_F(MadeUpFingersTest, PickTickOrOpenNothingInThePickerAShortGridOrTheAlbumsList) {
    auto items = addPhotos(12);
    makeAlbum("Pets", {items[0], items[1]});
    makeAlbum("Trips", {items[2]});

    // The picker's camera roll, too short to scroll, and its albums list.
    auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
    picker->setMaximumImageCount(9);
    window->setRootViewController(picker);
    window->makeKeyAndVisible();
    settle(0.1);
    auto pickerNavigation = picker->embeddedNavigationController();
    auto sources =
        std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(pickerNavigation->viewControllers().front());
    ASSERT_TRUE(sources);
    sources->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll =
        std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(pickerNavigation->topViewController());
    ASSERT_TRUE(roll);
    const auto pickerActed = [&]() -> std::string {
        if (picker->selectionState()->count() != 0) return "ticked a photo";
        if (picker->doneToolbarButton()->title() != "OK (0/9)")
            return "shows " + picker->doneToolbarButton()->title();
        return {};
    };
    {
        SCOPED_TRACE("the picker's grid");
        everyKindAt(middlesOf(*roll->collectionView()), pickerActed);
    }
    pickerNavigation->popToRootViewController(false);
    settle(0.3);
    sources->performSegueWithIdentifier("albumsSegue", false);
    settle(0.5);
    auto albums =
        std::dynamic_pointer_cast<ZOVMIPCollectionsViewController>(pickerNavigation->topViewController());
    ASSERT_TRUE(albums);
    {
        SCOPED_TRACE("the picker's albums list");
        everyKindAt(middlesOf(*albums->tableView()), [&]() -> std::string {
            if (pickerNavigation->topViewController() != albums) return "opened an album";
            return pickerActed();
        });
    }

    // A short grid of the library's own: a tap opens the viewer; selecting, a tap ticks.
    window->setRootViewController(nullptr);
    settle(0.5);
    int viewers = 0;
    ZOVBrowserRoutes::shared().viewer = [&](const auto&, const auto&) {
        ++viewers;
        return std::make_shared<ui::ViewController>();
    };
    auto grid = std::make_shared<ZOVThumbnailsViewController>();
    grid->setAssetCollection(collection(makeAlbum("Short", {items[3], items[4], items[5], items[6]})));
    show(grid);
    settle(0.5);
    const auto gridActed = [&]() -> std::string {
        if (viewers != 0) return "opened the viewer";
        if (navigation->topViewController() != grid) return "pushed a screen";
        if (!grid->selectedAssets().empty()) return "ticked a photo";
        return {};
    };
    {
        SCOPED_TRACE("a short grid");
        everyKindAt(middlesOf(*grid->collectionView()), gridActed);
    }
    grid->selectAction();
    settle(0.3);
    {
        SCOPED_TRACE("a short grid, selecting");
        everyKindAt(middlesOf(*grid->collectionView()), gridActed);
    }
}
