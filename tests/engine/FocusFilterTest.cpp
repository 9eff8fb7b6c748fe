// Focus: the input itself at amount 0 or mode 0, the masks' stated geometry in the uncropped photo
// and under a crop, the band's grey set by the amount, the cached blurred copy, the per-thread context.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVFocusFilter.h"

using enginetest::pixelAt;
using enginetest::solid;
using imaging::Image;

namespace {

// Vertical stripes two pixels wide, black and white.
Image stripes(int width, int height) {
    imaging::Bitmap bitmap =
        imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8, imaging::ColorSpace::None);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Columns 0 and 1 are black, 2 and 3 white, so the pattern repeats every four pixels.
            const float v = (x / 2) % 2 ? 1.f : 0.f;
            bitmap.setPixel(x, y, {v, v, v, 1});
        }
    return Image::fromBitmap(std::move(bitmap));
}

// How far the stripes around (x, y) still swing between dark and light.
float contrastAt(const Image& image, double x, double y) {
    // Two pixels is half a period, so one sample falls on a dark stripe and the other on a light
    // one. Untouched stripes give 1, and a strong blur brings the result towards 0.
    return std::fabs(pixelAt(image, x, y)[0] - pixelAt(image, x + 2, y)[0]);
}

}  // namespace

TEST(FocusFilter, AmountZeroOrModeNoneGivesTheInputItself) {
    const Image photo = solid(40, 30, {0.3, 0.5, 0.7, 1});
    for (unsigned mode : {0u, 1u, 2u, 3u, 4u}) {
        // A new filter for each mode, so that the first check really sees an amount nobody has
        // set.
        ZOVFocusFilter filter;
        filter.setInputImage(photo);
        filter.setInputMode(mode);
        EXPECT_EQ(filter.outputImage(), photo) << "unset amount, mode " << mode;
        filter.setInputAmount(0);
        EXPECT_EQ(filter.outputImage(), photo) << "amount 0, mode " << mode;
    }
    ZOVFocusFilter filter;
    filter.setInputImage(photo);
    filter.setInputMode(ZOVFocusFilter::kModeNone);
    // With the amount at full, only the mode can be what switches the effect off.
    filter.setInputAmount(1);
    EXPECT_EQ(filter.outputImage(), photo);
}

