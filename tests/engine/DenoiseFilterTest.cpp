// Denoise: the blend rule on the GPU against the same formula in C++ (the tonal width as the formula
// has it), amounts 0 and radius 0 giving the input back, missing inputs giving no image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "EngineFilterTestSupport.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVDetailFilters.h"

using enginetest::pixelAt;
using enginetest::solid;
using imaging::Image;

namespace {

float blendRule(float p, float s, float distance, float smoothedLuma, float amount, float sigma,
                float tonalWidth) {
    const float width = sigma + 0.1f, reach = 5 * tonalWidth;
    float k = amount * std::exp(-distance / (0.5f * width * width));
    k *= std::exp(-smoothedLuma * smoothedLuma / (0.5f * reach * reach));
    return p + (s - p) * std::min(1.f, k);
}

}  // namespace

TEST(DenoiseFilter, BlendKernelFollowsTheFormula) {
    const auto blend = ZOVDenoiseFilter::blendKernel();
    ASSERT_TRUE(blend);
    struct Case {
        float p, s, amount, sigma, tonalWidth;
    };
    // Equal values weigh amount x tonal factor (capped at 1); at smoothed luma 1 the tonal factor is
    // exp(-1 / 3.125) = 0.726 for width 0.5 and exp(-8) = 0.00034 for width 0.1.
    for (const Case& c :
         {Case{1, 1, 1, 0, 0.5f}, Case{0.2f, 0.3f, 0.75f, 0.3f, 0.5f}, Case{0.9f, 1.0f, 1, 0.5f, 0.1f},
          Case{0.5f, 0.1f, 1, 1, 0.5f}, Case{0.3f, 0.35f, 2, 0.2f, 0.2f}}) {
        SCOPED_TRACE(testing::Message()
                     << c.p << " " << c.s << " " << c.amount << " " << c.sigma << " " << c.tonalWidth);
        const Image out = blend->apply(base::Rect(0, 0, 2, 2),
                                       {solid(2, 2, {c.p, c.p, c.p, 1}), solid(2, 2, {c.s, c.s, c.s, 1}),
                                        double(c.amount), double(c.sigma), double(c.tonalWidth)});
        const float distance = std::sqrt(3.f) * std::fabs(c.p - c.s);
        EXPECT_NEAR(pixelAt(out, 0, 0)[0],
                    blendRule(c.p, c.s, distance, c.s, c.amount, c.sigma, c.tonalWidth), 0.003);
    }
    // The stated factors themselves: (1 - 0) x k for p = 0 and s = 1 with a huge sigma.
    const auto weight = [&](float tonalWidth) {
        const Image out = blend->apply(
            base::Rect(0, 0, 1, 1),
            {solid(1, 1, {0, 0, 0, 1}), solid(1, 1, {1, 1, 1, 1}), 1.0, 1000.0, double(tonalWidth)});
        return pixelAt(out, 0, 0)[0];
    };
    EXPECT_NEAR(weight(0.5f), std::exp(-1 / 3.125), 0.002);
    EXPECT_NEAR(weight(0.1f), std::exp(-8.0), 0.0005);
}

TEST(DenoiseFilter, NeutralSettingsGiveTheInputBack) {
    const Image photo =
        solid(24, 16, {0.2, 0.6, 0.4, 1}, 0, 0).compositedOver(solid(48, 16, {0.8, 0.3, 0.1, 1}));
    ZOVDenoiseFilter filter;
    filter.setInputImage(photo);
    filter.setInputLumaAmount(0);
    filter.setInputColorAmount(0);
    for (auto [x, y] : {std::pair{5.0, 5.0}, {40.0, 10.0}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixelAt(filter.outputImage(), x, y)[c], pixelAt(photo, x, y)[c], 0.004);
    // Radius 0: nothing to blend towards.
    filter.setInputLumaAmount(1);
    filter.setInputColorAmount(1);
    filter.setInputRadius(0);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 5, 5)[1], 0.6, 0.004);
    // A missing amount or sigma: no image.
    filter.setValue("inputColorSigma", imaging::Parameter());
    EXPECT_FALSE(filter.outputImage());
}

