// Every control the editor shows answers a tap where it is drawn: in its root mode, in tune mode, with
// each bottom-bar panel of tune mode open, and with each full-screen tool of the tool table open.
#include <gtest/gtest.h>

#include <algorithm>

#include "ToolHostingTestSupport.h"
#include "app/ui/AppUiTestSupport.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "effects/ui/ZOVEffectPickerViewController.h"
#include "effects/ui/ZOVFilterSplashViewController.h"
#include "support/ShownControls.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"
#include "tools/ui/ZOVEditModalViewController.h"

namespace {

class ToolShownControlsTest : public toolhostingtest::ToolHostingTest {
protected:
    void SetUp() override {
        theme = std::make_unique<apptest::ScopedLaunchTheme>();  // the bars as the launch themes them
        ToolHostingTest::SetUp();
    }
    void TearDown() override {
        ToolHostingTest::TearDown();
        theme.reset();
    }
    std::unique_ptr<apptest::ScopedLaunchTheme> theme;
};

TEST_F(ToolShownControlsTest, EveryShownControlAnswersWhereDrawnInTuneModeAndEachBottomBarPanel) {
    settle();
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "root mode";
    editor->enterTuneMode();
    settle(1);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "tune mode";
    for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
        if (row.kind != ZOVEditToolKind::BottomBar) continue;
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        editor->selectModeAsIfTapped(row.mode);
        settle(1);
        ASSERT_TRUE(editor->currentModeViewController());
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
    }
}

TEST_F(ToolShownControlsTest, EveryShownControlAnswersWhereDrawnInEachFullScreenTool) {
    forEachFullScreenTool([&](const ZOVEditToolRow&) {
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
    });
}

}  // namespace

namespace {

// The editor's tune mode, each bottom-bar panel, each full-screen tool and the live effects grid of
// Filter Splash, each taken through the window sizes while it is open: what the user sees of it (strips'
// items in view and drawn, dials and bars inside the window or within the wheel's reach) follows.
class ToolResizeTest : public ToolShownControlsTest {
protected:
    void expectFollowsTheWindow(const std::string& where) {
        testsupport::expectScreensFollowTheWindow(
            *window, [this] { settle(1); }, where);
    }
};

TEST_F(ToolResizeTest, TuneModeAndEachBottomBarPanelFollowTheWindow) {
    settle();
    editor->enterTuneMode();
    settle(1);
    expectFollowsTheWindow("tune mode");
    for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
        if (row.kind != ZOVEditToolKind::BottomBar) continue;
        editor->selectModeAsIfTapped(row.mode);
        settle(1);
        ASSERT_TRUE(editor->currentModeViewController());
        expectFollowsTheWindow("panel " + std::to_string(row.mode));
    }
}

// A bottom-bar panel closed after the window was resized while it was open (by Escape, which leaves
// tune mode, or by picking a single-slider mode): the photo takes the room the bar gives back, with no
// band left between them.
TEST_F(ToolResizeTest, ThePhotoMeetsTheBarAfterAPanelOpenAtAResizeCloses) {
    settle();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "escape" : "another mode");
        editor->enterTuneMode();
        settle(1);
        editor->selectModeAsIfTapped(ModePickerModes::WhiteBalance);
        settle(1);
        ASSERT_TRUE(editor->currentModeViewController());
        ui::resizeFromDesktop(*window, testsupport::kNarrowWindow);
        settle(1);
        if (escape)
            EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        else
            editor->selectModeAsIfTapped(ModePickerModes::Exposure);
        settle(1);
        ASSERT_FALSE(editor->currentModeViewController());
        const base::Rect photo =
            editor->scrollView()->convertRectToView(editor->scrollView()->bounds(), nullptr);
        const auto bar = editor->bottomBarView();
        EXPECT_NEAR(photo.maxY(), bar->convertRectToView(bar->bounds(), nullptr).minY(), 0.5);
        if (!escape) editor->exitTuneModeAndApplySettings(false);
        ui::resizeFromDesktop(*window, testsupport::kPortraitWindow);
        settle(1);
    }
}

