// The collage screen over a data source of solid photos: the page with 2, 4 and 9 photos (snapshots
// compared pixel by pixel), the rendered collage at two sizes, the template chosen for the photo
// count, the stored aspect ratio, photos that fail or never arrive, the strip's cell sizes, swapping,
// the shuffle's own generator, and the share sheet.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "browser/ui/BrowserUiTestSupport.h"
#include "compose/core/CollageTemplateManager.h"
#include "compose/ui/CollageCollectionViewCell.h"
#include "compose/ui/CollageGridCollectionViewLayout.h"
#include "compose/ui/CollageViewController.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ActivityViewController.h"
#include "support/SyntheticFingers.h"
#include "tools/ui/ZOVSlider.h"

namespace {

// Each pair differs by more than near() allows in at least one channel, so one photo cannot pass
// for another.
const QColor kColours[] = {QColor(220, 30, 30),  QColor(30, 200, 40),  QColor(40, 60, 220),
                           QColor(230, 220, 30), QColor(30, 210, 220), QColor(210, 40, 200),
                           QColor(120, 70, 20),  QColor(250, 140, 20), QColor(100, 100, 100)};

ui::Image screenSolidImage(int width, int height, QColor colour) {
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(colour);
    return ui::Image(pixels);
}

// Photos of solid colours; full images arrive on a background queue, except those set to fail
// (none) or to hang (the completion is kept and never called).
class SolidPhotos : public CollageViewDataSource, public CollageViewDelegate {
public:
    explicit SolidPhotos(int count, bool thumbnails = true) : count(count), thumbnails(thumbnails) {}
    std::uint64_t numberOfImages() override { return std::uint64_t(count); }
    ui::Image aspectRatioThumbnailAtIndex(std::uint64_t index) override {
        {
            std::lock_guard lock(mutex);
            thumbnailThreads.push_back(std::this_thread::get_id());
        }
        return thumbnails ? screenSolidImage(30, 20, kColours[index % 9]) : ui::Image();
    }
    void getImageAtIndex(std::uint64_t index, std::function<void(const ui::Image&)> completion) override {
        // Counted before the branches, so a request that hangs or fails counts too.
        ++requests;
        if (int(index) == hanging) {
            std::lock_guard lock(mutex);
            // Keeping the completion lets a test answer long after the screen has given up
            // waiting.
            kept = std::move(completion);
            return;
        }
        const bool fail = int(index) == failing;
        // The job copies all it needs and does not touch this object, so it can finish even if the
        // data source is gone. A null image is how failure is reported.
        base::Queue::global().async([index, fail, completion = std::move(completion)] {
            completion(fail ? ui::Image() : screenSolidImage(300, 200, kColours[index % 9]));
        });
    }
    base::Size imageSizeAtIndex(std::uint64_t) override { return {300, 200}; }
    void collageViewShouldShowImagePicker(CollageViewController&) override { ++pickerRequests; }
    void collageViewShouldClose(CollageViewController&) override { ++closeRequests; }

