// The albums screen and the add-to-album sheet over a library: albums created, renamed (never to an
// empty title), emptied and deleted; the tabs; the sheet's label filled without printf and one add
// per double tap.
#include "BrowserUiTestSupport.h"

#include <atomic>
#include <cmath>

#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ZOVAddToAlbumViewController.h"
#include "browser/ui/ZOVAlbumTableViewCell.h"
#include "browser/ui/ZOVCollectionsViewController.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "library/core/ZOVCollectionsDataSource.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TextField.h"
#include "support/ShownControls.h"
#include "support/StalePaint.h"
#include "support/WindowGestures.h"

namespace {

using browsertest::BrowserUiTest;

class AlbumsScreenTest : public BrowserUiTest {
protected:
    std::shared_ptr<ZOVAlbumTableViewCell> row(ZOVCollectionsViewController& screen, int index) {
        return std::dynamic_pointer_cast<ZOVAlbumTableViewCell>(screen.tableView()->cellForRowAtIndexPath({0, index}));
    }
    std::vector<std::string> titles(ZOVCollectionsViewController& screen) {
        std::vector<std::string> result;
        auto& source = *screen.dataSource();
        for (std::uint64_t i = 0; i < source.numberOfItems(); ++i)
            result.push_back(source.assetCollectionAtIndexPath({0, int(i)})->localizedTitle().value_or(""));
        return result;
    }
    // The albums screen as the home screen's Command-A opens it.
    std::shared_ptr<ZOVCollectionsViewController> openFromHome() {
        EXPECT_TRUE(window->handleKey("a", ui::KeyModifier::Command));
        settle(0.6);
        return std::dynamic_pointer_cast<ZOVCollectionsViewController>(navigation->topViewController());
    }
    ::testing::AssertionResult tapTab(ZOVCollectionsViewController& screen, int tag) {
        auto& bar = *screen.tabBar();
        for (const auto& item : bar.items())
            if (item->tag() == tag) {
                window->tap(bar.convertPointToView(bar.frameForItem(item).center(), nullptr));
                settle(0.3);
                if (screen.tabBar()->selectedItem() != item) return ::testing::AssertionFailure() << "not selected";
                return ::testing::AssertionSuccess();
            }
        return ::testing::AssertionFailure() << "no tab " << tag;
    }
    ::testing::AssertionResult tapBack() {
        auto result = testsupport::tapWhereDrawn(*window, navigation->navigationBar()->backButton());
        settle(0.6);
        return result;
    }
    std::size_t albumCount() {
        auto albums = ZOVCollectionsDataSource::initWithSourceType(ZOVCollectionsDataSource::kAlbums);
        albums->performFetchWithError(nullptr);
        return albums->numberOfItems();
    }
    // Types a name into the new-album alert that is up and taps its Save; the album is made.
    void saveNewAlbum(const std::string& name) {
        settle(0.5);
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->title(), "New Album");
        const auto before = albumCount();
        EXPECT_TRUE(window->handleText(name));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->preferredAction())));
        ASSERT_TRUE(waitFor([&] { return albumCount() == before + 1 && !navigation->presentedViewController(); }));
    }
    // The screen over one album of three photos, shown.
    std::shared_ptr<ZOVCollectionsViewController> showOneAlbum() {
        makeAlbum("Beach", addPhotos(3));
        auto screen = std::make_shared<ZOVCollectionsViewController>();
        show(screen);
        settle(0.5);
        return screen;
    }
    // The tab chosen by a tap where it is drawn.
    void chooseTab(ZOVCollectionsViewController& screen, const std::shared_ptr<ui::TabBarItem>& item) {
        ASSERT_TRUE(tapTab(screen, item->tag()));
        settle(0.2);
    }
    static void type(ui::TextField& field, const std::string& text) {
        field.setText("");
        field.sendActionsForControlEvents(ui::ControlEvent::EditingChanged);
        if (!text.empty()) field.insertText(text);
    }
};