TEST_F(ToolResizeTest, EachFullScreenToolFollowsTheWindow) {
    forEachFullScreenTool(
        [&](const ZOVEditToolRow& row) { expectFollowsTheWindow("tool " + std::to_string(row.mode)); });
}

// Each full-screen tool opened straight into a window of another size than the phone's: a strip of the
// tool whose items fit its width shows them centred at once, as after a resize while it is open.
TEST_F(ToolResizeTest, EachFullScreenToolOpenedInAResizedWindowCentresItsStripAtOnce) {
    settle();
    for (const base::Size size : {testsupport::kLargeWindow, testsupport::kLandscapeWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        ui::resizeFromDesktop(*window, size);
        settle(1);
        forEachFullScreenTool([&](const ZOVEditToolRow&) {
            auto panel = editor->currentModeViewController();
            for (auto& strip : testsupport::shownViewsOf<ui::CollectionView>(*window)) {
                bool inPanel = false;
                for (auto up = strip->superview(); up && !inPanel; up = up->superview())
                    inPanel = up == panel->view();
                const int count = strip->numberOfSections() > 0 ? strip->numberOfItemsInSection(0) : 0;
                if (!inPanel || count == 0 || strip->contentSize().width > strip->bounds().width()) continue;
                const base::Rect shown = strip->convertRectToView(strip->bounds(), nullptr);
                const base::Rect first = strip->convertRectToView(
                    strip->layoutAttributesForItemAtIndexPath({0, 0})->frame, nullptr);
                const base::Rect last = strip->convertRectToView(
                    strip->layoutAttributesForItemAtIndexPath({0, count - 1})->frame, nullptr);
                EXPECT_NEAR(first.minX() - shown.minX(), shown.maxX() - last.maxX(), 1.5)
                    << "items at " << first.minX() << ".." << last.maxX() << " of a strip at " << shown.minX()
                    << ".." << shown.maxX();
            }
        });
    }
}

TEST_F(ToolResizeTest, TheLiveEffectsGridFollowsTheWindow) {
    settle();
    editor->selectModeAsIfTapped(ModePickerModes::FilterSplash);
    ASSERT_TRUE(waitFor([&] {
        auto splash = editor->filterSplashViewController();
        return splash && splash->isViewLoaded() && splash->effectPickerVC()->currentEffectPickerPageVC();
    }));
    settle(1);
    auto splash = editor->filterSplashViewController();
    // At each size the grid's cells keep a size a finger can use and their pictures the photo's shape.
    testsupport::expectScreensFollowTheWindow(
        *window,
        [&] {
            settle(1);
            auto page = splash->effectPickerVC()->currentEffectPickerPageVC();
            ASSERT_TRUE(page);
            const base::Size cell = page->cellDimensions();
            EXPECT_GE(std::min(cell.width, cell.height), 44) << cell.width << " x " << cell.height;
            const imaging::Image input = splash->effectPickerVC()->inputImage();
            ASSERT_TRUE(input);
            const base::Rect sub = page->previewImageSubRect();
            EXPECT_NEAR(sub.width() / sub.height(), input.extent().width() / input.extent().height(), 0.05);
        },
        "live effects");
}

}  // namespace