    int count;
    bool thumbnails;
    // -1 matches no index, so by default every photo arrives.
    int failing = -1, hanging = -1;
    std::atomic<int> requests{0};
    int pickerRequests = 0, closeRequests = 0;
    // Guards `kept` and `thumbnailThreads`; the request counter is atomic and needs no lock.
    std::mutex mutex;
    std::function<void(const ui::Image&)> kept;
    std::vector<std::thread::id> thumbnailThreads;  // where each stand-in was asked for
};

// Compares channel by channel, with a difference of 11 accepted and 12 refused, which leaves room
// for small changes from scaling and drawing.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

class CollageScreenTest : public browsertest::BrowserUiTest {
protected:
    void TearDown() override {
        // The timeout is shared by all screens, so a test that shortens it would also shorten it
        // for the tests after it unless it is put back.
        CollageViewController::setImageLoadingTimeout(30);
        browsertest::BrowserUiTest::TearDown();
    }
    // Shows a screen over `photos` and returns once loading has ended. Ended includes photos that
    // failed or ran out of time, so callers must check the cells themselves.
    std::shared_ptr<CollageViewController> open(const std::shared_ptr<SolidPhotos>& photos) {
        auto screen = std::make_shared<CollageViewController>();
        screen->setDataSource(photos);
        screen->setDelegate(photos);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        settle(0.05);
        // Not an ASSERT, because those can't be used in a function that returns a value; a wait
        // that runs out is recorded and the caller carries on.
        EXPECT_TRUE(waitFor([&] { return screen->imageLoadingComplete(); }));
        settle(0.3);
        return screen;
    }
    std::shared_ptr<CollageCollectionViewCell> cell(CollageViewController& screen, int item) {
        return std::dynamic_pointer_cast<CollageCollectionViewCell>(
            screen.collectionView()->cellForItemAtIndexPath({0, item}));
    }
    // The window pixel at the centre of the outline of item `item`.
    QColor windowPixelAtCell(const ui::Image& picture, CollageViewController& screen, int item) {
        auto shown = cell(screen, item);
        // The outline's centre is used because in a slanted cell the middle of the frame may fall
        // near or beyond the edge. A cell without an outline falls back to its bounds. The item
        // must have a cell, as it is dereferenced unchecked.
        const base::Point centre =
            shown->bezierPath() ? shown->bezierPath()->bounds().center() : shown->bounds().center();
        const base::Point point = shown->convertPointToView(centre, window.get());
        const double scale = picture.scale();
        // Views are measured in points and the picture in pixels: at a scale of 2, the point (50,
        // 40) is the pixel (100, 80).
        return picture.qimage().pixelColor(int(point.x * scale), int(point.y * scale));
    }
    void writeSnapshot(const ui::Image& picture, const std::string& name) {
        auto folder = testsupport::snapshotDir();
        // With no snapshot folder configured nothing is written, and the pixel checks run just the
        // same.
        if (folder.empty()) return;
        folder /= "collage";
        std::filesystem::create_directories(folder);
        picture.writePNG((folder / (name + ".png")).string());
    }
};

}  // namespace

TEST_F(CollageScreenTest, PageShowsEachPhotoInItsCellWithTwoFourAndNinePhotos) {
    for (int count : {2, 4, 9}) {
        SCOPED_TRACE(count);
        auto photos = std::make_shared<SolidPhotos>(count);
        auto screen = open(photos);
        ASSERT_EQ(screen->images().size(), size_t(count));
        auto page = screen->collagePageTemplate();
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->isStrip());  // the third template: strips come first, then partitions
        EXPECT_EQ(screen->templateListView()->selectedPageTemplateIndex(), 2);
        EXPECT_TRUE(screen->shareButton()->isEnabled());
        EXPECT_TRUE(screen->addPhotosLabel()->isHidden());
        // One rendering serves the snapshot and all the pixel checks, so they speak of the same
        // picture.
        ui::Image picture = window->render();
        writeSnapshot(picture, "collage-" + std::to_string(count) + "-photos");
        for (int item = 0; item < count; ++item)
            EXPECT_TRUE(near(windowPixelAtCell(picture, *screen, item), kColours[item])) << "item " << item;
    }
}

