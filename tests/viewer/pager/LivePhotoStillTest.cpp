// A Live Photo made a still in place from the viewer's tools sheet, pressed where the window draws the
// tools button and the sheet's row: the Live badge goes, a press on the photo plays nothing, the sheet no
// longer offers the removal, and the library reports a still photo. Revert to Original, pressed the same
// way, makes it live again: its paired video was kept.
#include <gtest/gtest.h>

#include "ViewerFixture.h"
#include "support/WindowGestures.h"
#include "viewer/ui/ZOVImageScrollView.h"

namespace viewertest {
namespace {

class LivePhotoStillTest : public ViewerTest {
protected:
    std::shared_ptr<ui::AlertController> presentedSheet() {
        std::shared_ptr<ui::ViewController> presented = navigation->presentedViewController();
        while (presented && presented->presentedViewController()) presented = presented->presentedViewController();
        return std::dynamic_pointer_cast<ui::AlertController>(presented);
    }
    // Presses the tools button where the toolbar draws it; the sheet's titles.
    std::vector<std::string> openTools() {
        EXPECT_TRUE(testsupport::tapWhereDrawn(*window, viewer->toolsBarButtonItem()->view()));
        EXPECT_TRUE(waitFor([&] {
            auto sheet = presentedSheet();
            return sheet && !sheet->isBeingPresented() && sheet->view()->window();
        }));
        settleFor(0.3);
        return alertTitles();
    }
    // Presses the sheet's row of that title where it is drawn.
    void press(const std::string& title) {
        auto sheet = presentedSheet();
        ASSERT_TRUE(sheet);
        for (const auto& action : sheet->actions())
            if (action->title() == title) {
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, sheet->buttonForAction(action)));
                ASSERT_TRUE(waitFor([&] { return !navigation->presentedViewController(); }));
                return;
            }
        FAIL() << "the sheet offers no " << title;
    }
    bool pageLoaded() {
        auto page = viewer->currentPhotoPage();
        return page && (page->loadedScreenResolutionImage() || page->loadedHighResolutionImage());
    }
    bool liveBadgeShown() {
        auto page = viewer->currentPhotoPage();
        return page && !page->livePhotoContainerView()->isHidden();
    }
    // Holds a finger on the middle of the photo; whether its video played. A press that plays nothing
    // is a tap that hides the bars: a second tap brings them back.
    bool pressPlaysVideo() {
        auto page = viewer->currentPhotoPage();
        if (!page) return false;
        const base::Point middle =
            page->view()->convertPointToView(page->view()->bounds().center(), nullptr);
        const bool fullScreen = viewer->fullScreenMode();
        const int finger = window->touchDown(middle);
        settleFor(0.6);
        auto live = page->imageScrollView()->livePhotoView();
        const bool playing = live && live->window() && !live->isHidden() && live->isPlaying();
        window->touchUp(finger);
        settleFor(0.6);
        if (live) live->stopPlayback();
        if (viewer->fullScreenMode() != fullScreen) {
            window->tap(middle);
            EXPECT_TRUE(waitFor([&] { return viewer->fullScreenMode() == fullScreen; }));
            settleFor(0.6);
        }
        return playing;
    }
    std::uint64_t librarySubtypes(const std::string& identifier) {
        return library->fetchAssetsWithLocalIdentifiers({identifier}).objectAtIndex(0)->mediaSubtypes();
    }
};

TEST_F(LivePhotoStillTest, RemoveVideoMakesAStillPhotoAndRevertMakesItLiveAgain) {
    const std::string live = addLivePhoto(1000);
    openViewer(live);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return page->loadedHighResolutionImage() && liveBadgeShown(); }));
    EXPECT_TRUE(pressPlaysVideo());

    ASSERT_EQ(openTools(), (std::vector<std::string>{"Remove Video from Live Photo", "Export Video from Live Photo",
                                                     "Export Still Image from Live Photo", "Cancel"}));
    auto viewedModified = viewer->assetForCurrentItem()->modificationDate();
    press("Remove Video from Live Photo");
    // The viewer has the library's change once its item reads as edited and its page has loaded again.
    ASSERT_TRUE(waitFor([&] {
        auto shown = viewer->assetForCurrentItem();
        return shown && shown->edited() && shown->modificationDate() != viewedModified &&
               pageLoaded();
    }));
    EXPECT_EQ(librarySubtypes(live) & photos::kMediaSubtypePhotoLive, 0u);
    EXPECT_TRUE(waitFor([&] { return !liveBadgeShown(); }));
    EXPECT_FALSE(pressPlaysVideo());
    EXPECT_EQ(openTools(), (std::vector<std::string>{"Revert to Original", "Cancel"}));

    viewedModified = viewer->assetForCurrentItem()->modificationDate();
    press("Revert to Original");
    ASSERT_TRUE(waitFor([&] {
        auto shown = viewer->assetForCurrentItem();
        return shown && !shown->edited() && shown->modificationDate() != viewedModified &&
               pageLoaded();
    }));
    EXPECT_TRUE(waitFor([&] { return liveBadgeShown(); }));
    EXPECT_NE(librarySubtypes(live) & photos::kMediaSubtypePhotoLive, 0u);
    EXPECT_TRUE(pressPlaysVideo());
    EXPECT_EQ(openTools(), (std::vector<std::string>{"Remove Video from Live Photo", "Export Video from Live Photo",
                                                     "Export Still Image from Live Photo", "Cancel"}));
    press("Cancel");
}

}  // namespace
}  // namespace viewertest