namespace {

// A 1000 x 750 picture with gradients, fine texture and hard edges.
Image denoiseTestPhoto() {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(1000, 750, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 750; ++y)
        for (int x = 0; x < 1000; ++x) {
            const bool patch = (x / 125 + y / 125) % 2 == 0;
            for (int c = 0; c < 3; ++c)
                bitmap.row(y)[x * 4 + c] =
                    std::uint8_t((patch ? 60 + c * 40 : 180 - c * 30) + (x * 7 + y * 13 + c * 5) % 23);
            bitmap.row(y)[x * 4 + 3] = 255;
        }
    return Image::fromBitmap(std::move(bitmap));
}

// The smoothing as it was built before its guide lost the clamp it never read outside of: each level
// reduces the result so far and upsamples it guided by a clamped copy of itself.
Image smoothedWithClampedGuide(const Image& image, double radius) {
    const auto upsample = CIKernelEncryption::kernelForOwner("ZOVEdgePreserveUpsampleFilter");
    if (!upsample) return {};
    Image current = image;
    for (double c = 1 / (radius + 1); c < 1; c *= 2) {
        const base::Rect extent = current.extent();
        const base::Rect small{0, 0, std::round(c * extent.size.width), std::round(c * extent.size.height)};
        const Image reduced =
            current.clampedToExtent().transformed(base::AffineTransform::scale(c, c)).cropped(small);
        const double sx = small.size.width / extent.size.width, sy = small.size.height / extent.size.height;
        auto roi = [sx, sy](int sampler, const base::Rect& destination) {
            return sampler == 1 ? ZOVEdgePreserveUpsampleFilter::smallRegionOfInterest(destination, sx, sy)
                                : destination;
        };
        current = upsample->apply(
            extent, roi,
            {current.clampedToExtent(), reduced.clampedToExtent(), 2.0, imaging::Vector{sx, sy}, 4.5, 0.02});
    }
    return current;
}

struct DenoiseRender {
    imaging::Bitmap bitmap;
    std::uint64_t passes = 0;
};

DenoiseRender renderCounted(const Image& image, imaging::Context& context = enginetest::filterTestContext()) {
    const auto before = context.statistics();
    auto bitmap =
        context.render(image, image.extent(), imaging::PixelFormat::RGBAh, imaging::ColorSpace::None);
    return {bitmap ? *bitmap : imaging::Bitmap(), context.statistics().passes - before.passes};
}

float largestDifference(const imaging::Bitmap& a, const imaging::Bitmap& b) {
    float largest = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            for (int c = 0; c < 4; ++c) largest = std::max(largest, std::fabs(p[c] - q[c]));
        }
    return largest;
}

}  // namespace

// The smoothing at the denoise's luma and chroma radii gives what it gave with the clamped guide (the
// same half-float pixels, up to one step of rounding), in no more passes (the renderer samples an edge
// clamp instead of drawing it, so the clamped guide costs no pass either); so does the whole denoise.
TEST(DenoiseFilter, SmoothingMatchesTheClampedGuideInFewerPasses) {
    const Image photo = denoiseTestPhoto();
    struct Case {
        Image image;
        double radius;
        std::uint64_t passes;  // at most, at 1000 x 750
    };
    for (const Case& c : {Case{ZOVDenoiseFilter::extractLuma(photo), 5, 7},
                          Case{ZOVDenoiseFilter::extractColor(photo), 10, 9}}) {
        SCOPED_TRACE(c.radius);
        ZOVSmoothFilter smooth;
        smooth.setValue("inputImage", c.image);
        smooth.setValue("inputRadius", c.radius);
        const DenoiseRender now = renderCounted(smooth.outputImage());
        const DenoiseRender before = renderCounted(smoothedWithClampedGuide(c.image, c.radius));
        ASSERT_EQ(now.bitmap.width, 1000);
        ASSERT_EQ(before.bitmap.width, 1000);
        EXPECT_LE(largestDifference(now.bitmap, before.bitmap), 0.002f);
        EXPECT_LE(now.passes, c.passes);
        EXPECT_LE(now.passes, before.passes);
    }

    ZOVDenoiseFilter filter;
    filter.setInputImage(photo);
    filter.setInputLumaAmount(0.75f);
    filter.setInputLumaSigma(0.09f);
    filter.setInputColorSigma(0.16f);
    filter.setInputRadius(5);
    const DenoiseRender denoised = renderCounted(filter.outputImage());
    ASSERT_EQ(denoised.bitmap.width, 1000);
    // Seven full-size upsampling passes (the last one also blends and recombines), one small pass per
    // level and the input's colour match: the luma and chroma images are never drawn.
    EXPECT_LE(denoised.passes, 15u);
    // It smooths: neighbours inside a patch, 7 levels apart in the input, come closer.
    EXPECT_LT(std::fabs(denoised.bitmap.pixel(60, 60)[1] - denoised.bitmap.pixel(61, 60)[1]), 6.5f / 255);
}

