// Colour look-up, grain and X-ray, the collage effect and the creative effects: identity values,
// the stated figures, caches and layouts.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVColorCubeFilter.h"
#include "engine/core/ZOVCreativeEffectFilters.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "engine/core/ZOVGrainFilter.h"
#include "engine/core/ZOVImageCollageFilter.h"

using enginetest::pixelAt;
using enginetest::renderAll;
using enginetest::solid;
using imaging::Image;

namespace {

// A look-up image of side c^3 whose entry (r, g, b) is `entry(r, g, b)` (levels over N - 1).
ui::Image lookUpImage(int c, const std::function<std::array<int, 3>(int, int, int)>& entry) {
    const int n = c * c, side = n * c;
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const auto rgb = entry(r, g, b);
                uchar* pixel = image.scanLine((b / c) * n + g) + ((b % c) * n + r) * 4;
                pixel[0] = uchar(rgb[0]);
                pixel[1] = uchar(rgb[1]);
                pixel[2] = uchar(rgb[2]);
                pixel[3] = 255;
            }
    return ui::Image(std::move(image));
}

ui::Image identityLookUp(int c) {
    const int n = c * c;
    return lookUpImage(c, [n](int r, int g, int b) {
        return std::array<int, 3>{(r * 255 + (n - 1) / 2) / (n - 1), (g * 255 + (n - 1) / 2) / (n - 1),
                                  (b * 255 + (n - 1) / 2) / (n - 1)};
    });
}

std::array<float, 4> cubeEntry(const base::Data& cube, int n, int r, int g, int b) {
    std::array<float, 4> entry;
    std::memcpy(entry.data(), cube.data() + sizeof(float) * 4 * (r + n * (g + n * b)), sizeof entry);
    return entry;
}

}  // namespace

TEST(ColorCubeFilter, CubeLayoutSizesAndDeviceCut) {
    const ui::Image lut = lookUpImage(4, [](int r, int g, int b) {
        return std::array<int, 3>{r * 10, g * 10, b * 10};
    });
    int dimension = 0;
    auto cube = ZOVColorCubeFilter::colorCubeFromLUTImage(lut, &dimension, 0);
    ASSERT_TRUE(cube);
    EXPECT_EQ(dimension, 16);
    EXPECT_EQ(cube->size(), std::size_t(16 * 16 * 16 * 4 * sizeof(float)));
    EXPECT_FLOAT_EQ(cubeEntry(*cube, 16, 3, 7, 11)[0], 30 / 255.f);
    EXPECT_FLOAT_EQ(cubeEntry(*cube, 16, 3, 7, 11)[1], 70 / 255.f);
    EXPECT_FLOAT_EQ(cubeEntry(*cube, 16, 3, 7, 11)[2], 110 / 255.f);
    // 512 x 512 is N = 64, cut to 16 (every fourth level) on platform type 8.
    const ui::Image big = lookUpImage(8, [](int r, int g, int b) { return std::array<int, 3>{r, g, b}; });
    ASSERT_TRUE(ZOVColorCubeFilter::colorCubeFromLUTImage(big, &dimension, 3));
    EXPECT_EQ(dimension, 64);
    auto cut = ZOVColorCubeFilter::colorCubeFromLUTImage(big, &dimension, 8);
    ASSERT_TRUE(cut);
    EXPECT_EQ(dimension, 16);
    EXPECT_FLOAT_EQ(cubeEntry(*cut, 16, 15, 1, 2)[0], 60 / 255.f);
    EXPECT_FLOAT_EQ(cubeEntry(*cut, 16, 15, 1, 2)[2], 8 / 255.f);
    // Not a square of side c^3: rejected.
    EXPECT_FALSE(ZOVColorCubeFilter::colorCubeFromLUTImage(
        ui::Image(QImage(512, 511, QImage::Format_RGBA8888)), &dimension, 0));
    EXPECT_FALSE(ZOVColorCubeFilter::colorCubeFromLUTImage(ui::Image(), &dimension, 0));
}

