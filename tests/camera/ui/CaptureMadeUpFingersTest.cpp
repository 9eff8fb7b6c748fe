// The wheel, Ctrl with the wheel and a touchpad pinch over the camera's strips (the function strip, the
// live adjustments' mode buttons): the fingers the window makes up for them pick no function and no
// adjustment, and take no photo.
#include "CaptureScreenFixture.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "support/DoubleClicks.h"
#include "support/SyntheticFingers.h"
#include "support/WindowGestures.h"

namespace {

// The fixture adds no state of its own. The test notes the function, the adjustment mode and the
// photo count, then runs each kind of made-up fingers over each strip button on show. Function,
// mode and panel are compared after each gesture, the photo count once at the end.
class CaptureMadeUpFingersTest : public cameratest::CaptureScreenFixture {};

}  // namespace

TEST_F(CaptureMadeUpFingersTest, PickNoFunctionAndNoAdjustmentOnTheStrips) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    const std::size_t photosBefore = library->fetchAssets().count();
    const std::uint32_t function = screen->currentCameraFunction();
    auto panel = screen->adjustmentsPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(
        testsupport::tapWhereDrawn(*window, std::shared_ptr<ui::Button>(screen->showAdjustmentsButton())));
    settle(0.6);
    ASSERT_TRUE(panel->adjustmentsPanelVisible());
    // Read only once the panel is open, so that the tap that opens it is not part of the
    // comparison.
    const auto mode = panel->adjustmentMode();

    // The numbers in the names run on across both strips: after five function buttons, the first
    // adjustment is "adjustment 5".
    std::vector<std::pair<std::string, std::shared_ptr<ui::View>>> buttons;
    for (const auto& button : screen->functionView()->buttons())
        buttons.emplace_back("function " + std::to_string(buttons.size()), button);
    for (const auto& button : panel->adjustmentsButtons())
        buttons.emplace_back("adjustment " + std::to_string(buttons.size()), button);
    for (const auto& fingers : testsupport::kSyntheticFingers)
        for (const auto& [name, button] : buttons) {
            SCOPED_TRACE(std::string(fingers.name) + " over " + name);
            if (!button->window() || button->isHidden()) continue;
            testsupport::makeSyntheticFingers(*window, testsupport::middleOf(button), fingers.kind,
                                              [&](double s) { settle(s); });
            // Stops at the first change, as later gestures would start from another state and fail
            // under the wrong button's name.
            ASSERT_EQ(screen->currentCameraFunction(), function);
            ASSERT_EQ(panel->adjustmentMode(), mode);
            ASSERT_TRUE(panel->adjustmentsPanelVisible());
        }
    // Gives a capture started by the last gestures time to reach the library before the count.
    settle(1);
    EXPECT_EQ(library->fetchAssets().count(), photosBefore) << "a photo was taken";
}