TEST_F(AlbumsScreenTest, AlbumsAreCreatedRenamedEmptiedAndDeleted) {
    auto items = addPhotos(4);
    makeAlbum("Garden", {items[0], items[1]});
    auto screen = std::make_shared<ZOVCollectionsViewController>();
    show(screen);
    // Without a stored tab the albums tab shows; nothing synced, so no synced tab.
    ASSERT_TRUE(screen->tabBar()->selectedItem());
    EXPECT_EQ(screen->tabBar()->selectedItem()->tag(), 0);
    for (const auto& item : screen->tabBar()->items()) EXPECT_NE(item->tag(), 4);
    EXPECT_EQ(titles(*screen), (std::vector<std::string>{"Garden"}));
    ASSERT_TRUE(waitFor([&] { auto cell = row(*screen, 0); return cell && cell->count() == 2; }));
    EXPECT_EQ(row(*screen, 0)->albumAssetCountLabel()->text(), "2");

    // Create: "Save" follows the field.
    screen->addAction();
    settle(0.5);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "New Album");
    auto save = alert->preferredAction();
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());
    type(*alert->textFields().front(), "Zoo");
    EXPECT_TRUE(save->isEnabled());
    type(*alert->textFields().front(), "");
    EXPECT_FALSE(save->isEnabled());
    type(*alert->textFields().front(), "Zoo");
    alert->performAction(save);
    ASSERT_TRUE(waitFor([&] { return titles(*screen).size() == 2; }));
    settle(0.5);
    snapshot("albums");

    // Rename: an emptied field cannot rename; a new title can.
    screen->setEditing(true, false);
    EXPECT_TRUE(screen->toolbar()->isHidden() == false && screen->tabBar()->isHidden());
    auto titlesNow = titles(*screen);
    int garden = int(std::find(titlesNow.begin(), titlesNow.end(), "Garden") - titlesNow.begin());
    // A tap on the row, as the user gives it.
    auto gardenCell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, garden});
    ASSERT_TRUE(gardenCell);
    window->tap(gardenCell->convertPointToView(gardenCell->bounds().center(), nullptr));
    settle(0.5);
    auto rename = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->title(), "Edit Album Name");
    auto field = rename->textFields().front();
    EXPECT_EQ(field->text(), "Garden");
    {
        // Under the alert the row shows the selection colour all through, behind its name and count too.
        auto cell = std::dynamic_pointer_cast<ZOVAlbumTableViewCell>(gardenCell);
        ASSERT_TRUE(cell && cell->isSelected());
        cell->layoutIfNeeded();
        const QImage pixels = cell->snapshotImage(1).qimage().convertToFormat(QImage::Format_RGB32);
        const QColor selection = ZOVUISkin::sharedSkin().selectionColor().qcolor();
        for (const auto& label : {cell->albumNameLabel(), cell->albumAssetCountLabel()}) {
            // A point of the label's frame clear of its text: the name's end, the count's start.
            const base::Rect frame = label->convertRectToView(label->bounds(), cell.get());
            const double x = label == cell->albumNameLabel() ? frame.maxX() - 3 : frame.minX() + 3;
            const QColor shown = pixels.pixelColor(int(x), int(frame.midY()));
            EXPECT_NEAR(shown.red(), selection.red(), 3) << label->text();
            EXPECT_NEAR(shown.green(), selection.green(), 3) << label->text();
            EXPECT_NEAR(shown.blue(), selection.blue(), 3) << label->text();
        }
    }
    auto renameAction = rename->actions().back();
    type(*field, "");
    EXPECT_FALSE(renameAction->isEnabled());
    type(*field, "Orchard");
    ASSERT_TRUE(renameAction->isEnabled());
    rename->performAction(renameAction);
    ASSERT_TRUE(waitFor([&] {
        auto now = titles(*screen);
        return std::find(now.begin(), now.end(), "Orchard") != now.end();
    }));
    auto now = titles(*screen);
    EXPECT_EQ(std::find(now.begin(), now.end(), "Garden"), now.end());

    // Emptied: the count label reads nothing.
    auto orchard = screen->dataSource()->assetCollectionAtIndexPath(
        {0, int(std::find(now.begin(), now.end(), "Orchard") - now.begin())});
    auto removed = std::make_shared<std::atomic<bool>>(false);
    orchard->removeAssets({asset(items[0]), asset(items[1])}, [removed](bool ok, auto) { removed->store(ok); });
    ASSERT_TRUE(waitFor([&] { return removed->load(); }));
    EXPECT_EQ(countIn(*orchard->persistentIdentifier()), 0u);
    screen->refreshVisibleItems();
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < screen->tableView()->numberOfRowsInSection(0); ++i)
            if (auto cell = row(*screen, i); cell && cell->name() == "Orchard")
                return cell->albumAssetCountLabel()->text().empty();
        return false;
    }));

    // Deleted: the row goes with the library's report; the items stay in the library.
    now = titles(*screen);
    int index = int(std::find(now.begin(), now.end(), "Orchard") - now.begin());
    ASSERT_TRUE(screen->canEditRowAtIndexPath(*screen->tableView(), {0, index}));
    screen->commitEditingStyle(*screen->tableView(), ui::TableViewCellEditingStyle::Delete, {0, index});
    ASSERT_TRUE(waitFor([&] { return titles(*screen) == std::vector<std::string>{"Zoo"}; }));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(libraryCount(), 4u);
}