TEST(FocusFilter, MasksLieWhereTheGeometrySays) {
    struct Case {
        const char* name;
        base::Point position;
        float radius, feathering;
        base::Rect crop;
        base::Size input;
        double x, y, expected;  // a mask pixel of the input image and its grey
    };
    // 4000 x 3000 uncropped: t = 1732.05, a sharp disc of 519.6 pixels, black beyond 1039.2.
    const base::Rect none;
    const base::Size full{4000, 3000};
    // The unit t is half the square root of width times height: sqrt(4000 * 3000) / 2 = 1732.05.
    // The sharp disc ends at radius * t and black begins at (radius + feathering) * t, so 0.3 and
    // 0.3 give 519.6 and 1039.2. The position counts down from the top while image y grows
    // upwards, so 0.25 lies at y = 2250. The crop is shown at half scale: the photo's centre lands
    // on (500, 375), the disc shrinks to 259.8 pixels and black starts at 519.6, while the corner
    // is about 624 away.
    for (const Case& c : {
             Case{"centre", {0.5, 0.5}, 0.3f, 0.3f, none, full, 2000, 1500, 1},
             Case{"inside the disc", {0.5, 0.5}, 0.3f, 0.3f, none, full, 2000 + 515, 1500, 1},
             Case{"beyond the edge", {0.5, 0.5}, 0.3f, 0.3f, none, full, 2000 + 1045, 1500, 0},
             Case{"beyond the edge upwards", {0.5, 0.5}, 0.3f, 0.3f, none, full, 2000, 1500 + 1045, 0},
             Case{"a quarter from the top", {0.5, 0.25}, 0.3f, 0.3f, none, full, 2000, 2250 + 510, 1},
             Case{"below that centre", {0.5, 0.25}, 0.3f, 0.3f, none, full, 2000, 2250 - 1045, 0},
             Case{"crop: centre at half scale",
                  {0.5, 0.5},
                  0.3f,
                  0.3f,
                  {1000, 750, 2000, 1500},
                  {1000, 750},
                  500,
                  375,
                  1},
             Case{"crop: disc at half its radius",
                  {0.5, 0.5},
                  0.3f,
                  0.3f,
                  {1000, 750, 2000, 1500},
                  {1000, 750},
                  500 + 255,
                  375,
                  1},
             Case{"crop: corner beyond the edge",
                  {0.5, 0.5},
                  0.3f,
                  0.3f,
                  {1000, 750, 2000, 1500},
                  {1000, 750},
                  999,
                  749,
                  0},
             Case{"radii of 0.1 pixel", {0.5, 0.5}, 0, 0, none, full, 2001, 1500, 0},
         }) {
        SCOPED_TRACE(c.name);
        ZOVFocusFilter filter;
        filter.setInputImage(solid(c.input.width, c.input.height, {0.5, 0.5, 0.5, 1}));
        // The radii are measured against the uncropped photo, so the filter needs its size even
        // when the input is only a scaled crop.
        filter.setUncroppedImageSize(full);
        filter.setCropRect(c.crop);
        filter.setInputPosition(c.position);
        filter.setInputRadius(c.radius);
        filter.setInputFeathering(c.feathering);
        const Image mask = filter.maskImage();
        ASSERT_TRUE(mask);
        EXPECT_NEAR(pixelAt(mask, c.x, c.y)[0], c.expected, 0.01);
    }
    // Halfway across the soft edge the grey is between the two.
    ZOVFocusFilter filter;
    // Position, radius and feathering keep their defaults here. For radii of 0.3 and 0.3 the
    // middle of the edge is at (519.6 + 1039.2) / 2 = 779.4 pixels. The wide bounds leave the
    // exact shape of the ramp open.
    filter.setInputImage(solid(4000, 3000, {0.5, 0.5, 0.5, 1}));
    const float ramp = pixelAt(filter.maskImage(), 2000 + 779, 1500)[0];
    EXPECT_GT(ramp, 0.1);
    EXPECT_LT(ramp, 0.9);
}

TEST(FocusFilter, EllipseAndCustomMasks) {
    ZOVFocusFilter filter;
    filter.setInputImage(solid(400, 200, {0.5, 0.5, 0.5, 1}));
    filter.setInputMode(ZOVFocusFilter::kModeElliptical);
    filter.setInputRadiusX(0.4f);
    filter.setInputRadiusY(0.1f);
    filter.setInputFeathering(0.05f);
    // t = 141.4: sharp to 56.6 pixels sideways but only 14.1 upwards.
    EXPECT_NEAR(pixelAt(filter.maskImage(), 200 + 50, 100)[0], 1, 0.01);
    // Black begins at (0.1 + 0.05) * 141.4 = 21.2 pixels upwards, so 30 is well past the edge.
    EXPECT_NEAR(pixelAt(filter.maskImage(), 200, 100 + 30)[0], 0, 0.01);
    // Turned a quarter, the long axis stands upright.
    filter.setInputAngle(float(M_PI / 2));
    EXPECT_NEAR(pixelAt(filter.maskImage(), 200, 100 + 50)[0], 1, 0.01);
    // The same 30 pixels now run along the short axis and fall outside.
    EXPECT_NEAR(pixelAt(filter.maskImage(), 200 + 30, 100)[0], 0, 0.01);

    // A painted mask is scaled over the input; without one (or for an unknown mode) there is no output.
    filter.setInputMode(ZOVFocusFilter::kModeCustom);
    // An amount above 0 is needed for the checks below, because at 0 the filter hands back its
    // input instead of no image.
    filter.setInputAmount(1);
    EXPECT_FALSE(filter.maskImage());
    EXPECT_FALSE(filter.outputImage());
    // White covers the left 20 of 40 columns. Scaled to 400 x 200, each mask column becomes ten
    // pixels wide, so x = 100 samples column 10 (white) and x = 300 column 30 (black).
    filter.setInputCustomMaskImage(solid(20, 10, {1, 1, 1, 1}).compositedOver(solid(40, 10, {0, 0, 0, 1})));
    EXPECT_EQ(filter.maskImage().extent(), base::Rect(0, 0, 400, 200));
    EXPECT_NEAR(pixelAt(filter.maskImage(), 100, 100)[0], 1, 0.01);
    EXPECT_NEAR(pixelAt(filter.maskImage(), 300, 100)[0], 0, 0.01);
    filter.setInputMode(7);
    EXPECT_FALSE(filter.outputImage());
}

