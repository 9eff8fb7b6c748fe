// The camera function strip: its layout at several widths, selection by tap with observers and the tick,
// and a rendered strip whose selected button shows the theme's image tint.
#include "camera/ui/ZOVCameraFunctionView.h"

#include "CameraUiTestSupport.h"
#include "app/ui/ZOVUISkin.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureSettingsModel.h"

namespace {

using cameratest::CameraUiTest;

// Places a strip in the root view that CameraUiTest supplies, then checks its button frames,
// selection state and drawn pixels. Each test gets its strip from makeStrip, so it starts from one
// that is already in the view tree and laid out.
class ZOVCameraFunctionViewTest : public CameraUiTest {
protected:
    std::shared_ptr<ZOVCameraFunctionView> makeStrip(double width) {
        auto strip = ZOVCameraFunctionView::create(base::Rect(0, 100, width, 32));
        root->view()->addSubview(strip);
        // Forces the layout now, because the tests read button frames and tap button centres
        // straight away.
        strip->layoutIfNeeded();
        return strip;
    }
};

TEST_F(ZOVCameraFunctionViewTest, ButtonsSpreadWithTheGapLimitedToFourToThirtyTwoPoints) {
    struct Case {
        double width, gap, margin;
    };
    // With margins of 60, a width of 375 leaves 375 - 120 - 6 * 32 = 63 for five gaps, or 12.6
    // each. The same sum gives 91.2 at 768, cut to 32, and a negative gap at 240, raised to 4. The
    // margins absorb the difference: (768 - 192 - 160) / 2 = 208 and (240 - 192 - 20) / 2 = 14.
    for (const Case& c : {Case{375, 12.6, 60}, Case{768, 32, 208}, Case{240, 4, 14}}) {
        SCOPED_TRACE(c.width);
        auto strip = makeStrip(c.width);
        ASSERT_EQ(strip->buttons().size(), 6u);
        for (std::size_t t = 0; t < 6; ++t) {
            const base::Rect frame = strip->buttons()[t]->frame();
            EXPECT_NEAR(frame.minX(), c.margin + double(t) * (32 + c.gap), 1e-9) << t;
            EXPECT_EQ(frame.size, (base::Size{32, 32}));
        }
        EXPECT_NEAR(strip->contentSize().width, c.width, 1e-9);
        // The strip leaves root before the next width adds its own, or the strips would pile up at
        // the same place.
        strip->removeFromSuperview();
    }
}

TEST_F(ZOVCameraFunctionViewTest, StartsWithNoFunctionAndNoButtonSelected) {
    auto strip = makeStrip(375);
    EXPECT_EQ(strip->currentFunction(), ZOVCameraSettings::kNoCameraFunction);
    for (const auto& button : strip->buttons()) EXPECT_FALSE(button->isSelected());
    // With six buttons, 6 is one past the last index. It yields an empty optional, as the
    // no-function value does.
    EXPECT_FALSE(strip->imageForFunctionTag(6).has_value());
    EXPECT_FALSE(strip->imageForFunctionTag(ZOVCameraSettings::kNoCameraFunction).has_value());
    EXPECT_TRUE(strip->imageForFunctionTag(ZOVCameraFunctionVideo).has_value());
}

TEST_F(ZOVCameraFunctionViewTest, TappingAButtonSelectsItsFunctionTellsObserversAndTicks) {
    cameratest::PlayedSounds played;
    auto strip = makeStrip(375);
    strip->setSoundEnabled(true);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heard;
    // Registering does not itself call the observer: the first pair heard comes from the first
    // tap.
    strip->addCurrentFunctionObserver([&](std::uint32_t from, std::uint32_t to) {
        heard.push_back({from, to});
    });

    for (std::uint32_t function :
         {ZOVCameraFunctionSelfTimer, ZOVCameraFunctionVideo, ZOVCameraFunctionStandard}) {
        SCOPED_TRACE(function);
        tapCentre(*strip->buttons()[function]);
        EXPECT_EQ(strip->currentFunction(), function);
        // Looking at all the buttons also proves that the previously selected one was cleared.
        for (const auto& button : strip->buttons())
            EXPECT_EQ(button->isSelected(), std::uint32_t(button->tag()) == function) << button->tag();
    }
    // The selected button again: a tick and an observed assignment, the selection unchanged.
    tapCentre(*strip->buttons()[ZOVCameraFunctionStandard]);
    EXPECT_EQ(strip->currentFunction(), std::uint32_t(ZOVCameraFunctionStandard));

    // Each pair starts where the one before it ended. The last has equal halves because observers
    // hear of an assignment even when the value stays the same.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {ZOVCameraSettings::kNoCameraFunction, ZOVCameraFunctionSelfTimer},
        {ZOVCameraFunctionSelfTimer, ZOVCameraFunctionVideo},
        {ZOVCameraFunctionVideo, ZOVCameraFunctionStandard},
        {ZOVCameraFunctionStandard, ZOVCameraFunctionStandard}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(played.names({"Tick"}), std::vector<std::string>(4, "Tick"));

    // Sounds off: the selection still changes, silently.
    strip->setSoundEnabled(false);
    tapCentre(*strip->buttons()[ZOVCameraFunctionSelfie]);
    EXPECT_EQ(strip->currentFunction(), std::uint32_t(ZOVCameraFunctionSelfie));
    // Still the four sounds from the earlier taps, so the fifth tap added none.
    EXPECT_EQ(played.sounds().size(), 4u);
}

TEST_F(ZOVCameraFunctionViewTest, TheSelectedButtonIsDrawnInTheImageTintAndTheOthersInWhite) {
    auto strip = makeStrip(375);
    strip->setCurrentFunction(ZOVCameraFunctionVideo);
    window->layoutIfNeeded();
    const double scale = 2;
    ui::Image image = window->render(scale);
    cameratest::writeSnapshot(image, "function-strip-video");

    const ui::Color tint = ZOVUISkin::sharedSkin().imageTintColor();
    for (const auto& button : strip->buttons()) {
        SCOPED_TRACE(button->tag());
        // The image is a picture of the whole window, so the button's bounds are converted from
        // its own coordinates to the window's.
        const base::Rect area = button->convertRectToView(button->bounds(), nullptr);
        // The brightest pixel stands for the icon's ink. The scale must match the one used for
        // rendering, or the area in points would map to the wrong pixels.
        const ui::Color drawn = cameratest::brightestPixelIn(image, area, scale);
        const ui::Color expected = button->tag() == ZOVCameraFunctionVideo ? tint : ui::Color::white();
        EXPECT_TRUE(cameratest::colorNear(drawn, {expected.r, expected.g, expected.b, 1}, 6.0 / 255))
            << drawn.r << " " << drawn.g << " " << drawn.b;
    }
}

}  // namespace
