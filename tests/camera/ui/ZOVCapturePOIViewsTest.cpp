// The point-of-interest markers: made hidden over the preview with their images and captions, placed
// where the controller's geometry says.
#include "camera/ui/ZOVCapturePOIViews.h"

#include "CameraUiTestSupport.h"

namespace {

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
    EXPECT_DOUBLE_EQ(views.focusCaption()->frame().maxY(), 0);

    ZOVCapturePOIMarkers geometry;
    views.applyMarkerSizes(geometry);
    EXPECT_EQ(geometry.exposureSize, views.poiExposureView()->bounds().size);
    geometry.exposure = {100, 200};
    geometry.focus = {250, 450};
    views.placeMarkers(geometry);
    views.poiExposureView()->setAlpha(1);
    views.poiFocusView()->setAlpha(1);
    window->layoutIfNeeded();
    ui::Image image = window->render(2);
    cameratest::writeSnapshot(image, "poi-markers");
    for (const auto& marker : {views.poiExposureView(), views.poiFocusView()}) {
        const ui::Color drawn = cameratest::brightestPixelIn(image, marker->frame(), 2);
        EXPECT_GT(drawn.r + drawn.g + drawn.b, 1.5);
    }
    // Nowhere else.
    EXPECT_LT(cameratest::brightestPixelIn(image, base::Rect(200, 100, 100, 100), 2).r, 0.05);
    views.setFocusingGlow(true);
    EXPECT_EQ(views.poiFocusView()->layer().shadowOpacity(), 1);
    EXPECT_EQ(views.poiExposureView()->layer().shadowOpacity(), 0);
}

}  // namespace