// Where the context averages reductions by more than 2 (the filter manager's contexts do), the levels
// so reduced are drawn at their own size for the upsampling: the smoothing still gives what the
// general kernels give on the averaged reductions, up to one step of half-float rounding.
TEST(DenoiseFilter, SmoothingMatchesTheGeneralKernelsWhereReductionsAreAveraged) {
    const auto averaging = imaging::Context::create({.workingColorSpace = imaging::ColorSpace::None,
                                                     .outputColorSpace = imaging::ColorSpace::None,
                                                     .highQualityDownsampling = true});
    ASSERT_TRUE(averaging);
    const Image photo = denoiseTestPhoto().cropped(base::Rect(0, 0, 500, 375));
    for (const auto& [image, radius] : {std::pair{ZOVDenoiseFilter::extractLuma(photo), 5.0},
                                        std::pair{ZOVDenoiseFilter::extractColor(photo), 10.0}}) {
        SCOPED_TRACE(radius);
        ZOVSmoothFilter smooth;
        smooth.setValue("inputImage", image);
        smooth.setValue("inputRadius", radius);
        const DenoiseRender now = renderCounted(smooth.outputImage(), *averaging);
        const DenoiseRender before = renderCounted(smoothedWithClampedGuide(image, radius), *averaging);
        ASSERT_EQ(now.bitmap.width, 500);
        ASSERT_EQ(before.bitmap.width, 500);
        EXPECT_LE(largestDifference(now.bitmap, before.bitmap), 0.002f);
    }
}

// The output's one finishing pass gives what the two blends and the recombination give as passes of
// their own (on a partly transparent picture too), and it saves those three full-size passes.
TEST(DenoiseFilter, OnePassFinishMatchesTheSeparateBlendsAndRecombination) {
    const Image photo =
        denoiseTestPhoto()
            .cropped(base::Rect(0, 0, 400, 300))
            .applyingFilter("CIColorMatrix", {{"inputAVector", imaging::Vector{0, 0, 0, 0.75}}});
    ZOVDenoiseFilter filter;
    filter.setInputImage(photo);
    filter.setInputLumaAmount(0.75f);
    filter.setInputLumaSigma(0.09f);
    filter.setInputColorSigma(0.16f);
    filter.setInputTonalWidth(0.3f);
    filter.setInputRadius(3);

    const Image luma = ZOVDenoiseFilter::extractLuma(photo), color = ZOVDenoiseFilter::extractColor(photo);
    ZOVSmoothFilter smooth;
    smooth.setValue("inputImage", luma);
    smooth.setValue("inputRadius", 3.0);
    const Image smoothLuma = smooth.outputImage();
    smooth.setValue("inputImage", color);
    smooth.setValue("inputRadius", 6.0);
    const Image smoothColor = smooth.outputImage();
    const auto blend = ZOVDenoiseFilter::blendKernel();
    const Image separate = ZOVDenoiseFilter::recombineKernel()->apply(
        luma.extent(), {blend->apply(luma.extent(), {luma, smoothLuma, 0.75, 0.09, 0.3}),
                        blend->apply(color.extent(), {color, smoothColor, 1.0, 0.16, 10.0})});

    const DenoiseRender now = renderCounted(filter.outputImage());
    const DenoiseRender before = renderCounted(separate);
    ASSERT_EQ(now.bitmap.width, 400);
    ASSERT_EQ(before.bitmap.width, 400);
    EXPECT_LE(largestDifference(now.bitmap, before.bitmap), 0.002f);
    EXPECT_NEAR(now.bitmap.pixel(20, 280)[3], 0.75f, 0.002f);  // alpha kept
    EXPECT_LE(now.passes + 3, before.passes);
}

