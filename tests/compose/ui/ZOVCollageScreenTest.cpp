// The library collage screen: photos of library items, the picker (pre-selected, done replaces the
// photos, cancel keeps them), the collage saved into the library from the share sheet, the collage
// activity of a share sheet, and the roads that open the screen.
#include <gtest/gtest.h>

#include "LibraryCollageTestSupport.h"
#include "app/ui/ZOVShareActivities.h"
#include "browser/ui/BrowserUiTestSupport.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "compose/ui/CollageCollectionViewCell.h"
#include "compose/ui/ZOVCollageRoads.h"
#include "compose/ui/ZOVCollageViewController.h"
#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "support/HeldStep.h"
#include "support/WindowGestures.h"

namespace {

// The fixture adds nothing to its base. It gives the tests below a suite name of their own.
class ZOVCollageScreenTest : public collagetest::LibraryCollageTest {};

}  // namespace

TEST_F(ZOVCollageScreenTest, LibraryPhotosFillTheCollageAndThePickerReplacesThem) {
    // The two colours tell the groups of photos apart: one pixel read from the middle of an image
    // shows which group it came from.
    auto red = addPhotos(2, QColor(220, 20, 20));
    auto blue = addPhotos(1, QColor(20, 20, 220));
    auto screen = open(assetsFor(red));
    ASSERT_EQ(screen->images().size(), 2u);
    for (const auto& image : screen->images()) {
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.qimage().pixelColor(image.pixelWidth() / 2, image.pixelHeight() / 2),
                  QColor(220, 20, 20));
    }
    EXPECT_EQ(screen->imageSizeAtIndex(0), (base::Size{48, 36}));

    // Tab 3 brings up the picker. The clock has to move before presentedViewController is read,
    // and the same tab opens the picker again after the cancel.
    screen->selectTab(3);
    settle(0.3);
    auto picker =
        std::dynamic_pointer_cast<ZOVMultiImagePickerViewController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->maximumImageCount(), 9);
    EXPECT_EQ(picker->pickedAssets().size(), 2u);  // the current photos come pre-selected

    // The pick is changed to the one blue photo before the cancel, so a cancel that took over the
    // picker's list would leave one asset on the screen instead of two.
    picker->setPickedAssets(assetsFor(blue), std::nullopt);
    screen->multiImagePickerDidCancel(*picker);
    settle(0.5);
    EXPECT_EQ(screen->assets().size(), 2u);

    screen->selectTab(3);
    settle(0.3);
    // The blue photo goes between the two red ones, so the pixel check on images()[1] proves the
    // order of the pick as well as its contents.
    picker->setPickedAssets(assetsFor({red[0], blue[0], red[1]}), std::nullopt);
    screen->multiImagePickerDidFinishPickingAssets(*picker, picker->pickedAssets());
    settle(0.5);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // The picker leaving does not mean the new photos are read. Loading is waited for separately,
    // or the count and pixels below could be checked too early.
    ASSERT_TRUE(waitFor([&] { return screen->imageLoadingComplete(); }));
    ASSERT_EQ(screen->images().size(), 3u);
    const auto& middle = screen->images()[1];
    EXPECT_EQ(middle.qimage().pixelColor(middle.pixelWidth() / 2, middle.pixelHeight() / 2),
              QColor(20, 20, 220));
    // The page has to follow the number of photos: three picked, so a template with three
    // elements.
    EXPECT_EQ(screen->collagePageTemplate()->elements().size(), 3u);
}