TEST_F(AlbumsScreenTest, WithoutAlbumsTheScreenSaysSoAndHowToMakeOne) {
    auto screen = std::make_shared<ZOVCollectionsViewController>();
    show(screen);
    ASSERT_EQ(screen->dataSource()->numberOfItems(), 0u);
    auto label = screen->emptyLabel();
    ASSERT_FALSE(label->isHidden());
    EXPECT_NE(label->text().find("No Albums"), std::string::npos);
    EXPECT_NE(label->text().find("Edit"), std::string::npos);
    // The words are drawn on the screen: light text over the dark background inside the label.
    const ui::Image picture = window->render();
    const QImage pixels = picture.qimage();
    const base::Rect frame = label->convertRectToView(label->bounds(), nullptr);
    int light = 0;
    for (int y = int(frame.minY() * picture.scale()); y < int(frame.maxY() * picture.scale()); ++y)
        for (int x = int(frame.minX() * picture.scale()); x < int(frame.maxX() * picture.scale()); ++x)
            if (qGray(pixels.pixel(x, y)) > 140) ++light;
    EXPECT_GT(light, 50);
    // The first album takes the words away.
    makeAlbum("Garden", addPhotos(1));
    ASSERT_TRUE(waitFor([&] { return screen->dataSource()->numberOfItems() == 1; }));
    settle(0.5);
    EXPECT_TRUE(label->isHidden());
}

TEST_F(AlbumsScreenTest, TabsRememberTheSourceAndOnlyAlbumsOfferEditing) {
    auto screen = std::make_shared<ZOVCollectionsViewController>();
    show(screen);
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem());
    auto items = screen->tabBar()->items();
    auto smart = *std::find_if(items.begin(), items.end(), [](const auto& item) { return item->tag() == 2; });
    screen->tabBar()->setSelectedItem(smart);
    screen->tabBarDidSelectItem(smart);
    EXPECT_EQ(screen->dataSource()->sourceType(), ZOVCollectionsDataSource::kSmartAlbums);
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(base::UserDefaults::standard().integerForKey(ZOVCollectionsViewController::kLastActiveTabTagKey, -1), 2);
    // A new screen opens on the stored tab; while editing no row leads to the grid.
    auto again = std::make_shared<ZOVCollectionsViewController>();
    show(again);
    EXPECT_EQ(again->tabBar()->selectedItem()->tag(), 2);
    again->setEditing(true, false);
    EXPECT_FALSE(again->shouldPerformSegueWithIdentifier(ZOVCollectionsViewController::kSegueToThumbnailsView));
}