TEST_F(CollageScreenTest, RenderedCollageHasEachPhotoInItsCellAtTwoSizes) {
    auto photos = std::make_shared<SolidPhotos>(4);
    auto screen = open(photos);
    // The cast succeeds for a partition page; the strip uses a different layout.
    auto grid = std::dynamic_pointer_cast<CollageGridCollectionViewLayout>(
        screen->collectionView()->collectionViewLayout());
    ASSERT_TRUE(grid);
    const base::Size page = grid->pageSize();
    for (double side : {1000.0, 4000.0}) {
        const ui::Image image = screen->collageImageAtSize({side, side});
        ASSERT_FALSE(image.isNull());
        // The largest factor at which the whole page fits the requested square. The shorter side
        // comes out smaller than asked, and the image is not padded to fill it.
        const double k = std::min(side / page.width, side / page.height);
        EXPECT_NEAR(image.pixelWidth(), page.width * k, 1);
        EXPECT_NEAR(image.pixelHeight(), page.height * k, 1);
        // The border is 3 points on the page, scaled along with it: a page 250 wide rendered at
        // 1000 has k = 4 and a border of 12 pixels.
        const double c = 3 * k;
        const base::Size d = grid->collagePageTemplate()->pageDimensions();
        // Pixels per template unit in what the borders leave. For a template 100 wide in that 1000
        // pixel image, (1000 - 24) / 100 = 9.76, so an element centred at 25 is looked up at 12 +
        // 244 = 256.
        const double sx = (image.pixelWidth() - 2 * c) / d.width,
                     sy = (image.pixelHeight() - 2 * c) / d.height;
        for (int item = 0; item < 4; ++item) {
            const base::Point centre = grid->collagePageTemplate()->elements()[size_t(item)]->centerPoint();
            EXPECT_TRUE(near(image.qimage().pixelColor(int(c + centre.x * sx), int(c + centre.y * sy)),
                             kColours[item]))
                << side << " item " << item;
        }
        // The white page shows at the border and between the cells.
        EXPECT_EQ(image.qimage().pixelColor(int(c / 2), int(image.pixelHeight() / 2)), QColor(Qt::white));
    }
}

TEST_F(CollageScreenTest, AspectRatioComesFromTheStoredIndexClamped) {
    struct Case {
        std::optional<int> stored;
        // With nothing stored the page is square. 9 is past the end and gives the last ratio, 16
        // to 9; -2 is before the start and gives the first, 9 to 16 or 0.5625; 2 is in range and
        // is used as it is.
        double ratio;
    } cases[] = {{std::nullopt, 1.0}, {9, 16.0 / 9}, {-2, 0.5625}, {2, 0.75}};
    for (const auto& c : cases) {
        // The value is stored before the screen opens. The case without one writes an empty value,
        // so that nothing left in the defaults decides the result.
        if (c.stored)
            base::UserDefaults::standard().setValue(CollageViewController::kAspectRatioKey,
                                                    base::Value(*c.stored));
        else
            base::UserDefaults::standard().setValue(CollageViewController::kAspectRatioKey, base::Value());
        auto screen = open(std::make_shared<SolidPhotos>(2));
        EXPECT_DOUBLE_EQ(screen->collageAspectRatio(), c.ratio);
        auto grid = std::dynamic_pointer_cast<CollageGridCollectionViewLayout>(
            screen->collectionView()->collectionViewLayout());
        ASSERT_TRUE(grid);
        // The ratio is width over height, and the grid's page must really have it, not just the
        // screen's own property.
        EXPECT_NEAR(grid->pageSize().width / grid->pageSize().height, c.ratio, 1e-9);
    }
}

TEST_F(CollageScreenTest, PhotoThatFailsShowsAMessageAndTheRestLoad) {
    auto photos = std::make_shared<SolidPhotos>(3, false);
    photos->failing = 1;
    auto screen = open(photos);
    EXPECT_EQ(cell(*screen, 1)->message(), CollageViewController::kPhotoFailedText);
    EXPECT_FALSE(cell(*screen, 1)->hasSpinner());
    EXPECT_TRUE(cell(*screen, 0)->message().empty());
    EXPECT_FALSE(cell(*screen, 0)->image().isNull());
    // The failed cell stays empty in the rendering: the photos around it still draw.
    EXPECT_FALSE(screen->collageImageAtSize({600, 600}).isNull());
}

