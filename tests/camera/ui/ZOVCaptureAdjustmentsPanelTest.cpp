// The live adjustments panel: choosing a mode slides the sliders, a slider change reaches the live
// filters with its message and marks its button, a double tap resets to the mode's default, the panel
// slides in and out, and how it looks.
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"

#include "CameraUiTestSupport.h"
#include "tools/ui/ZOVSlider.h"

namespace {

using cameratest::CameraUiTest;

// Stands in for the panel's host and keeps what the panel reports, so tests can check message
// texts and analytics labels in order. Only the position of the latest message is kept.
class RecordingAdjustmentsHost : public ZOVCaptureAdjustmentsPanelHost {
public:
    void showHUDMessage(const std::string& text, bool atTop) override {
        messages.push_back(text);
        lastAtTop = atTop;
    }
    void cameraAnalyticsEvent(const std::string& label) override { events.push_back(label); }
    std::vector<std::string> messages, events;
    // Starts as true so that a later check for false passes only if a message really arrived with
    // atTop false.
    bool lastAtTop = true;
};

class ZOVCaptureAdjustmentsPanelTest : public CameraUiTest {
protected:
    // The base set-up runs first because the panel is installed in the root view. The adjustments
    // and host already exist by then, as their member initializers make them. The second argument
    // of installInView is where the panel's bottom edge goes, 100 points above the bottom of root.
    void SetUp() override {
        CameraUiTest::SetUp();
        panel = ZOVCaptureAdjustmentsPanel::create(adjustments, host);
        panel->installInView(root->view(), root->view()->bounds().height() - 100);
    }
    // Imitates a finger's move. The value is set before the event is sent, so handlers that read
    // the slider see the new value.
    static void drag(ZOVSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
    // Fills a fresh settings object on each call, so a test reads the adjustments as they are at
    // that moment and not an earlier copy.
    ZOVCaptureFilterSettings filterSettings() const {
        ZOVCaptureFilterSettings settings;
        adjustments->copyInto(settings);
        return settings;
    }

    std::shared_ptr<ZOVCaptureLiveAdjustments> adjustments = std::make_shared<ZOVCaptureLiveAdjustments>();
    std::shared_ptr<RecordingAdjustmentsHost> host = std::make_shared<RecordingAdjustmentsHost>();
    std::shared_ptr<ZOVCaptureAdjustmentsPanel> panel;
};

TEST_F(ZOVCaptureAdjustmentsPanelTest, ChoosingAModeShowsOnlyItsSliderWithLowerModesAboveAndHigherBelow) {
    EXPECT_EQ(panel->adjustmentMode(), std::optional<std::uint64_t>(0));
    panel->setAdjustmentsPanelVisible(true);
    // Lets the opening slide finish, so that the tap lands on a button in its final place.
    advance(0.3);
    tapCentre(*panel->adjustmentsButtons()[3]);
    advance(0.3);
    EXPECT_EQ(panel->adjustmentMode(), std::optional<std::uint64_t>(3));
    EXPECT_EQ(host->events, std::vector<std::string>{"Adjust Sharpness"});
    const double h = ZOVCaptureAdjustmentsPanel::kSliderHeight;
    // Sliders below the chosen mode sit one height up, those above it one height down. For mode 3
    // that is three at -h, one at 0 and four at h.
    const std::vector<double> expected{-h, -h, -h, 0, h, h, h, h};
    EXPECT_EQ(panel->sliderOffsets(), expected);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(panel->adjustmentSliders()[i]->alpha(), i == 3 ? 1 : 0) << i;
        EXPECT_EQ(panel->adjustmentsButtons()[i]->isSelected(), i == 3) << i;
    }
    // The selected button again: no event.
    tapCentre(*panel->adjustmentsButtons()[3]);
    EXPECT_EQ(host->events.size(), 1u);
    // Out of range: ignored.
    panel->setAdjustmentMode(8);
    // The eight modes run from 0 to 7, so 8 is the first invalid value and leaves mode 3 in place.
    EXPECT_EQ(panel->adjustmentMode(), std::optional<std::uint64_t>(3));
}

TEST_F(ZOVCaptureAdjustmentsPanelTest, ASliderChangeReachesTheFiltersWithItsMessageAndIndicator) {
    drag(*panel->adjustmentSliderForMode(ZOVCaptureAdjustmentContrast), 1.0f);
    // The filter's range differs from the slider's: full travel of 1.0 arrives as 0.75, while the
    // message shows the slider value times 100.
    EXPECT_NEAR(filterSettings().developInputs["inputContrast"].toDouble(), 0.75, 1e-9);
    EXPECT_EQ(host->messages.back(), "Contrast +100");
    EXPECT_FALSE(host->lastAtTop);
    // The filter value and message are checked right after the drag, but the marks only after
    // queued run-loop work and animation time have passed.
    base::RunLoop::drain();
    advance(0.3);
    EXPECT_TRUE(panel->adjustmentsButtons()[ZOVCaptureAdjustmentContrast]->indicatorOn());
    EXPECT_FALSE(panel->adjustmentsButtons()[ZOVCaptureAdjustmentBrightness]->indicatorOn());
    // The button that opens the panel carries a mark too, so a changed adjustment can be noticed
    // while the panel is closed.
    EXPECT_TRUE(panel->showAdjustmentsButton()->indicatorOn());

    // A double tap returns it to its default and clears the marks.
    panel->adjustmentSliderValueReset(*panel->adjustmentSliderForMode(ZOVCaptureAdjustmentContrast));
    // Time is advanced on both sides of the drain: first for the slider's return, then for the
    // marks, which follow the queued work.
    advance(0.3);
    base::RunLoop::drain();
    advance(0.3);
    EXPECT_NEAR(filterSettings().developInputs["inputContrast"].toDouble(), 0, 1e-9);
    EXPECT_EQ(host->messages.back(), "Contrast 0");
    EXPECT_FALSE(panel->adjustmentsButtons()[ZOVCaptureAdjustmentContrast]->indicatorOn());
    EXPECT_FALSE(panel->showAdjustmentsButton()->indicatorOn());

    // In Selfie the skin tune resets to 0.4, which is its default there: no mark.
    adjustments->setSelfieFunctionActive(true);
    panel->setSkinTuneDefault(0.4f);
    auto skin = panel->adjustmentSliderForMode(ZOVCaptureAdjustmentSkinTune);
    // Moves the slider away from 0.4 first, so the reset has a change to undo.
    drag(*skin, 0.9f);
    panel->adjustmentSliderValueReset(*skin);
    advance(0.3);
    base::RunLoop::drain();
    EXPECT_FLOAT_EQ(skin->value(), 0.4f);
    // The skin tune is scaled on its way to the filters: 0.4 * 0.8 = 0.32.
    EXPECT_NEAR(filterSettings().skinTuneIntensity, 0.32, 1e-6);
    // The mark depends on the distance from the default, not from zero, so 0.4 leaves it off here.
    EXPECT_FALSE(panel->adjustmentsButtons()[ZOVCaptureAdjustmentSkinTune]->indicatorOn());
}

TEST_F(ZOVCaptureAdjustmentsPanelTest, ThePanelSlidesInAndOutAndTheButtonFollows) {
    EXPECT_TRUE(panel->adjustmentsPanelView()->isHidden());
    EXPECT_EQ(panel->adjustmentsPanelView()->frame().height(), 76);
    EXPECT_EQ(panel->adjustmentsPanelView()->frame().maxY(), root->view()->bounds().height() - 100);
    panel->setAdjustmentsPanelVisible(true);
    // The panel is unhidden as the slide begins, since a hidden view could not be seen moving in.
    EXPECT_FALSE(panel->adjustmentsPanelView()->isHidden());
    panel->setAdjustmentsPanelVisible(true);  // again: no second animation
    EXPECT_TRUE(panel->showAdjustmentsButton()->isSelected());
    advance(0.3);
    EXPECT_TRUE(panel->adjustmentsPanelVisualEffectView()->transform().isIdentity());
    panel->showAdjustmentsAction();
    // The button changes at once, whereas the panel is checked as hidden only after the closing
    // slide has had its time.
    EXPECT_FALSE(panel->showAdjustmentsButton()->isSelected());
    advance(0.3);
    EXPECT_TRUE(panel->adjustmentsPanelView()->isHidden());
    // The slide's offset is cleared once the panel is hidden, so none of it remains in the view's
    // geometry.
    EXPECT_TRUE(panel->adjustmentsPanelVisualEffectView()->transform().isIdentity());
}

TEST_F(ZOVCaptureAdjustmentsPanelTest, TheOpenPanelShowsTheModeIconsAndTheChosenSlider) {
    panel->setAdjustmentsPanelVisible(true);
    panel->setAdjustmentMode(ZOVCaptureAdjustmentVignette);
    // A value away from the default, so that the button's mark has a reason to be on.
    drag(*panel->adjustmentSliderForMode(ZOVCaptureAdjustmentVignette), -0.5f);
    advance(0.3);
    base::RunLoop::drain();
    advance(0.3);
    window->layoutIfNeeded();
    ui::Image image = window->render(2);
    cameratest::writeSnapshot(image, "adjustments-panel");
    // Every mode button shows its icon.
    for (const auto& button : panel->adjustmentsButtons()) {
        const base::Rect area = button->convertRectToView(button->bounds(), nullptr);
        const ui::Color drawn = cameratest::brightestPixelIn(image, area, 2);
        // The three channels add up to 3 for white, so 1.5 asks for at least a mid-grey icon.
        EXPECT_GT(drawn.r + drawn.g + drawn.b, 1.5) << button->tag();
    }
    // The chosen slider's thumb is drawn inside the strip.
    auto slider = panel->adjustmentSliderForMode(ZOVCaptureAdjustmentVignette);
    // The thumb's frame is in the slider's coordinates. Both it and the strip are converted to the
    // window's, so they can be compared with each other and with the image.
    const base::Rect thumbArea = slider->convertRectToView(slider->thumb()->frame(), nullptr);
    const base::Rect strip =
        panel->adjustmentsPanelView()->convertRectToView(panel->adjustmentsPanelView()->bounds(), nullptr);
    EXPECT_TRUE(strip.contains(thumbArea));
    const ui::Color drawn = cameratest::brightestPixelIn(image, thumbArea, 2);
    // A stricter limit than for the icons: 2.7 of 3 is an average of 0.9 per channel, close to
    // white.
    EXPECT_GT(drawn.r + drawn.g + drawn.b, 2.7);
    // The vignette button's indicator bar in the selection colour.
    EXPECT_TRUE(panel->adjustmentsButtons()[ZOVCaptureAdjustmentVignette]->indicatorOn());
}

}  // namespace