TEST_F(AlbumsScreenTest, ChoosingAnAlbumOpensItsGridFromTheTop) {
    auto items = addPhotos(3);
    makeAlbum("Beach", items);
    auto screen = std::make_shared<ZOVCollectionsViewController>();
    show(screen);
    screen->tableView()->selectRowAtIndexPath(ui::IndexPath{0, 0}, false, ui::TableViewScrollPosition::None);
    screen->didSelectRowAtIndexPath(*screen->tableView(), {0, 0});
    settle(0.6);
    auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->title(), "Beach");
    EXPECT_EQ(grid->collectionView()->numberOfItemsInSection(0), 3);
    EXPECT_FALSE(grid->showRecent());  // a regular album starts at the top
}

TEST_F(AlbumsScreenTest, AddSheetFillsItsLabelWithoutPrintfAndAddsOncePerDoubleTap) {
    auto items = addPhotos(3);
    auto host = std::make_shared<ui::ViewController>();
    show(host);
    auto sheet = std::make_shared<ZOVAddToAlbumViewController>();
    sheet->setAssetsToAdd({asset(items[0]), asset(items[1]), asset(items[2])});
    sheet->loadViewIfNeeded();
    // The label's text comes from an interface file or a translation: only its integer placeholder
    // is filled.
    sheet->itemsToAddLabel()->setText("%s%n %d photos");
    host->presentViewController(sheet, false);
    settle(0.3);
    EXPECT_EQ(sheet->itemsToAddLabel()->text(), "%s%n 3 photos");
    // The sheet's own text counts in the right plural form.
    auto single = std::make_shared<ZOVAddToAlbumViewController>();
    single->setAssetsToAdd({asset(items[0])});
    single->loadViewIfNeeded();
    single->viewWillAppear(false);
    EXPECT_EQ(single->itemsToAddLabel()->text(), "1 Item");
    EXPECT_TRUE(waitFor([&] { return sheet->collageImageCount() == 3u; }));
    snapshot("add-to-album");

    // Two quick taps on "New Album..." start one add.
    sheet->addItemsToItemAtIndexPath({0, 0});
    sheet->addItemsToItemAtIndexPath({0, 0});
    settle(0.3);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(sheet->presentedViewController());
    ASSERT_TRUE(alert);
    alert->textFields().front()->insertText("Picnic");
    alert->performAction(alert->preferredAction());
    settle(0.3);
    sheet->addItemsToItemAtIndexPath({0, 0});  // a tap while the add runs
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() == nullptr; }));
    auto albums = ZOVCollectionsDataSource::initWithSourceType(ZOVCollectionsDataSource::kAlbums);
    albums->performFetchWithError(nullptr);
    ASSERT_EQ(albums->numberOfItems(), 1u);
    auto made = albums->assetCollectionAtIndexPath({0, 0});
    EXPECT_EQ(made->localizedTitle(), "Picnic");
    EXPECT_EQ(countIn(*made->persistentIdentifier()), 3u);
}