TEST(ColorCubeFilter, AmountIdentityCacheAndInvalidTables) {
    const Image photo = solid(8, 8, {0.2, 0.5, 0.8, 1});
    ZOVColorCubeFilter filter;
    filter.setInputImage(photo);
    filter.setInputLUTImage(identityLookUp(4));
    filter.setInputAmount(0);
    EXPECT_TRUE(filter.outputImage().isSameImage(photo));
    filter.setInputAmount(-1);
    EXPECT_TRUE(filter.outputImage().isSameImage(photo));
    filter.setInputAmount(1);
    const auto looked = pixelAt(filter.outputImage(), 4, 4);
    EXPECT_NEAR(looked[0], 0.2, 0.01);
    EXPECT_NEAR(looked[1], 0.5, 0.01);
    EXPECT_NEAR(looked[2], 0.8, 0.01);
    EXPECT_TRUE(filter.hasCachedCube());
    // The same look-up image keeps the cube; a different one drops it.
    filter.setInputLUTImage(filter.inputLUTImage());
    EXPECT_TRUE(filter.hasCachedCube());
    const ui::Image inverting = lookUpImage(4, [](int r, int g, int b) {
        return std::array<int, 3>{255 - r * 17, 255 - g * 17, 255 - b * 17};
    });
    filter.setInputLUTImage(inverting);
    EXPECT_FALSE(filter.hasCachedCube());
    EXPECT_NEAR(pixelAt(filter.outputImage(), 4, 4)[0], 0.8, 0.01);
    // Half the amount dissolves halfway.
    filter.setInputAmount(0.5);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 4, 4)[0], 0.5, 0.01);
    // Reverse compositing puts the unfiltered image in front.
    filter.setInputAmount(1);
    filter.setInputCICompositingFilterName("CISourceOverCompositing");
    filter.setInputReverseCompositing(true);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 4, 4)[0], 0.2, 0.01);
    // An invalid look-up image passes the photo through, every time.
    filter.setInputLUTImage(ui::Image(QImage(512, 511, QImage::Format_RGBA8888)));
    EXPECT_TRUE(filter.outputImage().isSameImage(photo));
    EXPECT_FALSE(filter.hasCachedCube());
}

TEST(GrainFilter, IdentityPatchAndFreshGrain) {
    const Image photo = solid(400, 300, {0.5, 0.5, 0.5, 1});
    ZOVGrainFilter grain;
    grain.setInputImage(photo);
    grain.setInputAmount(0);
    EXPECT_TRUE(grain.outputImage().isSameImage(photo));
    grain.setInputAmount(0.15);
    grain.setInputGrainSize(0);
    EXPECT_TRUE(grain.outputImage().isSameImage(photo));
    grain.setInputGrainSize(0.05);  // a 20 x 15 patch of noise stretched over 400 x 300
    EXPECT_EQ(grain.grainImage().extent(), base::Rect(0, 0, 400, 300));
    const auto first = renderAll(grain.grainImage()), second = renderAll(grain.grainImage());
    EXPECT_NE(first.data, second.data);  // a new patch each time
    // Amount 1 is the full overlay; the default keeps 85 % of the input.
    grain.setInputAmount(1);
    const auto full = renderAll(grain.outputImage());
    EXPECT_EQ(full.width, 400);

    ZOVXRayFilter xray;
    EXPECT_FALSE(xray.outputImage());
    xray.setInputImage(solid(4, 4, {1, 1, 1, 1}));
    // White through sepia is a light warm tone; inverted, a dark cool one.
    const auto inverted = pixelAt(xray.outputImage(), 1, 1);
    EXPECT_LT(inverted[0], inverted[2]);
}

TEST(ImageCollageFilter, TemplateSizesSeedsAndCount) {
    enginetest::ensureGuiApplication();
    const auto card = ZOVImageCollageFilter::templateWithScale(1000, "");
    EXPECT_EQ(card.card.pixelWidth(), 1100);
    EXPECT_EQ(card.card.pixelHeight(), 1300);
    EXPECT_EQ(card.cutout.pixelWidth(), 1100);
    // The window is opaque in the cutout and clear in the card.
    EXPECT_EQ(qAlpha(card.cutout.qimage().pixel(550, 400)), 255);
    EXPECT_EQ(qAlpha(card.card.qimage().pixel(550, 400)), 0);
    EXPECT_EQ(qAlpha(card.card.qimage().pixel(550, 1150)), 255);  // the wide bottom border

    const Image photo = solid(120, 90, {0, 0, 1, 1});
    ZOVImageCollageFilter filter;
    filter.setInputImage(photo);
    filter.setInputCount(0);
    EXPECT_EQ(renderAll(filter.outputImage()).data, renderAll(photo).data);
    filter.setInputCount(4);
    const auto layout = [&](double seed) {
        filter.setInputSeedValue(seed);
        return renderAll(filter.outputImage()).data;
    };
    const auto half = layout(0.5);
    EXPECT_EQ(layout(0.5), half);
    EXPECT_EQ(layout(0.50000001), half);
    EXPECT_NE(layout(0.5000002), half);
}