namespace {

// A picture with hard-edged patches, flat areas and noise of +-0.08, partly transparent; grey or
// in colour.
imaging::Bitmap noisyUpsampleFixture(int width, int height, unsigned seed, bool grey) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.08f, 0.08f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool patch = (x / 20 + y / 15) % 2 == 0, flat = x < width / 4;
            std::array<float, 4> p{};
            for (int c = 0; c < 3; ++c)
                p[std::size_t(c)] = std::clamp((patch ? 0.2f + 0.2f * float(c) : 0.85f - 0.25f * float(c)) +
                                                   (flat ? 0.f : noise(random)),
                                               0.f, 1.f);
            if (grey) p[1] = p[2] = p[0];
            p[3] = y < height / 6 ? 0.6f : 1.f;
            bitmap.setPixel(x, y, p);
        }
    return bitmap;
}

}  // namespace

// The radius-2 upsampling the smoothing runs (taps fetched on the small image's texel grid, one
// exponential a tap) gives what the general upsampling kernels give at radius 2, whatever form the
// small image takes: drawn at its own size by a reduction, uploaded with its rows top down, half a
// pixel off its grid, or sampled without the edge clamp; the plain guide and the guide read through a
// colour matrix alike, and the grey kernels on grey images (a luma matrix for the guide) too.
TEST(DenoiseFilter, RadiusTwoUpsamplingMatchesTheGeneralKernels) {
    const auto general = CIKernelEncryption::kernelsForOwner("ZOVEdgePreserveUpsampleFilter");
    const auto texels = CIKernelEncryption::kernelsForOwner("ZOVEdgePreserveUpsampleTexels");
    ASSERT_EQ(general.size(), 2u);
    ASSERT_EQ(texels.size(), 4u);
    const Image colourFull = Image::fromBitmap(noisyUpsampleFixture(160, 120, 3, false));
    const imaging::Vector scale{0.4, 0.4};
    auto roi = [](int sampler, const base::Rect& destination) {
        return sampler == 1 ? ZOVEdgePreserveUpsampleFilter::smallRegionOfInterest(destination, 0.4, 0.4)
                            : destination;
    };
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        const Image full = Image::fromBitmap(noisyUpsampleFixture(160, 120, 3, grey));
        const Image uploaded = Image::fromBitmap(noisyUpsampleFixture(64, 48, 5, grey));
        // The guide through the matrix: the full-range chroma, or the luma for the grey kernels.
        const imaging::Vector luma{0.299, 0.587, 0.114, 0},
            red = grey ? luma : imaging::Vector{0.5, -0.418688, -0.081312, 0},
            green = grey ? luma : imaging::Vector{0, 0, 0, 0},
            blue = grey ? luma : imaging::Vector{-0.168736, -0.331264, 0.5, 0},
            bias = grey ? imaging::Vector{0, 0, 0, 0} : imaging::Vector{0.5, 0.5, 0.5, 0};
        const auto& plainKernel = texels[grey ? 2 : 0];
        const auto& matrixKernel = texels[grey ? 3 : 1];
        struct Case {
            const char* name;
            Image small;
            bool clamped;
        };
        const Case cases[] = {
            {"reduction",
             full.clampedToExtent()
                 .transformed(base::AffineTransform::scale(0.4, 0.4))
                 .cropped({0, 0, 64, 48}),
             true},
            {"uploaded", uploaded, true},
            {"off the grid",
             uploaded.transformed(base::AffineTransform::translation(0.5, 0.25)).cropped({0.5, 0.25, 63, 47}),
             true},
            {"not clamped", uploaded, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Image small = c.clamped ? c.small.clampedToExtent() : c.small;
            const Image plain = plainKernel->apply(full.extent(), roi, {full, small, scale, 4.5, 0.02});
            const Image plainGeneral =
                general[0]->apply(full.extent(), roi, {full, small, 2.0, scale, 4.5, 0.02});
            const Image matrix = matrixKernel->apply(
                full.extent(), roi, {colourFull, small, scale, 4.5, 0.02, red, green, blue, bias});
            const Image matrixGeneral = general[1]->apply(
                full.extent(), roi, {colourFull, small, 2.0, scale, 4.5, 0.02, red, green, blue, bias});
            const imaging::Bitmap now = renderCounted(plain).bitmap,
                                  before = renderCounted(plainGeneral).bitmap;
            ASSERT_EQ(now.width, 160);
            ASSERT_EQ(before.width, 160);
            EXPECT_LE(largestDifference(now, before), 0.001f);
            EXPECT_LE(largestDifference(renderCounted(matrix).bitmap, renderCounted(matrixGeneral).bitmap),
                      0.001f);
        }
    }
}