// A phone-wide window (390 points): each tab's title is drawn whole inside the bar, whose lower edge is the
// window's; a pushed grid has a title, also a moment's, which has no name of its own (its date, as its row
// shows it), and the navigation bar shows it.
TEST_F(AlbumsScreenTest, AtPhoneWidthTabTitlesFitAndPushedGridsHaveTitles) {
    auto items = addPhotos(2);
    makeAlbum("Garden", {items[0]});
    auto screen = std::make_shared<ZOVCollectionsViewController>();
    show(screen);
    ASSERT_EQ(window->bounds().width(), 390);

    const QImage picture = window->render().qimage().convertToFormat(QImage::Format_RGB32);
    const double scale = picture.width() / window->bounds().width();
    auto bar = screen->tabBar();
    const base::Rect barFrame = bar->convertRectToView(bar->bounds(), nullptr);
    ASSERT_NEAR(barFrame.maxY(), window->bounds().height(), 0.5) << "the bar ends at the window's edge";
    const int tabs = int(bar->items().size());
    const int barTop = int(std::ceil(barFrame.minY() * scale)), barBottom = int(barFrame.maxY() * scale);
    for (int tab = 0; tab < tabs; ++tab) {
        SCOPED_TRACE(bar->items()[tab]->title());
        const int left = int((barFrame.minX() + barFrame.width() * tab / tabs) * scale) + 2;
        const int right = int((barFrame.minX() + barFrame.width() * (tab + 1) / tabs) * scale) - 2;
        const int background = qGray(picture.pixel(left, barTop + 2));
        // The title's ink: the rows under the image (the lower third of the bar) that differ from the bar.
        int firstInk = -1, lastInk = -1;
        for (int y = barTop + (barBottom - barTop) * 2 / 3; y < barBottom; ++y)
            for (int x = left; x < right; ++x)
                if (std::abs(qGray(picture.pixel(x, y)) - background) > 60) {
                    if (firstInk < 0) firstInk = y;
                    lastInk = y;
                    break;
                }
        ASSERT_GE(firstInk, 0) << "the title is drawn";
        EXPECT_LT(lastInk, barBottom - scale)
            << "the title's last row of ink keeps clear of the window's edge";
    }

    auto moments = bar->items()[1];
    bar->setSelectedItem(moments);
    screen->tabBarDidSelectItem(moments);
    settle(0.5);
    ASSERT_GT(screen->dataSource()->numberOfItems(), 0u);
    auto row =
        std::dynamic_pointer_cast<ZOVAlbumTableViewCell>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    ASSERT_FALSE(row->subtitle().empty());
    screen->tableView()->selectRowAtIndexPath(ui::IndexPath{0, 0}, false, ui::TableViewScrollPosition::None);
    screen->didSelectRowAtIndexPath(*screen->tableView(), {0, 0});
    settle(0.6);
    auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->navigationItem()->title(), row->subtitle());
    bool shown = false;
    for (const auto& view : navigation->navigationBar()->subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
            shown = shown ||
                    (label->text() == row->subtitle() && !label->isHidden() && label->frame().width() > 0);
    EXPECT_TRUE(shown) << "the navigation bar shows the title";
}

// The + under the list in Edit mode is there however the albums tab was reached again: back from a
// moment's grid, or from the home screen's Command-A after leaving on Smart Albums. Each road ends
// with an album made through the window.
TEST_F(AlbumsScreenTest, EditShowsThePlusButtonOnEveryRoadBackToAlbums) {
    addPhotos(2);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    struct Road {
        const char* name;
        std::function<std::shared_ptr<ZOVCollectionsViewController>(std::shared_ptr<ZOVCollectionsViewController>)>
            leaveAndReturn;
    };
    const Road roads[] = {
        {"back from a moment",
         [&](std::shared_ptr<ZOVCollectionsViewController> screen) {
             EXPECT_TRUE(tapTab(*screen, 1));
             auto moment = screen->tableView()->cellForRowAtIndexPath({0, 0});
             EXPECT_TRUE(testsupport::tapWhereDrawn(*window, moment));
             settle(0.6);
             EXPECT_TRUE(std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController()));
             EXPECT_TRUE(tapBack());
             return screen;
         }},
        {"left on Smart Albums, opened again with Command-A",
         [&](std::shared_ptr<ZOVCollectionsViewController> screen) {
             EXPECT_TRUE(tapTab(*screen, 2));
             EXPECT_TRUE(tapBack());
             EXPECT_EQ(navigation->topViewController(), home);
             auto again = openFromHome();
             EXPECT_EQ(again->tabBar()->selectedItem()->tag(), 2);
             return again;
         }},
    };
    int made = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        auto screen = road.leaveAndReturn(openFromHome());
        ASSERT_TRUE(screen);
        ASSERT_EQ(navigation->topViewController(), screen);
        ASSERT_TRUE(tapTab(*screen, 0));
        ASSERT_TRUE(screen->navigationItem()->rightBarButtonItem());
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->navigationItem()->rightBarButtonItem()->view()));
        settle(0.5);
        ASSERT_TRUE(screen->isEditing());
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->addButton()->view()));
        saveNewAlbum("Road " + std::to_string(++made));
        ASSERT_TRUE(waitFor([&] { return screen->dataSource()->numberOfItems() == std::uint64_t(made); }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->navigationItem()->rightBarButtonItem()->view()));
        settle(0.5);
        EXPECT_FALSE(screen->isEditing());
        EXPECT_TRUE(tapBack());
    }
}

