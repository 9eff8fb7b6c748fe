// The navigation bar's title is shown whole in a narrow and in a short wide window wherever it can fit
// between the bar's items: in the editor's root mode, in tune mode and in each full-screen tool.
#include <gtest/gtest.h>

#include "ToolHostingTestSupport.h"
#include "app/ui/AppUiTestSupport.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "platform/ui/DesktopInput.h"
#include "support/WindowResize.h"
#include "tools/ui/ZOVEditModalViewController.h"

namespace {

class BarTitleTest : public toolhostingtest::ToolHostingTest {
protected:
    void SetUp() override {
        theme = std::make_unique<apptest::ScopedLaunchTheme>();  // the bars' fonts as the launch themes them
        ToolHostingTest::SetUp();
    }
    void TearDown() override {
        ToolHostingTest::TearDown();
        theme.reset();
    }
    // The titles at each narrow or short size, and back at the phone's.
    void expectTitlesWhole(const std::string& where) {
        for (base::Size size :
             {testsupport::kNarrowWindow, testsupport::kLandscapeWindow, testsupport::kPortraitWindow}) {
            SCOPED_TRACE(where + ", " + testsupport::sizeName(size));
            ui::resizeFromDesktop(*window, size);
            settle(1);
            EXPECT_TRUE(testsupport::titlesShownWhole(*window));
        }
    }
    std::unique_ptr<apptest::ScopedLaunchTheme> theme;
};

TEST_F(BarTitleTest, TitlesAreShownWholeInANarrowAndAShortWindow) {
    settle();
    expectTitlesWhole("root mode");
    editor->enterTuneMode();
    settle(1);
    expectTitlesWhole("tune mode");
    editor->tuneModeCancelAction();
    settle(1);
    forEachFullScreenTool(
        [&](const ZOVEditToolRow& row) { expectTitlesWhole("tool " + std::to_string(row.mode)); });
}

}  // namespace