TEST(FocusFilter, BandKeepsItsCentreSharpAtFullAmount) {
    const Image photo = stripes(600, 400);
    ZOVFocusFilter filter;
    filter.setInputImage(photo);
    filter.setInputMode(ZOVFocusFilter::kModeLinearMirrored);
    filter.setInputRadius(0.1f);
    filter.setInputFeathering(0.1f);
    filter.setInputAmount(1);
    // The sharpness checks below depend on the blur that follows a mask, so the test stops here
    // without it.
    ASSERT_TRUE(ZOVFocusFilter::hasMaskedVariableBlur());
    const Image full = filter.outputImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full.extent(), photo.extent());
    EXPECT_NEAR(contrastAt(full, 300, 200), 1, 0.02);  // the band: sharp
    // Row 20 is 180 pixels from the band's centre line at y = 200.
    const float outside = contrastAt(full, 300, 20);
    EXPECT_LT(outside, 0.3);  // far from the band: blurred by 3.3 pixels
    // At half the amount the band's grey is 0.5: blurred there too, though less than outside.
    filter.setInputAmount(0.5f);
    const Image half = filter.outputImage();
    const float band = contrastAt(half, 300, 200);
    EXPECT_LT(band, 0.95);
    // The margin of 0.05 makes sure the band is clearly sharper than its surroundings, not just
    // different by rounding.
    EXPECT_GT(band, contrastAt(half, 300, 20) + 0.05);
}

TEST(FocusFilter, BlurredCopyIsKeptUntilTheCacheIsCleared) {
    ZOVFocusFilter filter;
    filter.setInputImage(solid(60, 40, {0.2, 0.4, 0.6, 1}));
    filter.setInputAmount(1);
    filter.setCachingEnabled(true);
    const Image first = filter.blurredImage();
    ASSERT_TRUE(first);
    // Image equality tells whether it is the same image, not whether the pixels match: the copy
    // made after clearCache has the same input and settings yet must compare unequal.
    EXPECT_EQ(filter.blurredImage(), first);
    filter.clearCache();
    const Image second = filter.blurredImage();
    EXPECT_FALSE(second == first);
    filter.setCachingEnabled(false);
    // With caching off, a call builds a new copy instead of handing out the earlier one.
    EXPECT_FALSE(filter.blurredImage() == second);
}

TEST(FocusFilter, RenderContextIsPerThread) {
    ZOVFocusFilter filter;
    // The test context is owned elsewhere, so the deleter does nothing; the default one would
    // delete an object this pointer does not own.
    auto context =
        std::shared_ptr<imaging::Context>(&enginetest::filterTestContext(), [](imaging::Context*) {});
    filter.setCiContext(context);
    EXPECT_EQ(filter.ciContext(), context);
    // Starts out non-null, so a null afterwards can only have come from the other thread's read.
    std::shared_ptr<imaging::Context> seen = context;
    // Joining first makes the write to seen complete before it is checked.
    std::thread([&] { seen = filter.ciContext(); }).join();
    EXPECT_FALSE(seen);
    filter.setCiContext(nullptr);
    EXPECT_FALSE(filter.ciContext());
}

TEST(FocusFilter, DescribesItsSliders) {
    ZOVFocusFilter filter;
    const auto attributes = filter.customAttributes();
    // Entries are checked by index below, so their order matters as well as their number.
    ASSERT_EQ(attributes.size(), 6u);
    EXPECT_EQ(attributes[4].name, "inputIsLinear");
    EXPECT_EQ(attributes[4].displayName, "Is Tilt-shift");
    EXPECT_EQ(attributes[5].sliderMinimum, -180);
    // The mode is no slider and has no description.
    EXPECT_FALSE(filter.attributesForKey("inputMode"));
}
