// Every control the library collage screen shows answers a tap where it is drawn: with no photos, on each
// partition and strip template chosen in its template list, with the aspect ratio at either end, on each
// of its panels, and on the picker its add-photos tab brings up with the collage's photos picked.
#include <gtest/gtest.h>

#include "LibraryCollageTestSupport.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "compose/ui/CollageTemplateListView.h"
#include "compose/ui/ZOVCollageViewController.h"
#include "support/ShownControls.h"
#include "support/WindowResize.h"
#include "support/WindowGestures.h"

namespace {

class CollageShownControlsTest : public collagetest::LibraryCollageTest {
protected:
    // Taps each template of the list that `wanted` names, where the list draws it, and checks the screen.
    void checkTemplates(ZOVCollageViewController& screen, const std::function<bool(const CollagePageTemplate&)>& wanted) {
        const auto templates = screen.templateListView()->collagePageTemplates();
        int checked = 0;
        for (std::size_t i = 0; i < templates.size(); ++i) {
            if (!wanted(*templates[i])) continue;
            SCOPED_TRACE("template " + std::to_string(i));
            ASSERT_TRUE(testsupport::tapStripItem(*window, *screen.templateListView()->collectionView(), int(i)));
            settle(0.5);
            ASSERT_EQ(screen.collagePageTemplate(), templates[i]);
            EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
};

TEST_F(CollageShownControlsTest, EveryShownControlAnswersWhereDrawnOnEachPartitionTemplate) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto screen = open(assetsFor(addPhotos(3)));
    checkTemplates(*screen, [](const CollagePageTemplate& page) { return !page.isStrip(); });
}

TEST_F(CollageShownControlsTest, EveryShownControlAnswersWhereDrawnWithNoPhotos) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    open({});
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
}

TEST_F(CollageShownControlsTest, EveryShownControlAnswersWhereDrawnOnEachPanelAndThePicker) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto items = addPhotos(3);
    auto screen = open(assetsFor(items));
    for (int tag : {1, 2, 0}) {
        SCOPED_TRACE("tab " + std::to_string(tag));
        screen->selectTab(tag);
        settle(0.5);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
    }
    screen->selectTab(3);
    std::shared_ptr<ZOVMultiImagePickerViewController> picker;
    ASSERT_TRUE(waitFor([&] {
        picker = std::dynamic_pointer_cast<ZOVMultiImagePickerViewController>(screen->presentedViewController());
        return picker && picker->view()->window() && !picker->isBeingPresented();
    }));
    settle(0.5);
    ASSERT_EQ(picker->collectionView()->numberOfItemsInSection(0), 3);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "picker";
}

// Each strip template (a column and a row of photos, each in its own proportions), on a screen that opened
// empty, as from the home screen, and took its photos from the picker.
TEST_F(CollageShownControlsTest, EveryShownControlAnswersWhereDrawnOnEachStripTemplate) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto items = addPhotos(3);
    auto screen = open({});
    screen->selectTab(3);
    std::shared_ptr<ZOVMultiImagePickerViewController> picker;
    ASSERT_TRUE(waitFor([&] {
        picker = std::dynamic_pointer_cast<ZOVMultiImagePickerViewController>(screen->presentedViewController());
        return picker && picker->view()->window() && !picker->isBeingPresented();
    }));
    auto sources = std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(
        picker->embeddedNavigationController()->viewControllers().front());
    ASSERT_TRUE(sources);
    sources->performSegueWithIdentifier("cameraRollSegue", false);
    settle(0.5);
    auto roll = picker->thumbnailsViewController();
    ASSERT_TRUE(roll);
    for (const auto& item : items) {
        auto path = roll->dataManager()->indexPathForAsset(*asset(item));
        ASSERT_TRUE(path);
        window->layoutIfNeeded();
        auto cell = roll->collectionView()->cellForItemAtIndexPath(*path);
        ASSERT_TRUE(cell);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cell));
        settle(0.2);
    }
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, picker->doneToolbarButton()->view()));
    ASSERT_TRUE(waitFor([&] { return !screen->presentedViewController() && screen->images().size() == 3; }));
    ASSERT_TRUE(waitFor([&] { return screen->imageLoadingComplete(); }));
    settle(0.5);
    checkTemplates(*screen, [](const CollagePageTemplate& page) { return page.isStrip(); });
}

// A partition page with its aspect ratio dragged to either end of the slider.
TEST_F(CollageShownControlsTest, EveryShownControlAnswersWhereDrawnWithTheAspectRatioMoved) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto screen = open(assetsFor(addPhotos(2)));
    const auto& slider = *screen->aspectRatioSlider();
    for (double value : {slider.minimumValue(), slider.maximumValue()}) {
        SCOPED_TRACE(value);
        testsupport::dragSlider(*window, slider, value);
        settle(0.5);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
    }
}

}  // namespace

namespace {

class CollageResizeTest : public collagetest::LibraryCollageTest {};

// The collage follows the window turned to landscape and back while it is shown: the page and its bottom
// bar fill the new width, and every control stays inside the window, answering where it is drawn.
TEST_F(CollageResizeTest, TheCollageFollowsAResizedWindow) {
    apptest::ScopedLaunchTheme theme;
    auto screen = open(assetsFor(addPhotos(3)));
    testsupport::expectScreensFollowTheWindow(*window, [this] { settle(0.6); }, "collage");
}

}  // namespace
