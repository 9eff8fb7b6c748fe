// The tool panel base: Cancel and Apply report to the editor, the Cancel/Apply keys of full-screen
// panels follow their items, the secondary button stands left of Apply, and messages need a delegate.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "tools/ui/BrilvaneViewController.h"

namespace {

using paneltest::PanelTest;
using PanelBaseTest = PanelTest;

TEST_F(PanelBaseTest, CancelAndApplyAskTheEditorToDismissWithoutAndWithChanges) {
    auto panel = show(std::make_shared<ZOVEditModalViewController>());
    // The editor double only records the request and leaves the panel in place, so both buttons
    // can be pressed in one test. Cancel comes first and gives false, then Apply gives true.
    panel->cancelBarButtonItem()->trigger();
    panel->applyButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(editor->dismissals, (std::vector<bool>{false, true}));
    EXPECT_EQ(panel->customNavigationItem()->leftBarButtonItem(), panel->cancelBarButtonItem());
    EXPECT_EQ(panel->customNavigationItem()->rightBarButtonItem(), panel->applyBarButtonItem());
    EXPECT_TRUE(panel->isFirstResponder());
}

TEST_F(PanelBaseTest, FullScreenKeysFollowTheEnabledItemsAndBottomBarPanelsHaveNone) {
    // The panel is not shown here: a delegate is enough for the key's action to reach the editor.
    auto panel = std::make_shared<ZOVEditModalViewController>();
    panel->setDelegate(editor);
    auto keys = panel->keyCommands();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].matches("[", ui::KeyModifier::Command));
    EXPECT_TRUE(keys[1].matches("\r", ui::KeyModifier::None));
    keys[1].action();
    EXPECT_EQ(editor->dismissals, std::vector<bool>{true});
    // The list is built from the items' current state, so disabling Apply takes its key away and
    // leaves Cancel's as the only one.
    panel->applyBarButtonItem()->setEnabled(false);
    keys = panel->keyCommands();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(keys[0].matches("[", ui::KeyModifier::Command));
    EXPECT_TRUE(std::make_shared<BrilvaneViewController>()->keyCommands().empty());
}

TEST_F(PanelBaseTest, SecondaryButtonJoinsTheRightItemsLeftOfApply) {
    auto panel = std::make_shared<ZOVEditModalViewController>();
    int brushes = 0;
    // An empty image will do, since only the button's place and its action are checked.
    panel->addSecondaryBarButtonItemWithImage(ui::Image(), [&] { ++brushes; }, panel->customNavigationItem());
    const auto& right = panel->customNavigationItem()->rightBarButtonItems();
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0], panel->applyBarButtonItem());  // laid out from the right edge: Apply stays rightmost
    EXPECT_EQ(right[1], panel->secondaryBarButtonItem());
    panel->secondaryButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(brushes, 1);
}

TEST_F(PanelBaseTest, MessagesGoToTheEditorOnlyWhenThereIsOne) {
    auto panel = std::make_shared<ZOVEditModalViewController>();
    // Without a delegate the call must simply return.
    panel->showHUDMessage("Custom");
    EXPECT_TRUE(editor->messages.empty());
    panel->setDelegate(editor);
    panel->showHUDMessage("Custom");
    // Exactly one entry also shows that the earlier message was dropped and not kept until a
    // delegate arrived.
    EXPECT_EQ(editor->messages, std::vector<std::string>{"Custom"});
}

}  // namespace