TEST(CreativeEffects, RampsStripesAndScanLines) {
    ZOVRainbowFilter rainbow;
    const imaging::Bitmap* band = rainbow.rainbowImage().bitmap();
    ASSERT_TRUE(band);
    const auto rgb = [](const imaging::Bitmap& b, int i) {
        const std::uint8_t* p = b.row(0) + i * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(rgb(*band, 0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(rgb(*band, 85), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(rgb(*band, 170), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(rgb(*band, 255), (std::array<int, 3>{255, 0, 0}));
    const Image cached = rainbow.rainbowImage();
    rainbow.setInputHueShift(0);
    EXPECT_TRUE(rainbow.rainbowImage().isSameImage(cached));
    rainbow.setInputHueShift(0.5);
    EXPECT_FALSE(rainbow.rainbowImage().isSameImage(cached));
    EXPECT_EQ(rgb(*rainbow.rainbowImage().bitmap(), 0), (std::array<int, 3>{0, 255, 255}));

    ZOVPredatorFilter thermal;
    thermal.setInputMapType(ZOVPredatorFilterMapTypeBackground);
    EXPECT_EQ(rgb(*thermal.gradientImage().bitmap(), 128), (std::array<int, 3>{0, 0, 128}));
    thermal.setInputMapType(ZOVPredatorFilterMapTypeHeatSource);
    const auto heat = thermal.gradientImage();
    EXPECT_GT(rgb(*heat.bitmap(), 0)[2], 200);  // blue at hue 0.67
    thermal.setInputMapType("Other");
    EXPECT_FALSE(thermal.gradientImage());
    EXPECT_FALSE(thermal.outputImage());

    EXPECT_FLOAT_EQ(ZOVScanlineFilter::stripeWidth(500), 2);
    EXPECT_FLOAT_EQ(ZOVScanlineFilter::stripeWidth(5000), 12.5);
    const Image photo = solid(30, 40, {0.6, 0.6, 0.6, 1});
    ZOVScanlineFilter scanlines;
    scanlines.setInputImage(photo);
    scanlines.setInputAmount(0);
    EXPECT_EQ(renderAll(scanlines.outputImage()).data, renderAll(photo).data);
    scanlines.setInputAmount(1);
    const auto striped = renderAll(scanlines.outputImage());
    float darkest = 1;
    for (int y = 0; y < striped.height; ++y) darkest = std::min(darkest, striped.pixel(5, y)[0]);
    EXPECT_LT(darkest, 0.1);
    EXPECT_EQ(scanlines.outputImage().extent(), photo.extent());

    auto glass = ZOVStainedGlassFilter::create();
    ASSERT_TRUE(glass);
    glass->setInputImage(solid(160, 120, {0.3, 0.6, 0.9, 1}));
    EXPECT_EQ(glass->outputImage().extent(), base::Rect(0, 0, 160, 120));
}

TEST(RadialWaves, FrequencyAndCentreOfARenderedPart) {
    ZOVRadialWavesFilter waves;
    EXPECT_FLOAT_EQ(waves.kernelFrequency(), 250);
    waves.setInputFrequency(0.501);
    EXPECT_FLOAT_EQ(waves.kernelFrequency(), 251);
    waves.setInputFrequency(0.02);
    waves.setInputCenter({0.3, 0.5});

    // The whole 200 x 100 image: the centre as given, and the rings round it.
    const Image whole = solid(200, 100, {0.5, 0.5, 0.5, 1});
    waves.setInputImage(whole);
    EXPECT_EQ(waves.kernelCenter(), (base::Point{0.3, 0.5}));
    const Image full = waves.outputImage();
    ASSERT_TRUE(full);
    EXPECT_NEAR(pixelAt(full, 60, 50)[0], 0.5, 0.01);  // no shift at the centre
    EXPECT_NEAR(pixelAt(full, 60 + 30, 50)[0], pixelAt(full, 60, 50 + 30)[0], 0.01);
    EXPECT_GT(std::fabs(pixelAt(full, 60 + 30, 50)[0] - 0.5), 0.005);

    // Its right half (100, 0, 100, 100) rendered on its own at the origin moves the centre by -0.5,
    // so every pixel equals the whole render's pixel 100 to its right.
    waves.setInputImage(solid(100, 100, {0.5, 0.5, 0.5, 1}));
    waves.setImageROI(base::Rect(100, 0, 100, 100));
    waves.setOriginalImageSize({200, 100});
    EXPECT_NEAR(waves.kernelCenter().x, 0.3 - 0.5, 1e-9);
    const Image part = waves.outputImage();
    for (double x : {0.0, 20.0, 55.0, 99.0})
        EXPECT_NEAR(pixelAt(part, x, 37)[0], pixelAt(full, x + 100, 37)[0], 0.002) << x;
    // The same part rendered in place (extent (100, 0, 100, 100)) needs no move.
    waves.setInputImage(solid(100, 100, {0.5, 0.5, 0.5, 1}, 100, 0));
    EXPECT_EQ(waves.kernelCenter(), (base::Point{0.3, 0.5}));
    EXPECT_NEAR(pixelAt(waves.outputImage(), 150, 37)[0], pixelAt(full, 150, 37)[0], 0.002);
}

// The grid holds the render context it is given for its own life only: once the filter and the caller let
// go, the context (and its GL objects) goes too, whatever thread rendered.
TEST(PopArtGrid, HoldsItsRenderContextOnlyWhileItLives) {
    auto context = imaging::Context::create(imaging::ContextOptions{});
    ASSERT_TRUE(context);
    std::weak_ptr<imaging::Context> weak = context;
    {
        ZOVWarholFilter filter;
        filter.setCiContext(context);
        EXPECT_EQ(filter.ciContext(), context);
        filter.setInputImage(solid(40, 40, {0.8, 0.3, 0.2, 1}));
        EXPECT_TRUE(filter.outputImage());
    }
    context.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(PopArtGrid, FourHueTurnedCopiesOnWhite) {
    EXPECT_FLOAT_EQ(ZOVWarholFilter::margin({1000, 1000}), 30);
    // 200 x 200: margin 6, copies 91 x 91 at x and y = 6 and 103.
    const Image photo = solid(200, 200, {0.8, 0.3, 0.2, 1});
    ZOVWarholFilter filter;
    filter.setInputImage(photo);
    const Image output = filter.outputImage();
    ASSERT_TRUE(output);
    EXPECT_EQ(output.extent(), photo.extent());
    // White round and between the copies.
    for (auto [x, y] :
         {std::pair{2.0, 2.0}, {100.0, 50.0}, {50.0, 100.0}, {197.0, 197.0}, {4.0, 150.0}, {195.0, 40.0}})
        EXPECT_NEAR(pixelAt(output, x, y)[0] + pixelAt(output, x, y)[1] + pixelAt(output, x, y)[2], 3, 0.01)
            << x << "," << y;
    // Each copy is the photo through the develop filter at its hue, where the table puts it.
    struct Copy {
        float hue;
        double x, y;
    };
    for (const Copy& copy :
         {Copy{-0.8f, 103, 6}, Copy{0.4f, 6, 6}, Copy{-0.4f, 103, 103}, Copy{0.8f, 6, 103}}) {
        SCOPED_TRACE(copy.hue);
        ZOVDevelopFilter develop;
        develop.setValue("inputImage", solid(4, 4, {0.8, 0.3, 0.2, 1}));
        develop.setValue("inputSaturation", 1.0f);
        develop.setValue("inputHue", copy.hue);
        const auto expected = pixelAt(develop.outputImage(), 1, 1);
        for (auto [dx, dy] : {std::pair{1.0, 1.0}, {45.0, 45.0}, {89.0, 89.0}}) {
            const auto got = pixelAt(output, copy.x + dx, copy.y + dy);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 0.01) << dx;
        }
        // Just outside its left and bottom edges: white.
        EXPECT_NEAR(pixelAt(output, copy.x - 2, copy.y + 45)[2], 1, 0.01);
        EXPECT_NEAR(pixelAt(output, copy.x + 45, copy.y - 2)[2], 1, 0.01);
    }
    // The four hues differ, so a copy in another's place shows.
    const auto bottomLeft = pixelAt(output, 50, 50), bottomRight = pixelAt(output, 150, 50);
    const auto topLeft = pixelAt(output, 50, 150), topRight = pixelAt(output, 150, 150);
    for (const auto& [a, b] : {std::pair{bottomLeft, bottomRight},
                               {bottomLeft, topLeft},
                               {bottomLeft, topRight},
                               {bottomRight, topLeft},
                               {bottomRight, topRight},
                               {topLeft, topRight}})
        EXPECT_GT(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]), 0.05);
    filter.setInputImage(Image());
    EXPECT_FALSE(filter.outputImage());
}
