// The tools that serve the overlays, opened over a stand-in editor: the geometry tool's turns, mirror,
// straighten, ratio and reset; the focus tool's modes, overlays and keys; the vignette tool's opening amount,
// reset and show-original; the gradient tool's remembered type, invert and cancel.
#include "PanelTestSupport.h"

#include <numbers>

#include "platform/base/UserDefaults.h"
#include "tools/ui/overlays/FIOverlayViewFilterParameters.h"
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"
#include "tools/ui/overlays/FIOverlayViewGradients.h"
#include "tools/ui/overlays/FocusViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"
#include "tools/ui/overlays/VignetteViewController.h"
#include "tools/ui/overlays/ZOVGradientViewController.h"

using overlaytest::PanelTest;

namespace {

using std::numbers::pi;

// Opens each panel over the fake editor, calls its actions or sends touches, and compares the
// panel's own state with the numbers in the filter document. Calls of settle() divide the steps,
// so a test can look at an animation or a timer both before and after its end. State that outlives
// a panel is set up first: the vignette amount in the document, and the gradient type in the user
// defaults, which other tests in the process share.
class ToolPanelsTest : public PanelTest {};

// Geometry ----------------------------------------------------------------------------------------------

TEST_F(ToolPanelsTest, GeometryFourTurnsComeBackExactlyAndTurnTheCropAndRatio) {
    auto panel = std::make_shared<GeometryViewController>();
    panel->setOriginalImageSize({4000, 3000});
    // Set before the panel opens, in fractions of the picture, to check that the overlay starts
    // from an existing crop and not from the whole image.
    panel->values().setCropRectangle({0.1, 0.2, 0.5, 0.3});
    open(panel);
    ASSERT_TRUE(panel->overlayView());
    overlaytest::expectRect(panel->overlayView()->cropRect(), {0.1, 0.2, 0.5, 0.3});
    // The size stays 200 x 100, while the origin is 10 more on both axes than the image view's
    // (20, 40).
    EXPECT_EQ(panel->imageDisplayRectForOverlayView(*panel->overlayView()), (base::Rect{30, 50, 200, 100}));

    panel->rotateAction();
    // A clockwise quarter turn: the new x is 1 - 0.2 - 0.3 = 0.5, the new y is the old x of 0.1,
    // and width and height change places.
    overlaytest::expectRect(panel->values().cropRectangle(), {0.5, 0.1, 0.3, 0.5});
    // Three more turns complete the circle, and the angle must come back as 0 and not as a full
    // turn.
    for (int i = 0; i < 3; ++i) panel->rotateAction();
    settle(0.5);
    EXPECT_EQ(panel->values().rotationAngle90(), 0.0f);
    EXPECT_EQ(number("Geometry.Rotate"), 0.0);

    // The count wraps at four, so it is 0 here and not 4.
    EXPECT_EQ(panel->values().quarterTurns().count(), 0);
    overlaytest::expectRect(panel->values().cropRectangle(), {0.1, 0.2, 0.5, 0.3}, 1e-9);

    // Calls the delegate method directly with a throwaway controller, so no popover has to be
    // opened to choose a ratio.
    panel->cropRatioViewControllerDidSelectCropRatio(*std::make_shared<CropRatioViewController>(), {3, 2});
    EXPECT_EQ(panel->ratioButton()->titleForState(ui::ControlState::Normal), "3:2");
    panel->rotateAction();
    // The ratio belongs to the picture and turns with it, so 3:2 becomes 2:3 in the values, on the
    // button and in the overlay alike.
    EXPECT_EQ(panel->values().constrainedCropRatio(), (base::Size{2, 3}));
    EXPECT_EQ(panel->ratioButton()->titleForState(ui::ControlState::Normal), "2:3");
    EXPECT_EQ(panel->overlayView()->cropRatio(), (base::Size{2, 3}));
    // The overlay re-fitted the crop to 2:3 of the turned picture (3000 x 4000) and reported it back.
    const base::Rect crop = panel->values().cropRectangle();
    EXPECT_NEAR(crop.size.width * 3000 / (crop.size.height * 4000), 2.0 / 3, 1e-4);
}

TEST_F(ToolPanelsTest, GeometryStraightenStaysInRangeAndMirrorAndResetWork) {
    auto panel = std::make_shared<GeometryViewController>();
    panel->setOriginalImageSize({4000, 3000});
    open(panel);
    // Nothing differs from the defaults yet, so there is nothing to reset and no ratio to name on
    // the button.
    EXPECT_FALSE(panel->resetButton()->isEnabled());
    EXPECT_EQ(panel->ratioButton()->titleForState(ui::ControlState::Normal), "");
    // Far more steps than the range holds, so it is the end of the range that stops them.
    for (int i = 0; i < 200; ++i) panel->straightenRightAction();
    settle(0.5);
    // This check has no tolerance on purpose of exactness: 15 degrees rounded to just above the
    // limit would fail here, although the next check would let it pass.
    EXPECT_LE(number("Geometry.Straighten"), GeometryToolValues::kStraightenLimit);
    EXPECT_NEAR(number("Geometry.Straighten"), 15 * std::numbers::pi / 180, 1e-6);  // the slider's 15 degrees
    // Half a second after the last step the straightening guides are still up; the further 1.2
    // seconds carry the clock past the delay.
    EXPECT_EQ(panel->overlayView()->guideType(), 2);
    settle(1.2);
    EXPECT_EQ(panel->overlayView()->guideType(), 1);  // the crop guides come back a second later

    panel->rotateAction();
    panel->mirrorAction();
    // Mirroring reverses the sense of a turn, so one quarter turn becomes minus one, which is 3
    // when counted from 0 to 3. The straighten angle changes its sign for the same reason, from
    // +15 to -15 degrees.
    EXPECT_EQ(panel->values().quarterTurns().count(), 3);
    EXPECT_TRUE(panel->values().mirror());
    EXPECT_NEAR(panel->values().straightenAngle(), -GeometryToolValues::kStraightenLimit, 1e-6);
    EXPECT_EQ(number("Geometry.Mirror"), 1);
    EXPECT_TRUE(panel->resetButton()->isEnabled());

    window->makeFirstResponder(nullptr);
    panel->resetAction();
    settle(0.5);
    // Reset has to clear the values, the button state, the document and the overlay's crop
    // together; a part left behind would show in one of these checks.
    EXPECT_FALSE(panel->values().resetEnabled());
    EXPECT_FALSE(panel->resetButton()->isEnabled());
    EXPECT_EQ(number("Geometry.Rotate"), 0);
    EXPECT_EQ(number("Geometry.Straighten"), 0);
    EXPECT_EQ(panel->overlayView()->cropRect(), GeometryToolValues::kWholeImage);
}

TEST_F(ToolPanelsTest, GeometryTwoQuickTurnsSwapTheImageViewBackOnceAtTheEnd) {
    auto panel = std::make_shared<GeometryViewController>();
    panel->setOriginalImageSize({4000, 3000});
    open(panel);
    panel->rotateAction();
    // The test keeps its own reference, so it can still examine the snapshot after the panel has
    // let go of it.
    auto snapshot = panel->animationSnapshotView();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(imageView->isHidden());
    settle(0.1);
    panel->rotateAction();
    EXPECT_EQ(panel->animationSnapshotView(), snapshot);  // one snapshot for both turns
    // The clock now stands 0.25 seconds after the first turn but only 0.15 after the second, so
    // the second animation is still running.
    settle(0.15);
    EXPECT_TRUE(imageView->isHidden());  // the first animation's end does not swap back
    EXPECT_TRUE(panel->overlayView()->isHidden());
    settle(0.5);
    EXPECT_FALSE(imageView->isHidden());
    EXPECT_FALSE(panel->animationSnapshotView());
    EXPECT_FALSE(snapshot->superview());
    // A half turn has a cosine of -1 in both diagonal entries of the matrix, where a single
    // quarter turn would leave 0.
    EXPECT_NEAR(snapshot->transform().a, -1, 1e-9);  // turned by two quarter turns
    EXPECT_NEAR(snapshot->transform().d, -1, 1e-9);
    EXPECT_FALSE(panel->overlayView()->isHidden());
    EXPECT_EQ(panel->values().quarterTurns().count(), 2);
}

TEST_F(ToolPanelsTest, GeometryRatioPopoverOpensOnceAndGoesWithASizeChange) {
    auto panel = std::make_shared<GeometryViewController>();
    panel->setOriginalImageSize({4000, 3000});
    open(panel);
    window->addSubview(panel->view());
    panel->cropRatioAction();
    auto popover = panel->popoverController();
    ASSERT_TRUE(popover);
    // A second press while the popover is open must keep the same controller and not stack another
    // one on top.
    panel->cropRatioAction();
    EXPECT_EQ(panel->popoverController(), popover);
    panel->viewWillTransitionToSize({480, 320});
    EXPECT_FALSE(panel->popoverController());

    std::vector<std::string> titles;
    for (const auto& command : panel->keyCommands()) titles.push_back(command.discoverabilityTitle);
    // Compares the whole list, so an added, missing or reordered command fails too.
    EXPECT_EQ(titles, (std::vector<std::string>{"Cancel", "Apply", "Straighten Left", "Straighten Right",
                                                "Rotate", "Mirror", "Reset"}));
}

TEST_F(ToolPanelsTest, GeometryLabelsTheStraightenAngle) {
    // The angle is rounded to one decimal and always carries a sign. The sign follows the rounded
    // number: -5.26 gives -5.3, but -0.01 rounds to zero and reads +0.0, never -0.0.
    struct Case {
        double degrees;
        const char* label;
    } cases[] = {{0, "+0.0\u00BA"},
                 {-5.26, "-5.3\u00BA"},
                 {3.14159, "+3.1\u00BA"},
                 {-0.01, "+0.0\u00BA"},
                 {15, "+15.0\u00BA"}};
    for (const Case& c : cases)
        EXPECT_EQ(GeometryViewController::straightenLabel(c.degrees), c.label) << c.degrees;
}

// Focus -----------------------------------------------------------------------------------------------------

TEST_F(ToolPanelsTest, FocusOpensCircularAndSwitchesOverlaysWithTheMode) {
    auto panel = std::make_shared<FocusViewController>();
    // The panel is not handed the manager here, yet must write to the same document, which it can
    // reach through the image view.
    open(panel, false);
    EXPECT_EQ(panel->modeButton()->selectedSegmentIndex(), 1);
    EXPECT_EQ(number("Focus.Mode"), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<FIOverlayViewDepthOfField>(panel->overlayView()));

    // Hidden before the switch, because the new mode needs an overlay of another class and the
    // state has to pass from the old object to the new one.
    panel->overlayView()->setOverlayIsHidden(true);
    panel->selectMode(2);  // the key "3"
    settle(1);
    EXPECT_EQ(number("Focus.Mode"), 2);
    EXPECT_EQ(number("Focus.Amount"), 1);
    auto elliptical = std::dynamic_pointer_cast<FIOverlayViewEllipticalFocus>(panel->overlayView());
    ASSERT_TRUE(elliptical);
    EXPECT_TRUE(elliptical->overlayIsHidden());  // the user's hidden state carries over
    panel->selectMode(2);
    // Compares pointers: choosing the current mode again must not rebuild the overlay.
    EXPECT_EQ(panel->overlayView(), elliptical);  // the same class stays

    // Starts at the bottom of the range, where another step down must leave 0 and not go negative.
    setNumber("Focus.RadiusX", 0);
    panel->radiusHorizontalLessAction();
    EXPECT_EQ(number("Focus.RadiusX"), 0);

    panel->selectMode(0);
    settle(1);
    EXPECT_EQ(number("Focus.Mode"), 0);
    EXPECT_FALSE(panel->overlayView());
    EXPECT_FALSE(panel->featheringSlider()->isEnabled());
    // Without an overlay the commands that adjust it are gone as well, which leaves six.
    EXPECT_EQ(panel->keyCommands().size(), 2u + 4u);  // Cancel, Apply and the four mode digits
}

TEST_F(ToolPanelsTest, FocusOverlayGesturesRunTheModalChange) {
    auto panel = std::make_shared<FocusViewController>();
    open(panel, false);
    // The centre of the display rectangle: 20 + 200 / 2 and 40 + 100 / 2.
    const int finger = window->touchDown({120, 90});
    window->touchMove(finger, {150, 90});
    window->touchMove(finger, {160, 90});
    EXPECT_TRUE(imageView->inModalParameterChange());
    // A cancelled touch must end the modal change just as a lift would, or the image view would
    // stay in it. The focus keeps the place it was dragged to: 40 points of 200 add 0.2 to 0.5.
    window->touchCancel(finger);
    settle(0.5);
    EXPECT_FALSE(imageView->inModalParameterChange());
    EXPECT_NEAR(document().parameterConfigurationNamed("Focus.Position")->value().vectorValue()->at(0), 0.7,
                1e-6);
}

// Vignette --------------------------------------------------------------------------------------------------

TEST_F(ToolPanelsTest, VignetteOpensWithAFullVignetteOrTheExistingOne) {
    // An amount of 0 would show no effect, so the panel opens with 1 instead; a stored -0.4 is
    // left alone.
    struct Case {
        double stored, expected;
    } cases[] = {{0, 1.0}, {-0.4, -0.4}};
    for (const Case& c : cases) {
        // The document is shared by both rounds, and the double tap of the first leaves 0 in it,
        // so the amount is written again before each panel.
        setNumber("Vignette.Amount", c.stored);
        auto panel = std::make_shared<VignetteViewController>();
        open(panel, false);
        EXPECT_NEAR(panel->amountSlider()->value(), c.expected, 1e-6);
        EXPECT_NEAR(number("Vignette.Amount"), c.expected, 1e-6);
        EXPECT_TRUE(std::dynamic_pointer_cast<FIOverlayViewVignette>(panel->overlayView()));
        panel->amountSliderDoubleTapped();
        // The double tap goes to 0, the neutral amount, and not back to the 1 that the panel
        // opened with.
        EXPECT_EQ(number("Vignette.Amount"), 0);
        // Takes this panel's overlay down at once, so that it does not linger in the window when
        // the next round opens its own.
        panel->deactivateOverlayViewAnimated(false);
    }
}

TEST_F(ToolPanelsTest, VignetteShowsTheOriginalForAtLeastThreeTenths) {
    setNumber("Vignette.Amount", 0.6);
    auto panel = std::make_shared<VignetteViewController>();
    open(panel, false);
    // Held as a pointer, because showing the original swaps the whole configuration object.
    // Getting the same object back at the end proves that the edit was put aside and not rebuilt.
    auto kept = manager->sharedConfig();
    panel->showOriginalTouchDownAction();
    EXPECT_TRUE(panel->showOriginalActive());
    EXPECT_NE(manager->sharedConfig(), kept);
    // Released at once, so the minimum time alone keeps the original up: it is still there after
    // 0.2 seconds and gone after 0.4.
    panel->showOriginalTouchUpAction();
    settle(0.2);
    EXPECT_TRUE(panel->showOriginalActive());
    settle(0.2);
    EXPECT_FALSE(panel->showOriginalActive());
    EXPECT_EQ(manager->sharedConfig(), kept);
}

// Gradient --------------------------------------------------------------------------------------------------

TEST_F(ToolPanelsTest, GradientOpensOnTheRememberedTypeAndUnknownTypesSelectNone) {
    // Nothing stored opens type 3, and a known type such as 4 is used as it is. The values 9 and
    // -2 are outside the known types and become 0, which means no overlay and a hidden invert
    // button.
    struct Case {
        std::optional<int> stored;
        int type;
        bool overlay;
    } cases[] = {{std::nullopt, 3, true}, {4, 4, true}, {9, 0, false}, {-2, 0, false}};
    for (const Case& c : cases) {
        auto& defaults = base::UserDefaults::standard();
        if (c.stored)
            defaults.setValue(gradienttypes::kDefaultsKey, base::Value(*c.stored));
        else
            defaults.removeValue(gradienttypes::kDefaultsKey);
        // Clears the type that the previous round wrote into the shared document, so the result
        // depends on the user defaults alone.
        document().resetToDefaults();
        auto panel = std::make_shared<ZOVGradientViewController>();
        open(panel);
        EXPECT_EQ(number("Mask.Gradient.Type"), c.type);
        EXPECT_EQ(bool(panel->overlayView()), c.overlay);
        EXPECT_EQ(panel->gradientInvertButton()->isHidden(), c.type == 0);
        panel->viewDidDisappear(false);
    }
}

TEST_F(ToolPanelsTest, GradientTypeInvertStrengthAndCancel) {
    // Removes what an earlier test may have stored, so the panel opens on type 3, the circular
    // gradient.
    base::UserDefaults::standard().removeValue(gradienttypes::kDefaultsKey);
    auto panel = std::make_shared<ZOVGradientViewController>();
    open(panel);
    EXPECT_TRUE(std::dynamic_pointer_cast<FIOverlayViewCircularGradient>(panel->overlayView()));
    EXPECT_TRUE(manager->maskingCachingEnabled());

    panel->gradientTypeSegmentedControl()->setSelectedSegmentIndex(2);
    panel->gradientTypeChanged();
    EXPECT_TRUE(std::dynamic_pointer_cast<FIOverlayViewLinearGradientMirrored>(panel->overlayView()));
    // The choice is remembered as soon as it is made, before the panel closes. The fallback of -1
    // is no type, so a missing entry cannot pass for a stored one.
    EXPECT_EQ(base::UserDefaults::standard().integerForKey(gradienttypes::kDefaultsKey, -1), 2);

    panel->invertButtonClicked();
    EXPECT_EQ(number("Mask.Gradient.Invert"), 1);
    EXPECT_EQ(number("Mask.Gradient.Type"), 2);
    // Starts at the centre of the picture and moves 50 of its 200 points to the right: 0.5 + 0.25
    // = 0.75.
    window->drag({120, 90}, {170, 90});
    settle(0.5);
    EXPECT_NEAR(
        document().parameterConfigurationNamed("Mask.Gradient.Position")->value().vectorValue()->at(0), 0.75,
        1e-6);

    panel->strengthSlider()->setValue(0.3f);
    panel->sliderChanged();
    // The slider takes a float, and 0.3f is not exactly the double 0.3, so the comparison needs a
    // tolerance.
    EXPECT_NEAR(number("Mask.Gradient.Amount"), 0.3, 1e-6);
    panel->sliderDoubleTapped();
    EXPECT_NEAR(number("Mask.Gradient.Amount"), 1, 1e-6);

    panel->cancelButtonAction();
    // Cancel returns the whole gradient group to its defaults, including the type, inversion and
    // position changed above, and asks the editor once to close without applying.
    EXPECT_TRUE(document().parameterConfigurationNamed("Mask.Gradient")->isDefault());
    EXPECT_EQ(editor->dismissals, (std::vector<bool>{false}));
}

}  // namespace