// Command-N makes a regular album whichever tab is shown; the albums tab lists them all.
// Escape puts away a row's Delete (shown by a swipe, or by the red control in Edit), and deletes
// nothing; the next Escape goes back to the home screen.
TEST_F(AlbumsScreenTest, EscapePutsAwayARowsDeleteThenGoesBack) {
    makeAlbum("Beach", addPhotos(2));
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    auto screen = openFromHome();
    ASSERT_TRUE(screen);
    auto table = screen->tableView();
    auto rowInWindow = [&] {
        table->layoutIfNeeded();
        return table->convertRectToView(table->rectForRowAtIndexPath({0, 0}), nullptr);
    };
    for (const char* road : {"swipe", "red control"}) {
        SCOPED_TRACE(road);
        const base::Rect row = rowInWindow();
        if (std::string(road) == "swipe") {
            window->drag({row.maxX() - 60, row.midY()}, {row.maxX() - 220, row.midY() + 2});
        } else {
            ASSERT_TRUE(
                testsupport::tapWhereDrawn(*window, screen->navigationItem()->rightBarButtonItem()->view()));
            settle(0.5);
            ASSERT_TRUE(screen->isEditing());
            window->tap({rowInWindow().minX() + 19, row.midY()});
        }
        settle(0.5);
        ASSERT_TRUE(table->rowShowingDeleteConfirmation());
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        settle(0.5);
        EXPECT_FALSE(table->rowShowingDeleteConfirmation());
        EXPECT_EQ(navigation->topViewController(), screen);
        EXPECT_EQ(titles(*screen), std::vector<std::string>{"Beach"});
    }
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->navigationItem()->rightBarButtonItem()->view()));
    settle(0.5);
    ASSERT_FALSE(screen->isEditing());
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    settle(0.6);
    EXPECT_EQ(navigation->topViewController(), home);
}

TEST_F(AlbumsScreenTest, CommandNMakesAnAlbumOnEveryTab) {
    addPhotos(2);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    auto screen = openFromHome();
    ASSERT_TRUE(screen);
    std::vector<std::string> names;
    std::vector<int> tags;
    for (const auto& item : screen->tabBar()->items()) tags.push_back(item->tag());
    ASSERT_GE(tags.size(), 4u);
    for (int tag : tags) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(tapTab(*screen, tag));
        EXPECT_TRUE(window->handleKey("n", ui::KeyModifier::Command));
        names.push_back("Tab " + std::to_string(tag));
        saveNewAlbum(names.back());
    }
    ASSERT_TRUE(tapTab(*screen, 0));
    auto shown = titles(*screen);
    std::sort(shown.begin(), shown.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(shown, names);
}

}  // namespace

namespace {

// Every control the albums screen shows answers a tap where it is drawn, on each of its tabs.
TEST_F(AlbumsScreenTest, EveryShownControlAnswersWhereDrawnOnEachTab) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto screen = showOneAlbum();
    for (const auto& item : screen->tabBar()->items()) {
        SCOPED_TRACE(item->title());
        chooseTab(*screen, item);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
    }
}

}  // namespace

