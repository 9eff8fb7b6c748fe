// The crop overlay and its guides driven by one-finger touches: corner and move drags within the image and
// the 40-point minimum, the ratio kept while dragging and on a new ratio, taps that toggle the preview, the
// golden figure's button, and touches with two fingers.
#include "OverlayTestSupport.h"

#include <cmath>

#include "tools/ui/overlays/FIOverlayViewGeometry.h"

using overlaytest::drawnBounds;
using overlaytest::OverlayTest;

void expectCropRect(const base::Rect& actual, const base::Rect& expected) {
    overlaytest::expectRect(actual, expected, 1e-6);
}

namespace {

class CropOverlayTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        provider->originalSize = base::Size{1000, 500};
        overlay = install<FIOverlayViewGeometry>();
        overlay->setHandleRadius(10);
    }
    base::Rect reportedCrop() const {
        const ParameterValue value =
            provider->document.parameterConfigurationNamed("Geometry.CropRectangle")->value();
        const ParameterVector& v = *value.vectorValue();
        return {v.at(0), v.at(1), v.at(2), v.at(3)};
    }
    std::shared_ptr<FIOverlayViewGeometry> overlay;
};

TEST_F(CropOverlayTest, DragsStayInsideTheImageAndLeaveFortyPoints) {
    // The display rectangle is (20, 40, 200, 100).
    struct Case {
        const char* name;
        base::Rect start;
        base::Point from, to;
        base::Rect expected;
    } cases[] = {
        {"corner past the opposite corner", {0, 0, 1, 1}, {220, 140}, {0, 0}, {0, 0, 0.2, 0.4}},
        {"corner past the image", {0.25, 0.25, 0.5, 0.5}, {70, 65}, {0, 0}, {0, 0, 0.75, 0.75}},
        {"move into a corner", {0.25, 0.25, 0.5, 0.5}, {120, 90}, {-300, -300}, {0, 0, 0.5, 0.5}},
        {"a crop that fills the image does not move", {0, 0, 1, 1}, {120, 90}, {160, 110}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        overlay->setCropRect(c.start);
        window->drag(c.from, c.to);
        settle(0.5);
        expectCropRect(overlay->cropRect(), c.expected);
        expectCropRect(reportedCrop(), c.expected);
        EXPECT_EQ(overlay->activeHandle(), cropgeometry::kNoHandle) << c.name;
        EXPECT_FALSE(overlay->cropPreview()) << c.name;
    }
}

TEST_F(CropOverlayTest, ARatioIsKeptOnChoosingItAndWhileDragging) {
    overlay->setCropRect({0, 0, 1, 1});
    overlay->setCropRatio({4, 3});
    base::Rect crop = reportedCrop();
    EXPECT_NEAR(crop.size.width * 1000 / (crop.size.height * 500), 4.0 / 3, 1e-5);
    EXPECT_NEAR(crop.size.height, 1, 1e-9);  // the whole area does not fit: limited to the height
    EXPECT_NEAR(crop.origin.x + crop.size.width / 2, 0.5, 1e-9);

    // Dragging the top-left corner keeps the bottom-right one where it was.
    const base::Rect before = overlay->cropRectInView();
    window->drag({before.minX() + 2, before.minY() + 2}, {before.minX() + 40, before.minY() + 30});
    settle(0.5);
    crop = reportedCrop();
    EXPECT_NEAR(crop.size.width * 1000 / (crop.size.height * 500), 4.0 / 3, 1e-5);
    const base::Rect after = overlay->cropRectInView();
    EXPECT_NEAR(after.maxX(), before.maxX(), 1e-6);
    EXPECT_NEAR(after.maxY(), before.maxY(), 1e-6);
    EXPECT_LT(after.width(), before.width());

    // Free again: the image's own proportions around the last centre, at the last area.
    overlay->setCropRatio({0, 0});
    crop = reportedCrop();
    EXPECT_NEAR(crop.size.width, crop.size.height, 1e-9);
}

TEST_F(CropOverlayTest, TheGoldenRatioShowsItsButtonAndATouchTurnsTheFigure) {
    overlay->setCropRect({0, 0, 1, 1});
    overlay->setCropRatio({16, 10});
    const base::Rect crop = reportedCrop();
    EXPECT_NEAR(crop.size.width * 1000 / (crop.size.height * 500), cropgeometry::kGoldenRatio, 1e-5);
    EXPECT_TRUE(overlay->cropGuideView()->usingGoldenRatio());
    window->layoutIfNeeded();
    overlay->cropGuideView()->layoutSubviews();
    EXPECT_FALSE(overlay->cropGuideView()->rotateGoldenGridButton()->isHidden());

    const base::Rect view = overlay->cropRectInView();
    const auto points = overlay->getCropHandlePoints();
    EXPECT_EQ(points[4], (base::Point{view.maxX(), view.midY()}));
    window->tap({view.maxX() - 3, view.midY()});
    settle(0.5);
    EXPECT_EQ(overlay->cropGuideView()->goldenRatioOrientation(), 3);
    expectCropRect(reportedCrop(), crop);  // turning the figure does not move the crop
    overlay->mirrorGuideOrientation();
    EXPECT_EQ(overlay->cropGuideView()->goldenRatioOrientation(), 0);
}

// The golden figure's button shows the figure (its black icon) the way the crop frame stands: wide
// in a wide frame, tall in a tall one, in every orientation the button turns it to.
TEST_F(CropOverlayTest, TheGoldenButtonsIconStandsLikeTheCropFrame) {
    for (base::Size ratio : {base::Size{16, 10}, base::Size{10, 16}}) {
        SCOPED_TRACE(ratio.width);
        overlay->setCropRect({0, 0, 1, 1});
        overlay->setCropRatio(ratio);
        window->layoutIfNeeded();
        auto button = overlay->cropGuideView()->rotateGoldenGridButton();
        ASSERT_FALSE(button->isHidden());
        for (int turn = 0; turn < 4; ++turn) {
            SCOPED_TRACE(overlay->cropGuideView()->goldenRatioOrientation());
            const base::Rect frame = overlay->cropRectInView();
            const base::Rect area = button->convertRectToView(button->bounds(), nullptr);
            // Inside the button's white disc, only the icon is dark.
            const base::Rect icon = drawnBounds(
                window->render(), area, [](int r, int g, int b) { return r < 80 && g < 80 && b < 80; }, 13);
            ASSERT_FALSE(icon.isEmpty());
            if (frame.width() > frame.height())
                EXPECT_GT(icon.width(), 1.2 * icon.height());
            else
                EXPECT_GT(icon.height(), 1.2 * icon.width());
            window->tap({frame.maxX() - 3, frame.midY()});  // turns the figure a step
            settle(0.5);
        }
    }
}

TEST_F(CropOverlayTest, TapsToggleThePreviewButNotOnACorner) {
    overlay->setCropRect({0.25, 0.25, 0.5, 0.5});
    window->tap({120, 90});  // inside
    settle(0.5);
    EXPECT_TRUE(overlay->cropPreview());
    EXPECT_DOUBLE_EQ(overlay->cropGuideView()->presentationAlpha(), 0);
    window->tap({300, 400});  // outside
    settle(0.5);
    EXPECT_FALSE(overlay->cropPreview());
    window->tap({70, 65});  // the top-left corner
    settle(0.5);
    EXPECT_FALSE(overlay->cropPreview());
    EXPECT_EQ(provider->writeCount, 0);
}

TEST_F(CropOverlayTest, TwoFingersChangeNothing) {
    overlay->setCropRect({0.25, 0.25, 0.5, 0.5});
    twoFingers({100, 80}, {140, 100}, {60, 60}, {200, 130});
    settle(0.5);
    EXPECT_EQ(provider->writeCount, 0);
    expectCropRect(overlay->cropRect(), {0.25, 0.25, 0.5, 0.5});
}

TEST_F(CropOverlayTest, AnImageNotLaidOutYetIsNeitherDrawnNorCropped) {
    provider->displayRect = {0, 0, 0, 0};
    overlay->imageBoundsDidChange();
    window->drag({120, 90}, {60, 60});
    settle(0.5);
    EXPECT_EQ(provider->writeCount, 0);
    EXPECT_TRUE(overlay->cropGuideView()->isHidden());
    const QImage picture = window->render(1).qimage();
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            ASSERT_LT(qGray(picture.pixel(x, y)), 40) << x << "," << y;
}

TEST_F(CropOverlayTest, TheGuideViewLightsTheHandleInUse) {
    const auto& guide = overlay->cropGuideView();
    struct Case {
        std::int64_t handle;
        bool lit[4];
        bool buttonHighlighted;
    } cases[] = {{-1, {false, false, false, false}, false},
                 {2, {false, false, true, false}, false},
                 {5, {true, true, true, true}, false},
                 {4, {false, false, false, false}, true}};
    for (const Case& c : cases) {
        guide->setActiveHandle(c.handle);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(guide->handleIsLit(i), c.lit[i]) << c.handle << " " << i;
        EXPECT_EQ(guide->rotateGoldenGridButton()->isHighlighted(), c.buttonHighlighted) << c.handle;
    }
    // A portrait crop shows the landscape figure mirrored across the diagonal.
    guide->setUsingGoldenRatio(true);
    guide->setGuideType(1);
    guide->setFrame({0, 0, 60, 97});
    guide->layoutSubviews();
    const base::Rect sections = guide->goldenSectionPath().bounds();
    EXPECT_NEAR(sections.minY(), 0.618033989 * 97, 1e-6);
    EXPECT_NEAR(sections.maxY(), 97, 1e-6);
    EXPECT_NEAR(sections.minX(), 0, 1e-6);
    EXPECT_NEAR(sections.maxX(), 60, 1e-6);
}

}  // namespace