// The stand-ins are decoded on the loading queue, none on the main thread, and a photo that never
// comes keeps its stand-in on the page instead of the failure message.
TEST_F(CollageScreenTest, StandInsAreDecodedOffTheMainThreadAndShownUntilThePhotoComes) {
    // open() waits for loading to end, and with a photo that hangs the end comes through this
    // timeout, so it is cut to a second.
    CollageViewController::setImageLoadingTimeout(1.0);
    auto photos = std::make_shared<SolidPhotos>(3);
    photos->hanging = 0;
    auto screen = open(photos);
    {
        std::lock_guard lock(photos->mutex);
        EXPECT_EQ(photos->thumbnailThreads.size(), 3u);
        for (const auto& thread : photos->thumbnailThreads) EXPECT_NE(thread, std::this_thread::get_id());
    }
    ASSERT_TRUE(cell(*screen, 0));
    EXPECT_EQ(cell(*screen, 0)->image().pixelWidth(), 30);  // the stand-in
    EXPECT_TRUE(cell(*screen, 0)->message().empty());
    EXPECT_GT(cell(*screen, 1)->image().pixelWidth(), 30);  // the photo replaced its stand-in
    EXPECT_TRUE(near(windowPixelAtCell(window->render(), *screen, 0), kColours[0]));
}

TEST_F(CollageScreenTest, PhotoThatNeverArrivesEndsTheWaitWithAMessage) {
    CollageViewController::setImageLoadingTimeout(1.0);
    auto photos = std::make_shared<SolidPhotos>(3, false);
    photos->hanging = 0;
    auto screen = open(photos);
    EXPECT_TRUE(screen->imageLoadingComplete());
    // The photo that hangs is asked for once, like the others, and not again after the timeout.
    EXPECT_EQ(photos->requests.load(), 3);
    EXPECT_EQ(cell(*screen, 0)->message(), CollageViewController::kPhotoFailedText);
    EXPECT_FALSE(cell(*screen, 2)->image().isNull());
    // A late answer changes nothing.
    std::function<void(const ui::Image&)> late;
    {
        // The completion is copied under the lock but called after it is released, so that
        // whatever it does, it can't block on this mutex.
        std::lock_guard lock(photos->mutex);
        late = photos->kept;
    }
    ASSERT_TRUE(late);
    // Black and 10 by 10, unlike any photo served here; had the cell taken it, its image would no
    // longer be null after the wait.
    late(screenSolidImage(10, 10, Qt::black));
    settle(0.1);
    EXPECT_TRUE(cell(*screen, 0)->image().isNull());
}

TEST_F(CollageScreenTest, SwapAndShuffleMovePhotosBetweenCellsWithoutTouchingTheProcessGenerator) {
    auto photos = std::make_shared<SolidPhotos>(5);
    auto screen = open(photos);
    // The call the grid makes during a drag, here without a finger. Places 0 and 3 trade photos
    // and the rest stay.
    screen->collectionViewItemAtIndexPathWillMoveToIndexPath(*screen->collectionView(), {0, 0}, {0, 3});
    EXPECT_EQ(screen->imageOrder(), (std::vector<int>{3, 1, 2, 0, 4}));
    // The cell's own image is examined, so the swap must have reached the cell and not just the
    // order.
    EXPECT_TRUE(near(cell(*screen, 0)->image().qimage().pixelColor(5, 5), kColours[3]));

    // Notes which number the process generator gives first after seed 7, then seeds it again. If
    // the shuffle drew from that generator, the next number would be a later one in the sequence.
    std::srand(7);
    const int expected = std::rand();
    std::srand(7);
    screen->seedShuffle(1);
    screen->shuffleImages();
    EXPECT_EQ(std::rand(), expected);
    // Sorted, the order must be 0 to 4 again: the shuffle neither loses nor repeats a photo. That
    // the order changed is not asserted.
    auto order = screen->imageOrder();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // Each cell must show the photo that the new order names for it.
    for (int item = 0; item < 5; ++item)
        EXPECT_TRUE(near(cell(*screen, item)->image().qimage().pixelColor(5, 5),
                         kColours[screen->imageOrder()[size_t(item)]]));
}