namespace {

// After the road into an album's grid and back, on each tab, the albums tab in Edit mode still shows its
// + and every shown control answers where it is drawn.
TEST_F(AlbumsScreenTest, EveryShownControlAnswersWhereDrawnAfterTheRoadBackFromAnAlbum) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto screen = showOneAlbum();
    auto albumsTab = screen->tabBar()->selectedItem();
    ASSERT_TRUE(albumsTab);
    for (const auto& item : screen->tabBar()->items()) {
        SCOPED_TRACE(item->title());
        chooseTab(*screen, item);
        if (screen->tableView()->numberOfRowsInSection(0) > 0) {
            auto row = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
            ASSERT_TRUE(row);
            window->tap(row->convertPointToView(row->bounds().center(), nullptr));
            ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() != screen; }));
            settle(0.5);
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, navigation->navigationBar()->backButton()));
            ASSERT_TRUE(waitFor([&] { return !navigation->isTransitioning() && navigation->topViewController() == screen; }));
            settle(0.5);
            EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
        }
        chooseTab(*screen, albumsTab);
        auto edit = screen->navigationItem()->rightBarButtonItem();
        ASSERT_TRUE(edit);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, edit->view()));
        settle(0.5);
        auto add = screen->addButton()->view();
        const auto shown = testsupport::shownControls(*window);
        EXPECT_TRUE(add && std::any_of(shown.begin(), shown.end(), [&](const auto& c) { return c.control == add; }))
            << "Edit mode shows no +";
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "Edit mode";
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, edit->view()));
        settle(0.5);
    }
}

}  // namespace

namespace {

// A new album's row is drawn with what the library holds (its name, its thumbnail, its delete control
// in Edit mode) as soon as it comes, while the frames around it take their time (a busy machine): made
// with a +, with a double click on +, and after a rename alert closed with Escape.
TEST_F(AlbumsScreenTest, ANewAlbumsRowIsDrawnWithItsNameWhileFramesTakeTime) {
    auto screen = showOneAlbum();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->navigationItem()->rightBarButtonItem()->view()));
    settle(0.5);
    ASSERT_TRUE(screen->isEditing());
    auto frames = [&](double seconds) {
        testsupport::drawFramesWhileBusy(*window, clock, seconds, 0.05, 0.02);
    };
    enum class Before { Nothing, RenameClosedWithEscape };
    const struct {
        const char* name;
        Before before;
        bool doubleClick;
    } roads[] = {
        {"+", Before::Nothing, false},
        {"+ double clicked", Before::Nothing, true},
        {"+ after a rename alert closed with Escape", Before::RenameClosedWithEscape, false},
    };
    int made = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.before == Before::RenameClosedWithEscape) {
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, row(*screen, 0)));
            frames(0.6);
            ASSERT_TRUE(
                std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController()));
            ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
            frames(0.6);
            ASSERT_FALSE(navigation->presentedViewController());
        }
        auto plus = screen->addButton()->view();
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, plus));
        if (road.doubleClick) {  // the second click lands where the + was, the alert coming in over it
            clock.advance(0.08);
            window->tap(plus->convertPointToView(plus->bounds().center(), nullptr));
        }
        frames(0.6);
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
        ASSERT_TRUE(alert);
        const std::string name = "New " + std::to_string(++made);
        EXPECT_TRUE(window->handleText(name));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->preferredAction())));
        std::shared_ptr<ZOVAlbumTableViewCell> cell;
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] {
                frames(0.05);
                for (int i = 0; i < screen->tableView()->numberOfRowsInSection(0); ++i)
                    if (auto shown = row(*screen, i); shown && shown->name() == name) cell = shown;
                return cell != nullptr && !navigation->presentedViewController();
            },
            testsupport::kWaitSeconds));
        frames(1.0);
        EXPECT_EQ(cell->albumNameLabel()->text(), name);
        EXPECT_FALSE(cell->image().isNull());
        EXPECT_TRUE(cell->isEditing());
        EXPECT_TRUE(testsupport::shownMatchesAFreshDraw(*window));
    }
}

}  // namespace
