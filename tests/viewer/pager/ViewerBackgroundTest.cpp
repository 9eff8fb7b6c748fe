// What the viewer draws behind and around the photo: after the last item is deleted through the trash
// button, the blurred background of the item that comes in; after the editor closes over a photo that
// a double tap zoomed into full screen (the editor opened with its key), the bars with the background
// and the photo, as the screen shows them with its bars, not over black.
#include <gtest/gtest.h>

#include "ViewerFixture.h"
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

}  // namespace
}  // namespace viewertest