TEST_F(CollageScreenTest, StripCellsTakeTheProportionsOfTheirPhotos) {
    auto photos = std::make_shared<SolidPhotos>(3);
    auto screen = open(photos);
    ASSERT_TRUE(screen->collagePageTemplates().front()->isStrip());
    // Selecting in code doesn't notify the list's delegate, so the screen has to be told to change
    // its layout on the next line.
    screen->templateListView()->setSelectedPageTemplateIndex(0, false, false);  // the horizontal strip
    screen->updateCollectionViewLayoutAnimated(false);
    settle(0.1);
    auto flow = std::dynamic_pointer_cast<ui::CollectionViewFlowLayout>(
        screen->collectionView()->collectionViewLayout());
    ASSERT_TRUE(flow);
    // The aspect ratio slider has no place with a strip, whose cells take their shape from the
    // photos.
    EXPECT_TRUE(screen->aspectRatioSlider()->isHidden());
    EXPECT_EQ(flow->sectionInset().top, 16);
    // 32 is the margin of 16 above and below, which leaves the height of one row.
    const double height = screen->collectionView()->bounds().size.height - 32;
    auto size = screen->sizeForItemAtIndexPath(*screen->collectionView(), {0, 1});
    ASSERT_TRUE(size);
    EXPECT_DOUBLE_EQ(size->height, height);
    // The photos are 300 by 200, so each cell is one and a half times as wide as it is high.
    EXPECT_DOUBLE_EQ(size->width, 1.5 * height);
    // There are three photos, so item 3 is beyond them; it gets a size of zero, not an empty
    // answer.
    EXPECT_EQ(*screen->sizeForItemAtIndexPath(*screen->collectionView(), {0, 3}), base::Size{});
    // The strip renders a third of the requested height, whole photos side by side.
    const ui::Image image = screen->collageImageAtSize({4000, 4000});
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.pixelWidth(), 4000);
    EXPECT_LE(image.pixelHeight(), 4000);
}

TEST_F(CollageScreenTest, ShareRendersThePageIntoTheSheetAndTabsAskForPhotos) {
    auto photos = std::make_shared<SolidPhotos>(2);
    auto screen = open(photos);
    screen->actionAction();
    std::shared_ptr<ui::ActivityViewController> sheet;
    // The sheet may come up some time after the action returns, so the test polls until the
    // presented controller is one.
    ASSERT_TRUE(waitFor([&] {
        sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(screen->presentedViewController());
        return sheet != nullptr;
    }));
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    const ui::Image shared = sheet->activityItems()[0].image;
    // The longer side of the shared image is exactly 4000 pixels, whatever the page's proportions.
    EXPECT_EQ(std::max(shared.pixelWidth(), shared.pixelHeight()), 4000);
    // The sheet is closed and given time to go before the tabs are used.
    sheet->cancel();
    settle(0.5);

    // The photos tab asks the delegate for a picker, whereas the background tab below swaps one
    // list for another on the screen itself.
    screen->selectTab(3);
    EXPECT_EQ(photos->pickerRequests, 1);
    screen->selectTab(2);
    settle(0.5);
    EXPECT_FALSE(screen->backgroundListView()->isHidden());
    EXPECT_TRUE(screen->templateListView()->isHidden());
    screen->cancelAction();
    // The screen asks its delegate to close it, and asks once.
    EXPECT_EQ(photos->closeRequests, 1);
}

TEST_F(CollageScreenTest, WithoutPhotosOnlyThePhotosTabIsUsable) {
    auto photos = std::make_shared<SolidPhotos>(0);
    // Set up by hand because open() waits for photos to finish loading, and here there are none.
    auto screen = std::make_shared<CollageViewController>();
    screen->setDataSource(photos);
    screen->setDelegate(photos);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle(0.2);
    EXPECT_FALSE(screen->addPhotosLabel()->isHidden());
    EXPECT_TRUE(screen->collectionView()->isHidden());
    EXPECT_FALSE(screen->shareButton()->isEnabled());
    const auto& items = screen->tabBar()->items();
    EXPECT_FALSE(items[0]->isEnabled());
    // The photos tab stays enabled, since it is the way to get out of the empty state.
    EXPECT_TRUE(items[3]->isEnabled());
}

