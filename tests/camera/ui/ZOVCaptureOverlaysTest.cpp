// The preview overlays as drawn: the grid at thirds, the level's marks and horizon with their colours,
// the stabilization brackets per motion level, and the big-button view that keeps touches to itself.
#include "camera/ui/ZOVCaptureBigButtonView.h"
#include "camera/ui/ZOVCapturePreviewLayer.h"

#include "CameraUiTestSupport.h"
#include "platform/ui/GestureRecognizers.h"

namespace {

using cameratest::brightestPixelIn;
using cameratest::CameraUiTest;
using cameratest::colorNear;

constexpr double kOverlayScale = 2;

class ZOVCaptureOverlaysTest : public CameraUiTest {
protected:
    ui::Image render() {
        window->layoutIfNeeded();
        return window->render(kOverlayScale);
    }
    // The brightest pixel of a small square around a point of the root view.
    ui::Color around(const ui::Image& image, base::Point p, double half = 2) {
        return brightestPixelIn(image, base::Rect(p.x - half, p.y - half, 2 * half, 2 * half), kOverlayScale);
    }
    bool isBlack(const ui::Color& c) { return c.r + c.g + c.b < 0.05; }
};

TEST_F(ZOVCaptureOverlaysTest, TheGridDrawsLinesAtTheThirdsOfItsFrame) {
    const base::Rect frame(0, 60, 300, 450);
    auto grid = std::make_shared<ZOVCaptureGridLayer>(frame);
    root->view()->addSubview(grid);
    ui::Image image = render();
    cameratest::writeSnapshot(image, "overlay-grid");
    EXPECT_TRUE(colorNear(around(image, {100, 120}), ui::Color::white(), 8.0 / 255));
    EXPECT_TRUE(colorNear(around(image, {200, 400}), ui::Color::white(), 8.0 / 255));
    EXPECT_TRUE(colorNear(around(image, {50, 60 + 150}), ui::Color::white(), 8.0 / 255));
    EXPECT_TRUE(colorNear(around(image, {250, 60 + 300}), ui::Color::white(), 8.0 / 255));
    // Between the lines: nothing.
    EXPECT_TRUE(isBlack(around(image, {150, 130}, 10)));
    // A new frame does not redraw it: the lines stay where they were made.
    grid->setFrame(base::Rect(0, 60, 150, 450));
    EXPECT_FALSE(isBlack(around(render(), {100, 120})));
    EXPECT_TRUE(grid->layer().shouldRasterize());
}

TEST_F(ZOVCaptureOverlaysTest, TheLevelTurnsGreenWhenLevelAndTurnsItsHorizonWithTheRoll) {
    const base::Rect frame(0, 0, 375, 500);
    auto level = std::make_shared<ZOVCaptureLevelIndicator>(frame);
    root->view()->addSubview(level);
    // Reference marks at the sides, a roll square of side 275 between them.
    EXPECT_EQ(level->rollLayer()->frame(), base::Rect(50, 112.5, 275, 275));

    level->setDeviceGravity({0.02, -1, 0}, 1);
    ui::Image level0 = render();
    cameratest::writeSnapshot(level0, "overlay-level");
    const ui::Color green{0, 1, 0, 1};
    EXPECT_TRUE(colorNear(around(level0, {25, 250}), green, 10.0 / 255));          // left mark
    EXPECT_TRUE(colorNear(around(level0, {100, 250}), green, 10.0 / 255));         // horizon
    EXPECT_TRUE(colorNear(around(level0, {187.5, 250 - 20}), green, 10.0 / 255));  // top of the ring

    // Tilted: white, and the horizon leaves mid-height far from the centre.
    level->setDeviceGravity({0.3, -0.95, 0}, 1);
    ui::Image tilted = render();
    EXPECT_TRUE(colorNear(around(tilted, {25, 250}), ui::Color::white(), 10.0 / 255));
    EXPECT_TRUE(isBlack(around(tilted, {80, 250}, 2)));
    const double r = std::asin(0.3);
    // The horizon turned by -r about the square's centre.
    const base::Point onHorizon{187.5 - 100 * std::cos(r), 250 + 100 * std::sin(r)};
    EXPECT_TRUE(colorNear(around(tilted, onHorizon, 3), ui::Color::white(), 10.0 / 255));
}

TEST_F(ZOVCaptureOverlaysTest, StabilizationBracketsGrowWithTheMotionLevel) {
    const base::Rect frame(0, 0, 375, 500);
    auto indicator = std::make_shared<ZOVCaptureStabilizationLayer>(frame);
    root->view()->addSubview(indicator);
    const base::Point c = frame.center();
    struct Case {
        double amount;
        unsigned level;
        ui::Color color;
    };
    for (const Case& test : {Case{0.09, 0, {}}, Case{0.1, 1, ui::Color::lightGray()},
                             Case{0.5, 3, ui::Color::orange()}, Case{1.0, 4, ui::Color::red()}}) {
        SCOPED_TRACE(test.amount);
        indicator->setDeviceMotionLevel(test.amount);
        EXPECT_EQ(indicator->motionLevel(), test.level);
        ui::Image image = render();
        if (test.level == 4) cameratest::writeSnapshot(image, "overlay-stabilization");
        for (unsigned i = 0; i < 4; ++i) {
            const double radius = 50 + 20 * double(i);
            const ui::Color right = around(image, {c.x + radius, c.y}, 1.5);
            const ui::Color left = around(image, {c.x - radius, c.y}, 1.5);
            if (i < test.level) {
                EXPECT_TRUE(colorNear(right, test.color, 10.0 / 255)) << i;
                EXPECT_TRUE(colorNear(left, test.color, 10.0 / 255)) << i;
            } else {
                EXPECT_TRUE(isBlack(right)) << i;
            }
        }
        // Nothing above or below the centre: the brackets are only 45 degrees wide.
        EXPECT_TRUE(isBlack(around(image, {c.x, c.y - 50}, 3)));
    }
}

TEST_F(ZOVCaptureOverlaysTest, TheBigButtonKeepsTouchesFromTheScreenButItsRecogniserFires) {
    struct Screen : ui::View {
        using ui::View::View;
        int touches = 0;
        void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++touches; }
    };
    auto screen = std::make_shared<Screen>(root->view()->bounds());
    root->view()->addSubview(screen);
    auto big = ZOVCaptureBigButtonView::create(screen->bounds());
    int shutter = 0;
    big->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer& recognizer) {
            if (recognizer.state() == ui::GestureRecognizerState::Ended) ++shutter;
        }));
    screen->addSubview(big);
    tapCentre(*big);
    EXPECT_EQ(screen->touches, 0);
    EXPECT_EQ(shutter, 1);
    // The hint sits centred at a tenth of the height, 10 points larger than its text on every side.
    const auto& hint = big->hintLabel();
    EXPECT_NEAR(hint->center().x, big->bounds().midX(), 1e-9);
    EXPECT_NEAR(hint->center().y, big->bounds().height() * 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(hint->alpha(), 0.75);
    ui::Image image = render();
    cameratest::writeSnapshot(image, "overlay-big-button");
    // The hint's white text over its black box.
    const base::Rect box = hint->convertRectToView(hint->bounds(), nullptr);
    EXPECT_GT(brightestPixelIn(image, box, kOverlayScale).r, 0.5);
}

}  // namespace
