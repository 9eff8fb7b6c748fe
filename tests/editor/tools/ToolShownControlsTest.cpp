// Every control the editor shows answers a tap where it is drawn: in its root mode, in tune mode, with
// each bottom-bar panel of tune mode open, and with each full-screen tool of the tool table open.
#include <gtest/gtest.h>

#include "ToolHostingTestSupport.h"
#include "app/ui/AppUiTestSupport.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "support/ShownControls.h"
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

class ToolResizeTest : public ToolShownControlsTest {
protected:
    void expectFollowsTheWindow(const std::string& where) {
        // Turned to landscape and back, the controls: the tools' strips do not yet keep their items and
        // dials in reach through the other sizes.
        testsupport::expectScreensFollowTheWindow(
            *window, [this] { settle(1); }, where,
            {testsupport::kLandscapeWindow, testsupport::kPortraitWindow},
            testsupport::ResizeChecks::ControlsOnly);
    }
};

// The editor's tune mode, each bottom-bar panel and each full-screen tool follow the window turned to
// landscape and back while they are open: every shown control inside the window, answering where drawn.
TEST_F(ToolResizeTest, TuneModeEachPanelAndEachFullScreenToolFollowAResizedWindow) {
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

TEST_F(ToolResizeTest, EachFullScreenToolFollowsAResizedWindow) {
    forEachFullScreenTool(
        [&](const ZOVEditToolRow& row) { expectFollowsTheWindow("tool " + std::to_string(row.mode)); });
}

}  // namespace
