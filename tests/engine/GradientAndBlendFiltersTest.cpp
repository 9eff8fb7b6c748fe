// Gradient and blend filters: masks placed in the uncropped image, the blend's placement, resizing,
// quarter turns, flips, alpha from luminance and the fade.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVBlendFilter.h"
#include "engine/core/ZOVGradientFilter.h"

using enginetest::pixelAt;
using enginetest::solid;
using imaging::Image;

namespace {

float maskAt(const ZOVGradientFilter& filter, double x, double y) {
    return pixelAt(filter.outputGradientImage(), x, y)[0];
}

}  // namespace

TEST(GradientFilter, AmountZeroOrMissingImagesReturnTheFirstImage) {
    ZOVGradientFilter filter;
    const Image first = solid(30, 20, {1, 0, 0, 1}), second = solid(30, 20, {0, 1, 0, 1});
    filter.setInputImage1(first);
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeCircular);
    EXPECT_TRUE(filter.outputImage().isSameImage(first));  // no second image
    filter.setInputImage2(second);
    filter.setInputAmount(0);
    EXPECT_TRUE(filter.outputImage().isSameImage(first));
    // Unset or unknown types have no mask.
    filter.setInputAmount(1);
    filter.setValue("inputGradientType", imaging::Parameter());
    EXPECT_FALSE(filter.outputGradientImage());
    filter.setInputGradientType(7);
    EXPECT_FALSE(filter.outputGradientImage());
}

TEST(GradientFilter, CircleRadiiAndInversion) {
    // 300 x 200: U = sqrt(60000) / 2 = 122.47; r 0.3, f 0.3 give radii 36.7 and 73.5 about (150, 100).
    ZOVGradientFilter filter;
    filter.setInputImage1(solid(300, 200, {0, 0, 0, 1}));
    filter.setInputImage2(solid(300, 200, {1, 1, 1, 1}));
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeCircular);
    EXPECT_NEAR(maskAt(filter, 150 + 34, 100), 1, 0.01);
    EXPECT_NEAR(maskAt(filter, 150, 100 + 55), 0.5, 0.05);
    EXPECT_NEAR(maskAt(filter, 150 + 76, 100), 0, 0.01);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 150, 100)[0], 1, 0.01);  // the second image inside
    EXPECT_NEAR(pixelAt(filter.outputImage(), 5, 5)[0], 0, 0.01);
    filter.setInputInvertGradient(true);
    EXPECT_NEAR(maskAt(filter, 150, 100), 0, 0.01);
    EXPECT_NEAR(maskAt(filter, 5, 5), 1, 0.01);
    // Radius and feathering 0: both radii 0.1, off everywhere but the centre's tenth of a pixel.
    filter.setInputInvertGradient(false);
    filter.setInputRadius(0);
    filter.setInputFeathering(0);
    EXPECT_NEAR(maskAt(filter, 152, 100), 0, 0.01);
}

TEST(GradientFilter, LinearBandEllipseAndConstant) {
    ZOVGradientFilter filter;
    filter.setInputImage1(solid(100, 100, {0, 0, 0, 1}));
    // Linear, angle 0, radius 0.1: U = 50, d = 5: off above y = 55, on (a = 0.8) below y = 45.
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeLinear);
    filter.setInputAmount(0.8);
    filter.setInputRadius(0.1);
    EXPECT_NEAR(maskAt(filter, 50, 60), 0, 0.01);
    EXPECT_NEAR(maskAt(filter, 50, 40), 0.8, 0.01);
    EXPECT_NEAR(maskAt(filter, 50, 50), 0.4, 0.05);
    // Mirrored band: on within R0 = 5 of the line y = 50, off beyond R1 = 20, the same both sides.
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeLinearMirrored);
    filter.setInputFeathering(0.3);
    EXPECT_NEAR(maskAt(filter, 10, 52), 0.8, 0.01);
    EXPECT_NEAR(maskAt(filter, 90, 47), 0.8, 0.01);
    EXPECT_NEAR(maskAt(filter, 10, 75), 0, 0.01);
    EXPECT_NEAR(maskAt(filter, 10, 25), 0, 0.01);
    // Ellipse rx 0.2, ry 0.4, no feathering: 10 wide and 20 tall; a quarter turn swaps them.
    filter.setInputAmount(1);
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeElliptical);
    filter.setInputRadiusX(0.2);
    filter.setInputRadiusY(0.4);
    filter.setInputFeathering(0);
    EXPECT_NEAR(maskAt(filter, 50, 50 + 17), 1, 0.01);
    EXPECT_NEAR(maskAt(filter, 50 + 15, 50), 0, 0.01);
    filter.setInputAngle(M_PI / 2);
    EXPECT_NEAR(maskAt(filter, 50 + 17, 50), 1, 0.01);
    EXPECT_NEAR(maskAt(filter, 50, 50 + 15), 0, 0.01);
    // Constant: the amount everywhere, inversion or not.
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeConstant);
    filter.setInputAmount(0.25);
    filter.setInputInvertGradient(true);
    EXPECT_NEAR(maskAt(filter, 3, 97), 0.25, 0.01);
    EXPECT_EQ(filter.outputGradientImage().extent(), base::Rect(0, 0, 100, 100));
}