// Share pressed where it is drawn, on a grid page and on a strip: the shared picture (4000 points a side)
// is rendered on a worker under the progress HUD. Held there: the main queue turns, no sheet yet, and a
// second press does nothing; let go: the sheet offers the page, rendered once.
TEST_F(ZOVCollageScreenTest, TheSharedPictureIsRenderedOnAWorkerWhileTheWindowAnswers) {
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "a strip" : "a grid page");
        auto screen = open(assetsFor(addPhotos(3, QColor(30, 180, 30))));
        if (strip) {
            // The strip pass relies on the first template for three photos being a strip. If the
            // order of the templates changes, the test stops here instead of trying the wrong kind
            // of page.
            ASSERT_TRUE(screen->collagePageTemplates().front()->isStrip());
            screen->templateListView()->setSelectedPageTemplateIndex(0, false, false);
            screen->updateCollectionViewLayoutAnimated(false);
            settle(0.3);
        }
        // This guards the grid pass too: the page a new screen starts on must not be a strip, or
        // both passes would test the same thing.
        ASSERT_EQ(screen->collagePageTemplate()->isStrip(), strip);
        // Taken once the page is laid out, because only the difference counts: the two presses of
        // Share together may add one render.
        const std::size_t rendersBefore = screen->collageRenderCount();
        testsupport::HeldStep held;
        // The gate is set before the press, so the work is caught as it starts: its continuation
        // is kept in held and nothing proceeds until letGo.
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shareButton()));
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the shared picture was not rendered on a worker";
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(screen->view()));
        // The flag is set by a block queued on the main queue while the render is held, so it
        // turns true only if that queue still runs.
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        // Unlike the first press, this one does not ask whether the button took the tap. Whatever
        // receives it under the HUD, no sheet may come.
        window->tap(screen->shareButton()->convertPointToView(screen->shareButton()->bounds().center(), nullptr));
        settle(0.3);
        EXPECT_FALSE(screen->presentedViewController()) << "a sheet before its picture";
        // The held step is released, then the gate is removed. The gate's lambda refers to held,
        // which lives for one pass of the loop, so it must not stay installed after that.
        held.letGo();
        ui::ProgressWork::setGate(nullptr);
        std::shared_ptr<ui::ActivityViewController> sheet;
        // Waiting until the sheet is no longer being presented means the cancel further down meets
        // a sheet that has fully arrived.
        ASSERT_TRUE(waitFor([&] {
            sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(screen->presentedViewController());
            return sheet && !sheet->isBeingPresented();
        }));
        const ui::Image shared = screen->sharedImage();
        ASSERT_FALSE(shared.isNull());
        // The longer side is compared, whichever it is, since a strip and a grid page need not
        // have the same shape.
        EXPECT_EQ(std::max(shared.pixelWidth(), shared.pixelHeight()), 4000);
        EXPECT_GT(shared.qimage().pixelColor(shared.pixelWidth() / 2, shared.pixelHeight() / 2).green(), 150);
        EXPECT_EQ(screen->collageRenderCount(), rendersBefore + 1);
        EXPECT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(screen->view()); })) << "the HUD stays";
        sheet->cancel();
        ASSERT_TRUE(waitFor([&] { return !screen->presentedViewController(); }));
    }
}

