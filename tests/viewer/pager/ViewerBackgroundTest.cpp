// What the viewer draws behind and around the photo: after the last item is deleted through the trash
// button, the blurred background of the item that comes in; after the editor closes over a photo that
// a double tap zoomed into full screen (the editor opened with its key), the bars with the background
// and the photo, as the screen shows them with its bars, not over black.
#include <gtest/gtest.h>

#include "ViewerFixture.h"
#include "support/HeldDecodes.h"
#include "support/WindowGestures.h"

namespace viewertest {
namespace {

class ViewerBackgroundTest : public ViewerTest {
protected:
    // The colour in the middle of the blurred picture behind the pages.
    QColor background() {
        const ui::Image image = viewer->backgroundImageView1()->image();
        if (image.isNull()) return QColor(0, 0, 0);
        return image.qimage().pixelColor(image.pixelWidth() / 2, image.pixelHeight() / 2);
    }
    void pressAlertAction(const std::string& title) {
        std::shared_ptr<ui::ViewController> presented = navigation->presentedViewController();
        while (presented && presented->presentedViewController()) presented = presented->presentedViewController();
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented);
        ASSERT_TRUE(alert);
        for (const auto& action : alert->actions())
            if (action->title() == title) {
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, alert->buttonForAction(action)));
                return;
            }
        FAIL() << "no " << title;
    }
};

TEST_F(ViewerBackgroundTest, DeletingTheLastItemShowsTheBackgroundOfTheItemThatComesIn) {
    const std::string red = addPhoto(QColor(220, 30, 30), 1000);
    const std::string blue = addPhoto(QColor(30, 30, 220), 2000);
    openViewer(blue);
    ASSERT_TRUE(waitFor([&] { return background().blue() > background().red() + 40; }));
    settleFor(0.5);

    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, viewer->trashButton()->view()));
    ASSERT_TRUE(waitFor([&] { return !alertTitles().empty(); }));
    settleFor(0.5);
    pressAlertAction("Delete");
    ASSERT_TRUE(waitFor([&] { return currentIdentifier() == red; }));
    // The red item's background comes in (the deleted blue item's stays without it).
    EXPECT_TRUE(waitFor([&] {
        return background().red() > background().blue() + 40 && !viewer->backgroundImageView1()->hasAnimations();
    })) << "the deleted item's background stays";
}

TEST_F(ViewerBackgroundTest, AfterTheEditorClosesOverAFullScreenPhotoTheBarsComeWithTheBackgroundAndThePhoto) {
    std::string item = addPhoto(QColor(220, 40, 40), 1000);
    openViewer(item);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage() && !viewer->backgroundImageView1()->image().isNull(); }));
    settleFor(0.5);
    const base::Point middle = page->view()->convertPointToView(page->view()->bounds().center(), nullptr);
    auto corner = [&](const ui::Image& drawn) {  // beside the photo, under the title bar
        return drawn.qimage().pixelColor(int(20 * drawn.scale()), int(150 * drawn.scale()));
    };
    const QColor withBars = corner(window->render());
    EXPECT_GT(withBars.red(), 40) << "no background behind the photo";

    window->tap(middle);
    settleFor(0.1);
    window->tap(middle);
    // The double tap enters full screen and loads the full-size photo.
    ASSERT_TRUE(waitFor([&] { return viewer->fullScreenMode() && page->loadedHighResolutionImage(); }));
    settleFor(1.0);

    ASSERT_TRUE(window->handleKey("e", ui::KeyModifier::Command));
    ASSERT_TRUE(waitFor([&] { return editor && navigation->presentedViewController() == editor->screen; }));
    settleFor(1.0);
    viewer->editViewControllerShouldExit();
    ASSERT_TRUE(waitFor([&] { return !navigation->presentedViewController(); }));
    settleFor(1.0);

    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(navigation->isToolbarHidden());
    EXPECT_FALSE(viewer->fullScreenMode());
    const ui::Image drawn = window->render();
    EXPECT_EQ(corner(drawn), withBars) << "the bars show over black";
    const QColor photo = drawn.qimage().pixelColor(int(middle.x * drawn.scale()), int(middle.y * drawn.scale()));
    EXPECT_EQ(photo, QColor(220, 40, 40)) << "the photo is not drawn";
}

// Each page's background is made from its own photo, whatever road turns onto it (a key, a drag): turned
// onto a RAW whose develop is held, the page does not keep the photo's background; turned back onto the
// photo before the RAW's comes, the RAW's late background does not land behind the photo; once made, the
// RAW's shows on its page at the next turn onto it. Read from what the window draws beside the photo.
TEST_F(ViewerBackgroundTest, EveryRoadOntoAPageShowsThatPagesOwnBackground) {
    const std::string photo = addPhoto(QColor(220, 30, 30), 1000);
    const std::string rawItem = addRaw(QColor(30, 30, 220), 2000);
    auto corner = [&] {  // beside the photo, under the title bar
        const ui::Image drawn = window->render();
        return drawn.qimage().pixelColor(int(20 * drawn.scale()), int(150 * drawn.scale()));
    };
    // The first render of a process makes its GL context and programs: on a busy machine, beside the
    // RAW's develop, that takes seconds.
    constexpr double kSlowRenders = 120;
    auto reddish = [](QColor c) { return c.red() > c.blue() + 30; };
    auto bluish = [](QColor c) { return c.blue() > c.red() + 30; };
    const std::vector<TurnRoad> roads = keyAndDragRoads();
    for (const TurnRoad& road : roads) {
        SCOPED_TRACE(road.name);
        openViewer(photo);
        ASSERT_TRUE(waitFor([&] { return reddish(corner()); }, kSlowRenders)) << "the photo's own background";
        settleFor(0.5);
        std::shared_ptr<ui::ViewController> rawPage;  // kept, so that its background is made to the end
        {
            testsupport::HeldDecodes decodes;
            road.turn(true);
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == rawItem; }));
            rawPage = viewer->currentPage();
            settleFor(1.0);
            EXPECT_FALSE(reddish(corner())) << "the photo's background stays behind the RAW";
            road.turn(false);
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == photo; }));
            EXPECT_TRUE(waitFor([&] { return reddish(corner()); }, kSlowRenders))
                << "the photo's own background";
            decodes.letGo();
            ASSERT_TRUE(waitFor(
                [&] { return !dynamic_cast<ZOVAssetViewerProtocol&>(*rawPage).backgroundImage().isNull(); },
                kSlowRenders));
        }
        settleFor(1.0);
        EXPECT_TRUE(reddish(corner())) << "the RAW's late background lands behind the photo";
        road.turn(true);
        ASSERT_TRUE(waitFor([&] { return currentIdentifier() == rawItem; }));
        EXPECT_TRUE(waitFor([&] { return bluish(corner()); }, kSlowRenders)) << "the RAW's own background";
        viewer.reset();
        window.reset();
        navigation.reset();
        settleFor(0.2);
    }
}

}  // namespace
}  // namespace viewertest