TEST_F(CollageScreenTest, ChosenBackgroundFillsThePageOnScreenAndInTheRendering) {
    auto photos = std::make_shared<SolidPhotos>(2);
    auto screen = open(photos);
    const auto& palette = ZOVCompositionBackgrounds::backgrounds();
    // A reddish named colour, far from white.
    auto reddish = [&](size_t i) {
        const ui::Color colour = palette.backgroundAtIndex(i)->color;
        return colour.r >= 0.6 && colour.g <= 0.4;
    };
    size_t index = 0;
    while (index < ZOVCompositionBackgrounds::kNamedColorCount && !reddish(index)) ++index;
    // The search stops at the count when nothing matches, and that must fail here before the index
    // is used.
    ASSERT_LT(index, ZOVCompositionBackgrounds::kNamedColorCount);
    const QColor expected = palette.backgroundAtIndex(index)->color.qcolor();
    // Calls what the list would call on a scroll, so the test does not depend on where the swatch
    // lies in the strip.
    screen->collageBackgroundListViewDidSelectBackgroundAtIndex(*screen->backgroundListView(),
                                                                std::int64_t(index));
    settle(0.2);
    const ui::Image image = screen->collageImageAtSize({800, 800});
    // Two pixels in from the left edge at half height is inside the border, where no photo is
    // drawn.
    EXPECT_TRUE(near(image.qimage().pixelColor(2, image.pixelHeight() / 2), expected));
    // On screen the page decoration shows the colour in the margin around the cells.
    auto grid = std::dynamic_pointer_cast<CollageGridCollectionViewLayout>(
        screen->collectionView()->collectionViewLayout());
    ASSERT_TRUE(grid);
    const base::Point margin =
        screen->collectionView()->convertPointToView({10 + 1.5, grid->pageSize().height / 2}, window.get());
    const ui::Image picture = window->render();
    EXPECT_TRUE(
        near(picture.qimage().pixelColor(int(margin.x * picture.scale()), int(margin.y * picture.scale())),
             expected));
}