// Save a Copy saves the picture the share sheet offers, rendered once: a background chosen after the
// sheet showed is not in the saved photo.
TEST_F(ZOVCollageScreenTest, SavingFromTheShareSheetAddsTheSharedCollageToTheLibrary) {
    auto photos = addPhotos(2, QColor(30, 180, 30));
    auto screen = open(assetsFor(photos));
    const std::size_t before = libraryCount();
    const std::size_t rendersBefore = screen->collageRenderCount();
    // Recording starts after the photos are added and the screen is open, so what is checked at
    // the end is the main thread's waiting during the share and the save alone.
    base::mainthread::WaitRecorder mainThreadWaits;
    screen->actionAction();
    std::shared_ptr<ui::ActivityViewController> sheet;
    ASSERT_TRUE(waitFor([&] {
        sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(screen->presentedViewController());
        return sheet != nullptr;
    }));
    const ui::Image shared = screen->sharedImage();
    ASSERT_FALSE(shared.isNull());
    // The pixel at (1, 1) lies in the page's margin, so it shows the background colour. The same
    // point is read again in the saved photo and in the page as it is at the end.
    EXPECT_EQ(shared.qimage().pixelColor(1, 1), QColor(Qt::white));
    std::size_t dark = 0;
    const auto& palette = ZOVCompositionBackgrounds::backgrounds();
    // The search stops at the first named colour with a lightness of 60 or less, so the test does
    // not depend on the palette's order. If there is none, dark reaches kNamedColorCount and the
    // assertion below fails.
    while (dark < ZOVCompositionBackgrounds::kNamedColorCount &&
           palette.backgroundAtIndex(dark)->color.qcolor().lightness() > 60)
        ++dark;
    ASSERT_LT(dark, ZOVCompositionBackgrounds::kNamedColorCount);
    // From here the page on the screen and the picture in the sheet differ in their margins, which
    // lets one corner pixel tell which of them was saved.
    screen->collageBackgroundListViewDidSelectBackgroundAtIndex(*screen->backgroundListView(), std::int64_t(dark));
    std::string reported;
    bool completed = false;
    // The handler already on the sheet is kept and called from the new one. Replacing it outright
    // would cut off whatever it does when the activity ends.
    auto original = sheet->completionWithItemsHandler;
    sheet->completionWithItemsHandler = [&, original](const ui::ActivityType& type, bool done,
                                                      const std::optional<base::Error>& error) {
        reported = type;
        completed = done;
        if (original) original(type, done, error);
    };
    ASSERT_TRUE(sheet->chooseActivity(ZOVSaveActivity::activityTypeString()));
    // The wait is on the reported type, not on completed, which is false both before the handler
    // runs and after a save that failed.
    ASSERT_TRUE(waitFor([&] { return !reported.empty(); }));
    EXPECT_TRUE(completed);
    EXPECT_EQ(libraryCount(), before + 1);
    // The screen says so: a tick with the word under it.
    auto hud = ui::ProgressHUD::HUDForView(screen->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->label()->text(), "\u2713");
    EXPECT_EQ(hud->detailsLabel()->text(), "Saved to your library");
    auto all = library->fetchAssets();
    photos::AssetPtr added;
    // The new photo is the one whose identifier is not among those addPhotos returned, so the
    // order in which the library lists its assets does not matter.
    for (std::size_t i = 0; i < all.count(); ++i)
        if (std::find(photos.begin(), photos.end(), all.objectAtIndex(i)->localIdentifier()) == photos.end())
            added = all.objectAtIndex(i);
    ASSERT_TRUE(added);
    // The saved photo is the rendered page: the photos' green inside white margins.
    const ui::Image saved = ZOVAsset::assetWithPHAsset(added)->thumbnailAtSize({400, 400}, false);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.qimage().pixelColor(saved.pixelWidth() / 4, saved.pixelHeight() / 2).green() > 150, true);
    // This is the deciding check: white means the shared picture was saved, while a dark corner
    // would mean the page was rendered again after the background changed.
    EXPECT_EQ(saved.qimage().pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(screen->collageRenderCount(), rendersBefore + 1);
    EXPECT_TRUE(mainThreadWaits.waits().empty()) << mainThreadWaits.summary();
    EXPECT_TRUE(screen->sharedImage().isNull());  // let go with the sheet
    // The page as it is now has the dark margins.
    EXPECT_LT(screen->collageImageAtSize({400, 400}).qimage().pixelColor(1, 1).lightness(), 100);
}

TEST_F(ZOVCollageScreenTest, CollageActivityTakesOneToNineImagesAndFinishesWhenTheScreenCloses) {
    ZOVCollageActivity activity;
    const auto image = ui::ActivityItem::withImage(ui::Image(QImage(4, 4, QImage::Format_RGB32)));
    const auto text = ui::ActivityItem::withText("caption");
    // The cases sit at the limits: nine images are accepted and ten are not, text alone is
    // refused, and text beside two images does not stop the activity.
    struct Case {
        std::vector<ui::ActivityItem> items;
        bool expected;
    } cases[] = {{{image, image, text}, true},
                 {std::vector<ui::ActivityItem>(10, image), false},
                 {{text}, false},
                 {std::vector<ui::ActivityItem>(9, image), true}};
    for (const auto& c : cases) EXPECT_EQ(activity.canPerformWithActivityItems(c.items), c.expected);
    // The identifier is written out here instead of taken from activityTypeString(), so a change
    // to it is noticed.
    EXPECT_EQ(activity.activityType(), "com.vund.pixqua.activity.collage");
    EXPECT_FALSE(activity.activityImage().isNull());

    auto photos = addPhotos(1);
    // A plain controller stands beneath the sheet. When it is the visible one again at the end,
    // both the sheet and the collage are gone.
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto collage = std::make_shared<ZOVCollageActivity>();
    collage->setAssets(assetsFor(photos), {nullptr});
    auto sheetWithCollage = std::make_shared<ui::ActivityViewController>(
        std::vector<ui::ActivityItem>{image}, std::vector<std::shared_ptr<ui::Activity>>{collage});
    // Each completion adds an entry, so comparing the whole list at the end catches a missing
    // call, a second call and a wrong result alike.
    std::vector<std::string> events;
    sheetWithCollage->completionWithItemsHandler = [&](const ui::ActivityType& type, bool done,
                                                       const std::optional<base::Error>&) {
        events.push_back(type + (done ? " completed" : " not completed"));
    };
    root->presentViewController(sheetWithCollage, false);
    settle(0.2);
    ASSERT_TRUE(sheetWithCollage->chooseActivity(ZOVCollageActivity::activityTypeString()));
    settle(0.5);
    auto screen = collage->activityViewController();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->assets().size(), 1u);
    EXPECT_EQ(window->visibleViewController(), screen);
    // Choosing the activity does not finish it: the sheet reports nothing while the collage is
    // open.
    EXPECT_TRUE(events.empty());
    // Leaving by the screen's cancel still counts as completed for the sheet, as the expected
    // event shows.
    screen->cancelAction();
    settle(0.6);
    EXPECT_EQ(window->visibleViewController(), root);
    EXPECT_EQ(events, (std::vector<std::string>{"com.vund.pixqua.activity.collage completed"}));
}

