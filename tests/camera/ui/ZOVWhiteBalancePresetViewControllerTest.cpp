// The white-balance preset chooser: which button is marked for each preset, what each button tells the
// delegate, and that only a tap beside the panel closes it.
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"

#include "CameraUiTestSupport.h"
#include "camera/core/ZOVCameraWhiteBalancePreset.h"

namespace {

using cameratest::CameraUiTest;

// Writes all three delegate calls into one list, so a test can check their order relative to each
// other and not just how often each came.
class PresetChoiceRecorder : public ZOVCameraWhiteBalancePresetDelegate {
public:
    void cameraWhiteBalancePresetViewControllerDidChoosePresetType(ZOVWhiteBalancePresetViewController&,
                                                                   std::int64_t type) override {
        events.push_back("type " + std::to_string(type));
    }
    void cameraWhiteBalancePresetViewControllerDidChooseStoreCustomPreset(
        ZOVWhiteBalancePresetViewController&) override {
        events.push_back("store");
    }
    void cameraWhiteBalancePresetViewControllerCompleted(ZOVWhiteBalancePresetViewController&) override {
        events.push_back("completed");
    }
    std::vector<std::string> events;
};

class ZOVWhiteBalancePresetViewControllerTest : public CameraUiTest {
protected:
    void SetUp() override {
        CameraUiTest::SetUp();
        recorder = std::make_shared<PresetChoiceRecorder>();
        chooser = std::make_shared<ZOVWhiteBalancePresetViewController>();
        // Checked before the chooser's view is first asked for, so reading the buttons early gives
        // an empty list. The tests find them only after this setup.
        EXPECT_TRUE(chooser->allPresetButtons().empty());
        chooser->setDelegate(recorder);
        root->addChildViewController(chooser);
        // The chooser covers the whole root view, which is what lets a tap near the window's
        // corner land on its background beside the panel.
        chooser->view()->setFrame(root->view()->bounds());
        root->view()->addSubview(chooser->view());
        chooser->didMoveToParentViewController(root.get());
        chooser->viewWillAppear(false);
        // The taps aim at positions on screen, so the layout must be settled before a test begins.
        window->layoutIfNeeded();
    }
    std::shared_ptr<PresetChoiceRecorder> recorder;
    std::shared_ptr<ZOVWhiteBalancePresetViewController> chooser;
};

TEST_F(ZOVWhiteBalancePresetViewControllerTest, TheSelectedPresetsButtonAloneIsMarked) {
    const auto buttons = chooser->allPresetButtons();
    // Aborts on a wrong count, because the loop below uses the same index for the seven tags.
    ASSERT_EQ(buttons.size(), 7u);
    // Tag and position differ by one for the first six buttons, and the last position holds -1.
    const std::vector<int> tags = {1, 2, 3, 4, 5, 6, -1};
    for (std::size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i]->tag(), tags[i]);
    // Manual (0) marks nothing; each other type marks its own button.
    for (std::int64_t type : {1, 2, 3, 4, 5, 6, -1, 0}) {
        SCOPED_TRACE(type);
        // The types run one after another on the same chooser, so each step must also clear the
        // previous mark. Type 0 comes right after -1 and matches no tag, which leaves all the
        // buttons unmarked.
        chooser->setSelectedPresetType(type);
        for (const auto& button : buttons) {
            // A mark is a pair of colours, black on white instead of white on clear. Both are
            // checked, since changing only one could make the title unreadable.
            const bool marked = button->tag() == type;
            EXPECT_EQ(button->backgroundColor(), marked ? ui::Color::white() : ui::Color::clear());
            EXPECT_EQ(button->tintColor(), marked ? ui::Color::black() : ui::Color::white());
        }
    }
}

TEST_F(ZOVWhiteBalancePresetViewControllerTest,
       ButtonsReportTheirPresetTheStoreButtonStoresAndTheBackgroundCloses) {
    // Tapping in list order yields types 1 to 6 and then -1. No "completed" appears between them,
    // so choosing a preset leaves the panel open.
    for (const auto& button : chooser->allPresetButtons()) tapCentre(*button);
    tapCentre(*chooser->wbStoreCustomButton());
    // The panel's own background is not the chooser's: no close.
    tapIn(*chooser->backgroundEffectView(), {3, 3});
    // This point is in window coordinates and lies outside the panel, unlike the tap before it,
    // which was relative to the panel's own corner.
    window->tap({5, 5});
    advance(0.5);
    const std::vector<std::string> expected = {"type 1", "type 2",  "type 3", "type 4",   "type 5",
                                               "type 6", "type -1", "store",  "completed"};
    // Comparing the whole list also rules out extra events: the tap on the panel adds nothing, and
    // "completed" comes once, at the end.
    EXPECT_EQ(recorder->events, expected);
}

TEST_F(ZOVWhiteBalancePresetViewControllerTest, ThePanelIsRoundedAndShowsThePresetTitles) {
    EXPECT_EQ(chooser->backgroundEffectView()->layer().cornerRadius(), 10);
    // The corner radius alone rounds only the layer's own background; clipping is what cuts the
    // content inside to the same shape.
    EXPECT_TRUE(chooser->backgroundEffectView()->clipsToBounds());
    const auto buttons = chooser->allPresetButtons();
    // Position 1 holds the button with tag 2. The leading space belongs to the title and has to
    // match.
    EXPECT_EQ(buttons[1]->titleForState(ui::ControlState::Normal), " Daylight");
    EXPECT_EQ(chooser->wbStoreCustomButton()->titleForState(ui::ControlState::Normal), " Store Custom");
    for (const auto& button : buttons) EXPECT_EQ(button->layer().cornerRadius(), 4);
}

}  // namespace