TEST(GradientFilter, MasksFollowTheCropOfTheUncroppedImage) {
    // A 2000 x 1000 image of which the first image shows (500, 0, 1000, 1000) at half scale.
    ZOVGradientFilter filter;
    filter.setInputImage1(solid(500, 500, {0, 0, 0, 1}));
    filter.setUncroppedImageSize({2000, 1000});
    filter.setCropRect(base::Rect(500, 0, 1000, 1000));
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeCircular);
    filter.setInputRadius(0.1);
    filter.setInputFeathering(0.1);
    // U = 707: on within 70.7 uncropped pixels of (1000, 500), i.e. 35 of (250, 250) here.
    EXPECT_EQ(filter.outputGradientImage().extent(), base::Rect(0, 0, 500, 500));
    EXPECT_NEAR(maskAt(filter, 250 + 30, 250), 1, 0.01);
    EXPECT_NEAR(maskAt(filter, 250 + 80, 250), 0, 0.01);
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeLinear);
    EXPECT_NEAR(maskAt(filter, 20, 250), 0.5, 0.05);  // the line passes through the centre
    // A second image of another size is stretched to the first's extent.
    filter.setInputGradientType(ZOVGradientFilter::kGradientTypeConstant);
    filter.setInputAmount(1);
    filter.setInputImage2(solid(50, 50, {0, 1, 0, 1}));
    EXPECT_NEAR(pixelAt(filter.outputImage(), 480, 480)[1], 1, 0.01);
}

TEST(BlendFilter, PlacementResizeAndQuarterTurns) {
    const Image background = solid(400, 300, {0, 0, 1, 1});
    const Image texture = solid(100, 50, {1, 0, 0, 1});
    ZOVBlendFilter filter;
    filter.setInputBackgroundImage(background);
    filter.setInputImage(texture);
    EXPECT_EQ(filter.outputImage().extent(), base::Rect(0, 0, 400, 300));
    EXPECT_NEAR(pixelAt(filter.outputImage(), 200, 150)[0], 1, 0.01);  // centred, unscaled
    EXPECT_NEAR(pixelAt(filter.outputImage(), 200, 180)[2], 1, 0.01);  // background beyond it
    struct Case {
        const std::string* mode;
        double angle;
        base::Point on, off;
    };
    const Case cases[] = {
        {&ZOVBlendFilterResizeModeScaleToFill, 0, {2, 2}, {-1, -1}},
        {&ZOVBlendFilterResizeModeScaleAspectFill, 0, {2, 2}, {-1, -1}},
        {&ZOVBlendFilterResizeModeScaleAspectFit, 0, {200, 60}, {200, 40}},  // 400 x 200, bands of 50
        {&ZOVBlendFilterResizeModeScaleAspectFit,
         M_PI / 2,
         {200, 5},
         {110, 150}},  // 150 x 300 after the turn
        {&ZOVBlendFilterResizeModeScaleAspectFit, 3 * M_PI / 2, {200, 5}, {110, 150}},
        {&ZOVBlendFilterResizeModeScaleAspectFit,
         M_PI / 2 + 0.02,
         {110, 150},
         {50, 150}},  // 400 x 200 turned: 200 wide,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.mode + " " + std::to_string(c.angle));
        filter.setInputResizeMode(*c.mode);
        filter.setInputAngle(c.angle);
        const Image output = filter.outputImage();
        EXPECT_NEAR(pixelAt(output, c.on.x, c.on.y)[0], 1, 0.02);
        if (c.off.x >= 0) {
            EXPECT_NEAR(pixelAt(output, c.off.x, c.off.y)[0], 0, 0.02);
        }
    }
}

TEST(BlendFilter, FlipsTilesAlphaFadeAndUnknownCompositing) {
    const Image background = solid(40, 40, {0, 0, 1, 1});
    // A texture red on its left half, green on its right.
    const Image texture = solid(10, 20, {1, 0, 0, 1}).compositedOver(solid(20, 20, {0, 1, 0, 1}));
    ZOVBlendFilter filter;
    filter.setInputBackgroundImage(background);
    filter.setInputImage(texture);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 12, 20)[0], 1, 0.01);
    filter.setInputFlipHorz(true);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 12, 20)[1], 1, 0.01);
    // Tiling covers the whole background.
    filter.setInputWrapMode(ZOVBlendFilterWrapModeTile);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 1, 1)[2], 0, 0.01);
    // Fade: amount 0 gives the background, 0.5 an even mix.
    filter.setInputBlendAmount(0);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 12, 20)[2], 1, 0.01);
    filter.setInputBlendAmount(0.5);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 12, 20)[2], 0.5, 0.02);
    // Alpha from inverted luminance: black opaque, white clear; colour invert keeps black as white.
    ZOVBlendFilter alpha;
    alpha.setInputBackgroundImage(solid(20, 10, {0, 0, 1, 1}));
    alpha.setInputImage(solid(10, 10, {0, 0, 0, 1}).compositedOver(solid(20, 10, {1, 1, 1, 1})));
    alpha.setInputCreateAlpha(true);
    EXPECT_NEAR(pixelAt(alpha.outputImage(), 5, 5)[3], 1, 0.01);
    EXPECT_NEAR(pixelAt(alpha.outputImage(), 5, 5)[0], 0, 0.01);
    EXPECT_NEAR(pixelAt(alpha.outputImage(), 15, 5)[2], 1, 0.01);  // background through the clear part
    alpha.setInputColorInvert(true);
    EXPECT_NEAR(pixelAt(alpha.outputImage(), 5, 5)[0], 1, 0.01);
    // A compositing name that names no filter gives the unprocessed input.
    filter.setInputCICompositingFilterName("NoSuchCompositing");
    EXPECT_TRUE(filter.outputImage().isSameImage(texture));
}