TEST_F(ZOVCollageScreenTest, GridAndHomeRoadsOpenTheLibraryCollage) {
    // The roads are installed first, before the shared route is called directly and before the
    // home screen's action is used.
    installCollageRoads();
    auto photos = addPhotos(2);
    auto fromGrid = ZOVBrowserRoutes::shared().collage(assetsFor(photos), {nullptr, nullptr});
    auto collage = std::dynamic_pointer_cast<ZOVCollageViewController>(fromGrid);
    ASSERT_TRUE(collage);
    EXPECT_EQ(collage->assets().size(), 2u);

    auto home = std::make_shared<ZOVHomeViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    settle(0.2);
    home->collageAction();
    // The tap shows progress at once; the screen follows.
    auto progress = ui::ProgressHUD::HUDForView(home->view());
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isShowing());
    EXPECT_FALSE(home->presentedViewController());
    // The collage's input is read on a worker; the screen comes once it is read.
    ASSERT_TRUE(waitFor([&] { return home->presentedViewController() != nullptr; }));
    settle(0.5);
    auto opened = std::dynamic_pointer_cast<ZOVCollageViewController>(home->presentedViewController());
    ASSERT_TRUE(opened);
    // The library holds two photos, yet the collage opened from home starts empty and asks for
    // some, whereas the grid road above brings its two assets along.
    EXPECT_TRUE(opened->assets().empty());
    EXPECT_FALSE(opened->addPhotosLabel()->isHidden());
}

namespace {

class CollageWithoutLibraryTest : public collagetest::LibraryCollageTest {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the flag is already false when
    // the set-up runs.
    CollageWithoutLibraryTest() { withLibrary = false; }
};

}  // namespace

// With no photo library (its folder is taken by a file), Save a Copy of a collage of loose photos,
// pressed where it is drawn, says that the collage could not be saved and why: the library's own words.
TEST_F(CollageWithoutLibraryTest, SaveACopySaysWhyTheCollageCouldNotBeSaved) {
    // These assets are made from image files in the test's own home folder, so the collage can be
    // filled although the library cannot be opened.
    ZOVCollageViewController::AssetList loose;
    for (int i = 0; i < 2; ++i) {
        const auto path = scopedHome.path() / ("loose-" + std::to_string(i) + ".png");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(40, 160, 40));
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
        loose.push_back(ZOVAsset::assetWithURL(path.string()));
    }
    auto screen = open(loose);
    ASSERT_EQ(screen->images().size(), 2u);
    std::shared_ptr<ui::ActivityViewController> sheet;
    // A fatal assertion inside a helper returns only from the helper. The wrapper ends the test as
    // well, so sheet is not used below if the presses failed.
    ASSERT_NO_FATAL_FAILURE(pressSaveACopy(screen, sheet));
    std::shared_ptr<ui::ProgressHUD> hud;
    // The HUD is looked up anew on each try, since another one or another text may be on the view
    // first. The wait ends when the sheet has finished and the failure is shown.
    ASSERT_TRUE(waitFor([&] {
        hud = ui::ProgressHUD::HUDForView(screen->view());
        return sheet->isFinished() && hud && hud->label()->text() == "The collage could not be saved.";
    }));
    // Only part of the details is matched, so the library's message may have other words around
    // it. The full text is printed if the match fails.
    EXPECT_NE(hud->detailsLabel()->text().find("the photo library cannot be opened"), std::string::npos)
        << hud->detailsLabel()->text();
}