namespace {

// The editor opened in a window the user resized before (larger, landscape, narrower than the screen):
// its photo area and bars span the window at once, as after a resize while it is shown, and what it
// shows then follows the window through the sizes.
TEST_F(ToolResizeTest, TheEditorOpenedInAResizedWindowFillsIt) {
    for (const base::Size size : {testsupport::kLargeWindow, testsupport::kLandscapeWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        ui::resizeFromDesktop(*window, size);
        settle(0.5);
        // Presented over a screen of the window, as the viewer presents it.
        auto beneath = std::make_shared<ui::ViewController>();
        window->setRootViewController(beneath);
        window->layoutIfNeeded();
        container = ZOVEditMasterViewController::initWithDelegate(
            presenter, presenter, ZOVAsset::assetWithURL((home.path() / "photo.jpg").string()));
        beneath->presentViewController(container, false);
        window->layoutIfNeeded();
        editor = container->editViewController();
        ASSERT_TRUE(
            waitFor([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
        settle(1);
        const base::Rect bounds = window->bounds();
        for (const auto& [name, part] :
             {std::pair{"photo", std::static_pointer_cast<ui::View>(editor->glkFilteredImageView())},
              std::pair{"bottom bar", editor->bottomBarView()}}) {
            const base::Rect rect = part->convertRectToView(part->bounds(), nullptr);
            EXPECT_NEAR(rect.minX(), bounds.minX(), 0.5) << name;
            EXPECT_NEAR(rect.width(), bounds.width(), 0.5) << name;
            EXPECT_LE(rect.maxY(), bounds.maxY() + 0.5) << name;
        }
        EXPECT_TRUE(testsupport::screensFillTheWindow(*window));
        EXPECT_TRUE(testsupport::controlsInsideTheWindow(*window));
        ui::resizeFromDesktop(*window, testsupport::kPortraitWindow);
        settle(0.5);
    }
}

}  // namespace
namespace {

// A bottom-bar panel opened at any window size fits the photo above its taller bar at once, as a resize
// while it is open does: the window shows the photo in the same place either way (its pixels above the
// bar compared), whichever road opened the panel.
TEST_F(ToolResizeTest, APanelOpenedAtAnySizeFitsThePhotoAboveItAsAResizeWhileOpenDoes) {
    using testsupport::kLandscapeWindow, testsupport::kLargeWindow, testsupport::kNarrowWindow,
        testsupport::kPortraitWindow;
    enum class Road { Strip, Key, FromAnotherPanel };
    const struct {
        base::Size size;
        Road road;
        const char* name;
    } cases[] = {{kLandscapeWindow, Road::Strip, "tapped in the strip"},
                 {kLandscapeWindow, Road::Key, "by its key"},
                 {kLandscapeWindow, Road::FromAnotherPanel, "from another panel"},
                 {kPortraitWindow, Road::Strip, "tapped in the strip"},
                 {kNarrowWindow, Road::Key, "by its key"},
                 {kLargeWindow, Road::FromAnotherPanel, "from another panel"}};
    settle();
    auto picture = [&] { return window->render().orientedPixels().convertToFormat(QImage::Format_RGBA8888); };
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::sizeName(c.size) + ", " + c.name);
        ui::resizeFromDesktop(*window, c.size);
        settle(1);
        editor->enterTuneMode();
        settle(1);
        if (c.road == Road::FromAnotherPanel) {
            ASSERT_TRUE(window->handleKey("O", 0));  // Softness
            settle(1);
            ASSERT_TRUE(editor->currentModeViewController());
        }
        if (c.road == Road::Key) {
            ASSERT_TRUE(window->handleKey("W", 0));
        } else {
            const auto& modes = editor->modePickerViewController()->visibleModes();
            const auto at = std::find_if(modes.begin(), modes.end(), [](const auto& info) {
                return info->mode() == ModePickerModes::WhiteBalance;
            });
            ASSERT_NE(at, modes.end());
            ASSERT_TRUE(testsupport::tapStripItem(*window,
                                                  *editor->modePickerViewController()->collectionView(),
                                                  static_cast<int>(at - modes.begin())));
        }
        settle(1);
        ASSERT_EQ(editor->currentPickerMode(), ModePickerModes::WhiteBalance);
        ASSERT_TRUE(editor->currentModeViewController());
        const auto bar = editor->bottomBarView();
        const base::Rect barRect = bar->convertRectToView(bar->bounds(), nullptr);
        const base::Rect photo =
            editor->scrollView()->convertRectToView(editor->scrollView()->bounds(), nullptr);
        EXPECT_NEAR(photo.maxY(), barRect.minY(), 0.5) << "the photo reaches under the panel";
        const QImage opened = picture();
        ui::resizeFromDesktop(*window, {c.size.width + 20, c.size.height + 20});
        settle(1);
        ui::resizeFromDesktop(*window, c.size);
        settle(1);
        const base::Rect above{0, 0, barRect.width(), barRect.minY()};
        EXPECT_EQ(testsupport::differingPixels(opened, picture(), above, window->bounds().width()), 0)
            << "the photo stands elsewhere after a resize with the panel open";
        ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
        settle(1);
        ASSERT_FALSE(editor->inTuneMode());
    }
}

}  // namespace

namespace {

// In a window too narrow to leave a bottom-bar panel its room between the bar's buttons, each panel
// spans the bar's width in a row of its own, opened there or brought there by a resize while open; in a
// phone's width it stands between the buttons again. Either way no button of the bar lies over it, its
// segment titles are drawn whole at a readable size, its controls answer where drawn, and the photo
// meets the bar.
TEST_F(ToolResizeTest, EachBottomBarPanelInANarrowWindowSpansTheBarInARowOfItsOwn) {
    using testsupport::kNarrowWindow, testsupport::kPortraitWindow;
    const struct {
        base::Size openedAt, shownAt;
        bool spans;
        const char* name;
    } cases[] = {{kNarrowWindow, kNarrowWindow, true, "opened at 300 x 500"},
                 {kPortraitWindow, kNarrowWindow, true, "resized to 300 x 500 while open"},
                 {kNarrowWindow, kPortraitWindow, false, "resized to 390 x 844 while open"}};
    settle();
    editor->enterTuneMode();
    settle(1);
    for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
        if (row.kind != ZOVEditToolKind::BottomBar) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(row.mode) + ", " + c.name);
            ui::resizeFromDesktop(*window, c.openedAt);
            settle(1);
            editor->selectModeAsIfTapped(row.mode);
            settle(1);
            ui::resizeFromDesktop(*window, c.shownAt);
            settle(1);
            const auto panelView = editor->currentModeViewControllerView();
            ASSERT_TRUE(panelView);
            const auto bar = editor->bottomBarView();
            const base::Rect barRect = bar->convertRectToView(bar->bounds(), nullptr);
            const base::Rect panel = panelView->convertRectToView(panelView->bounds(), nullptr);
            if (c.spans) {
                EXPECT_NEAR(panel.minX(), barRect.minX(), 0.5);
                EXPECT_NEAR(panel.width(), barRect.width(), 0.5);
            } else {
                EXPECT_LT(panel.width(), barRect.width() - 100);
            }
            for (const auto& part : bar->subviews()) {
                if (part == editor->bottomBarControlContainer() || part->isHidden() || part->alpha() < 0.01 ||
                    !std::dynamic_pointer_cast<ui::Control>(part))
                    continue;
                const base::Rect drawn = part->convertRectToView(part->bounds(), nullptr);
                const base::Rect overlap = drawn.intersection(panel);
                EXPECT_FALSE(overlap.width() > 0.5 && overlap.height() > 0.5)
                    << testsupport::describeControl(*part) << " lies over the panel";
            }
            EXPECT_TRUE(testsupport::segmentTitlesShownWhole(*window, 10));
            EXPECT_TRUE(testsupport::controlsInsideTheWindow(*window));
            EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
            const base::Rect photo =
                editor->scrollView()->convertRectToView(editor->scrollView()->bounds(), nullptr);
            EXPECT_NEAR(photo.maxY(), barRect.minY(), 0.5);
            editor->selectModeAsIfTapped(ModePickerModes::Exposure);
            settle(1);
            ASSERT_FALSE(editor->currentModeViewController());
        }
    }
}

}  // namespace
