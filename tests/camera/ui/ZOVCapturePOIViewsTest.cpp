// The point-of-interest markers: made hidden over the preview with their images and captions, placed
// where the controller's geometry says.
#include "camera/ui/ZOVCapturePOIViews.h"

#include "CameraUiTestSupport.h"

namespace {

// The fixture adds nothing of its own; each test builds a preview in the root view and hangs the
// markers on that.
class ZOVCapturePOIViewsTest : public cameratest::CameraUiTest {};

TEST_F(ZOVCapturePOIViewsTest, ThePOIMarkersStartHiddenAndDrawTheirImagesWhereTheyArePlaced) {
    auto preview = std::make_shared<ui::View>(root->view()->bounds());
    root->view()->addSubview(preview);
    ZOVCapturePOIViews views(preview);
    const std::shared_ptr<ui::ImageView> markers[] = {views.poiCenterView(), views.poiUnifiedView(),
                                                      views.poiUnifiedPlusView(), views.poiFocusView(),
                                                      views.poiExposureView()};
    for (const auto& marker : markers) {
        EXPECT_EQ(marker->superview(), preview);
        EXPECT_EQ(marker->alpha(), 0);
        EXPECT_FALSE(marker->isUserInteractionEnabled());
        EXPECT_GT(marker->bounds().width(), 0);
    }
    EXPECT_EQ(views.exposureCaption()->text(), "Exposure");
    // The caption's bottom edge lies on y 0 of its superview, so its text sits above that view's
    // top edge.
    EXPECT_DOUBLE_EQ(views.focusCaption()->frame().maxY(), 0);

    ZOVCapturePOIMarkers geometry;
    // Sizes flow from the views into the struct here, and positions flow back to the views in
    // placeMarkers once the test has filled them in.
    views.applyMarkerSizes(geometry);
    EXPECT_EQ(geometry.exposureSize, views.poiExposureView()->bounds().size);
    geometry.exposure = {100, 200};
    geometry.focus = {250, 450};
    views.placeMarkers(geometry);
    // The markers were made with alpha 0, so these two are raised to 1 to have something to find
    // in the rendered image.
    views.poiExposureView()->setAlpha(1);
    views.poiFocusView()->setAlpha(1);
    window->layoutIfNeeded();
    ui::Image image = window->render(2);
    cameratest::writeSnapshot(image, "poi-markers");
    for (const auto& marker : {views.poiExposureView(), views.poiFocusView()}) {
        const ui::Color drawn = cameratest::brightestPixelIn(image, marker->frame(), 2);
        // The three channels sum to 3 for white, so more than 1.5 asks for a clearly lit pixel
        // without fixing the marker's colour.
        EXPECT_GT(drawn.r + drawn.g + drawn.b, 1.5);
    }
    // Nowhere else.
    EXPECT_LT(cameratest::brightestPixelIn(image, base::Rect(200, 100, 100, 100), 2).r, 0.05);
}

// The glow of focusing grows and fades over its fraction of a second, from where it stands; a
// change of mind midway turns back from there.
TEST_F(ZOVCapturePOIViewsTest, TheFocusingGlowFadesInAndOutOverItsDuration) {
    auto preview = std::make_shared<ui::View>(root->view()->bounds());
    root->view()->addSubview(preview);
    ZOVCapturePOIViews views(preview);
    auto glow = [&] { return views.poiCenterView()->layer().shadowOpacity(); };
    // Moves the fake clock in steps of 0.01 s and drains the run loop after each, so that work due
    // on the way runs in order. The 1e-9 keeps rounding in t from adding a step: step(0.02)
    // advances exactly twice.
    auto step = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.01) {
            advance(0.01);
            base::RunLoop::drain();
        }
    };
    views.setFocusingGlow(true);
    EXPECT_EQ(glow(), 0) << "the glow came at once";
    step(ZOVCapturePOIViews::kGlowDuration / 2);
    EXPECT_GT(glow(), 0.2);
    EXPECT_LT(glow(), 0.8);
    // Together with the first half this makes one and a half durations, well past the end of the
    // fade.
    step(ZOVCapturePOIViews::kGlowDuration);
    EXPECT_EQ(glow(), 1);
    for (const auto& marker : {views.poiUnifiedView(), views.poiUnifiedPlusView(), views.poiFocusView()})
        EXPECT_EQ(marker->layer().shadowOpacity(), 1);
    // The exposure marker takes no part in the focusing glow.
    EXPECT_EQ(views.poiExposureView()->layer().shadowOpacity(), 0);

    views.setFocusingGlow(false);
    step(ZOVCapturePOIViews::kGlowDuration / 2);
    const double midway = glow();
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 0.8);
    views.setFocusingGlow(true);
    step(0.02);
    // Midway is above 0.2, so a fade restarted from 0 would have to climb back almost to that
    // value within 0.02 s to pass.
    EXPECT_GE(glow(), midway - 0.05) << "the glow jumped back to nothing";
    step(ZOVCapturePOIViews::kGlowDuration);
    EXPECT_EQ(glow(), 1);
}

}  // namespace