namespace {

// Share and the tabs the screen disables without photos, pressed through the window: with no photos a tap
// opens no sheet, selects no tab and asks for nothing; with two photos Share opens the sheet and a tab opens
// its list.
TEST_F(CollageScreenTest, ShareAndTheTabsDoNothingWithoutPhotosAndActWithThem) {
    // One control under test: how to press it, whether it is enabled, and how to tell that the
    // press took effect.
    struct Row {
        const char* name;
        std::function<void(CollageScreenTest&, CollageViewController&)> press;
        std::function<bool(CollageViewController&)> enabled, acted;
    };
    auto tab = [](int index) {
        // The index is captured by value because the returned function runs long after tab() has
        // returned.
        return [index](CollageScreenTest& t, CollageViewController& screen) {
            const auto& bar = screen.tabBar();
            // Layout is brought up to date first, so that the tap lands where the item really is.
            t.window->layoutIfNeeded();
            t.window->tap(bar->convertPointToView(bar->frameForItem(bar->items()[index]).center(), nullptr));
        };
    };
    auto tabAt = [](int index) {
        return [index](CollageViewController& screen) {
            const auto& items = screen.tabBar()->items();
            return screen.tabBar()->selectedItem() == items[index];
        };
    };
    const Row rows[] = {
        {"Share",
         [](CollageScreenTest& t, CollageViewController& screen) {
             t.window->layoutIfNeeded();
             auto button = screen.shareButton();
             // A failure here leaves just this lambda, so the test goes on and the checks after
             // the press still run.
             ASSERT_TRUE(button->window()) << "Share is not on screen";
             t.window->tap(button->convertPointToView(button->bounds().center(), nullptr));
         },
         [](CollageViewController& screen) { return screen.shareButton()->isEnabled(); },
         [](CollageViewController& screen) {
             return std::dynamic_pointer_cast<ui::ActivityViewController>(screen.presentedViewController()) != nullptr;
         }},
        {"Layout tab", tab(0), [](CollageViewController& s) { return s.tabBar()->items()[0]->isEnabled(); }, tabAt(0)},
        {"Spacing tab", tab(1), [](CollageViewController& s) { return s.tabBar()->items()[1]->isEnabled(); }, tabAt(1)},
        {"Background tab", tab(2), [](CollageViewController& s) { return s.tabBar()->items()[2]->isEnabled(); },
         tabAt(2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new screen for each control and count, so that one press can't influence the next:
        // four controls by two counts make eight screens.
        for (const int count : {0, 2}) {
            auto photos = std::make_shared<SolidPhotos>(count);
            auto screen = std::make_shared<CollageViewController>();
            screen->setDataSource(photos);
            screen->setDelegate(photos);
            window->setRootViewController(screen);
            window->makeKeyAndVisible();
            // Waits until the control's state fits the count. With photos that means it has become
            // enabled, so the tap isn't made too early.
            ASSERT_TRUE(waitFor([&] { return row.enabled(*screen) == (count > 0); }));
            // Noted before the press, so the case without photos can show that the tap switched
            // neither list.
            const bool templatesHidden = screen->templateListView()->isHidden();
            const bool backgroundsHidden = screen->backgroundListView()->isHidden();
            row.press(*this, *screen);
            if (count > 0) {
                EXPECT_TRUE(waitFor([&] { return row.acted(*screen); })) << "the enabled item did not act";
            } else {
                // There is no event to wait for when nothing should happen, so half a second is
                // allowed for a wrong reaction to show itself.
                settle(0.5);
                EXPECT_EQ(screen->presentedViewController(), nullptr);
                // No tab at all is selected without photos, so even the first one must not become
                // so.
                EXPECT_EQ(screen->tabBar()->selectedItem(), nullptr);
                EXPECT_EQ(screen->templateListView()->isHidden(), templatesHidden);
                EXPECT_EQ(screen->backgroundListView()->isHidden(), backgroundsHidden);
            }
            EXPECT_EQ(photos->pickerRequests, 0);
            EXPECT_EQ(photos->closeRequests, 0);
            // The share sheet left by a successful press is taken down before the next screen
            // becomes the window's root.
            if (auto shown = screen->presentedViewController()) shown->dismissViewController(false);
            settle(0.3);
        }
    }
}

}  // namespace

// The wheel, Ctrl with the wheel and a touchpad pinch over each cell of the collage and over the template
// strip: the fingers the window makes up for them (a cell's photo zooms under them) move no photo to
// another cell, pick no template and ask for no picker.
TEST_F(CollageScreenTest, MadeUpFingersMoveNoPhotoAndPickNoTemplate) {
    auto photos = std::make_shared<SolidPhotos>(4);
    auto screen = open(photos);
    // The state before any gesture; every later check compares with it, so a change made by one
    // gesture can't pass unseen in the next.
    const auto order = screen->imageOrder();
    const auto templateIndex = screen->templateListView()->selectedPageTemplateIndex();
    // Each place is a name for the failure message and a point in window coordinates, worked out
    // once before the gestures begin.
    std::vector<std::pair<std::string, base::Point>> places;
    for (int item = 0; item < 4; ++item) {
        auto shown = cell(*screen, item);
        ASSERT_TRUE(shown);
        places.emplace_back("cell " + std::to_string(item),
                            shown->convertPointToView(shown->bounds().center(), nullptr));
    }
    // Just the templates in view are used, since a point outside the strip would not touch it.
    for (const auto& strip : screen->templateListView()->collectionView()->visibleCells())
        places.emplace_back("a template", strip->convertPointToView(strip->bounds().center(), nullptr));
    // Every kind of made-up fingers is tried over every place on the same screen, one after
    // another.
    for (const auto& fingers : testsupport::kSyntheticFingers)
        for (const auto& [name, at] : places) {
            SCOPED_TRACE(std::string(fingers.name) + " over " + name);
            // The last argument lets the helper pass time between its steps through the fixture's
            // own settle().
            testsupport::makeSyntheticFingers(*window, at, fingers.kind, [&](double s) { settle(s); });
            settle(0.5);
            // These are assertions, so the first gesture that changes something ends the test with
            // its name in the trace, before the later ones add to the damage.
            ASSERT_EQ(screen->imageOrder(), order);
            ASSERT_EQ(screen->templateListView()->selectedPageTemplateIndex(), templateIndex);
            ASSERT_EQ(photos->pickerRequests, 0);
        }
}
