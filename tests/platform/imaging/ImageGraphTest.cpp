// The image graph and its renders on a surfaceless OpenGL ES context: extents, identities, tiles,
// colour matching and the working format.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/gl/Context.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Kernel.h"
#include "platform/imaging/Parameter.h"
#include "platform/imaging/detail/KernelConcatenation.h"

using base::AffineTransform;
using base::Rect;
using namespace imaging;

namespace {

// A bitmap whose pixel (x, y) (y from the top) has a smooth but distinct colour.
Bitmap gradientBitmap(int width, int height) {
    Bitmap bitmap = Bitmap::allocate(width, height, PixelFormat::RGBA8, ColorSpace::SRGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(
                x, y,
                {float(x) / float(width), float(y) / float(height), float((x * 7 + y * 3) % 32) / 31.f, 1.f});
    return bitmap;
}

// A kernel that gives its image as it is, read where it writes (it runs in the pass of the kernel
// under it).
std::shared_ptr<const Kernel> sameKernel() {
    return Kernel::fromSource("kernel vec4 same(Sampler image) { return sampleHere(image); }");
}

class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = Context::create();
        ASSERT_TRUE(context) << "no OpenGL ES 3 context (surfaceless EGL)";
    }
    std::shared_ptr<Context> context;
};

}  // namespace

TEST_F(ImagingTest, BitmapRoundTripKeepsRowOrder) {
    Bitmap source = gradientBitmap(37, 23);
    Image image = Image::fromBitmap(source);
    EXPECT_EQ(image.extent(), Rect(0, 0, 37, 23));
    auto rendered = context->render(image, image.extent(), PixelFormat::RGBA8, ColorSpace::SRGB);
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->width, 37);
    int worst = 0;
    for (std::size_t i = 0; i < source.data.size(); ++i)
        worst = std::max(worst, std::abs(int(source.data[i]) - int(rendered->data[i])));
    EXPECT_LE(worst, 1);  // sRGB -> linear half float -> sRGB
}

TEST_F(ImagingTest, ExtentsOfTransformsAndCrops) {
    Image image = Image::fromBitmap(gradientBitmap(40, 20));
    EXPECT_EQ(image.transformed(AffineTransform::translation(5, -3)).extent(), Rect(5, -3, 40, 20));
    EXPECT_EQ(image.transformed(AffineTransform::scale(0.5, 2)).extent(), Rect(0, 0, 20, 40));
    EXPECT_EQ(image.cropped(Rect(10, 5, 100, 100)).extent(), Rect(10, 5, 30, 15));
    EXPECT_TRUE(image.cropped(Rect(100, 100, 5, 5)).extent().isEmpty());
    EXPECT_TRUE(image.clampedToExtent().extent().isInfinite());
    EXPECT_TRUE(Image::constantColor(Color{1, 0, 0, 1}).extent().isInfinite());
    // Consecutive transforms fold; undoing one gives back the image itself.
    Image moved = image.transformed(AffineTransform::translation(3, 4));
    EXPECT_TRUE(moved.transformed(AffineTransform::translation(-3, -4)).isSameImage(image));
}

TEST_F(ImagingTest, IdentityFiltersReturnTheirInput) {
    Image image = Image::fromBitmap(gradientBitmap(8, 8));
    for (const char* name : {"CIAffineTransform", "CIColorMatrix", "CIColorControls", "CIGaussianBlur",
                             "CICrop", "CILanczosScaleTransform"}) {
        SCOPED_TRACE(name);
        auto filter = Filter::create(name);
        ASSERT_TRUE(filter);
        filter->setValue("inputImage", image);
        if (std::string(name) == "CIGaussianBlur") filter->setValue("inputRadius", 0.0);
        EXPECT_TRUE(filter->outputImage().isSameImage(image));
    }
    EXPECT_EQ(Filter::create("CINoSuchFilter"), nullptr);
    // A filter without identity inputs is never skipped.
    Image composite = image.applyingFilter("CISourceOverCompositing", {{"inputBackgroundImage", image}});
    EXPECT_FALSE(composite.isSameImage(image));
    EXPECT_TRUE(composite);
}

TEST_F(ImagingTest, TileOfRenderEqualsCropOfWholeRender) {
    Image image = Image::fromBitmap(gradientBitmap(96, 64));
    Image graph = image.applyingFilter("CIGaussianBlur", {{"inputRadius", 2.5}})
                      .transformed(AffineTransform::rotation(0.3).scaledBy(1.3, 0.9).translatedBy(4, -2))
                      .applyingFilter("CIColorControls", {{"inputSaturation", 1.4}});
    const Rect whole = Rect(0, 0, 100, 80);
    auto all = context->render(graph, whole, PixelFormat::RGBAh, ColorSpace::SRGB);
    ASSERT_TRUE(all);
    // A tiled render with small tiles and a render of one window both match the whole render.
    auto tiledContext = Context::create();
    tiledContext->setMaximumTileSize(16);
    auto tiled = tiledContext->render(graph, whole, PixelFormat::RGBAh, ColorSpace::SRGB);
    ASSERT_TRUE(tiled);
    const Rect window(30, 20, 24, 17);
    auto part = context->render(graph, window, PixelFormat::RGBAh, ColorSpace::SRGB);
    ASSERT_TRUE(part);
    float worst = 0;
    for (int y = 0; y < all->height; ++y)
        for (int x = 0; x < all->width; ++x) {
            auto a = all->pixel(x, y), b = tiled->pixel(x, y);
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(a[c] - b[c]));
        }
    for (int y = 0; y < part->height; ++y)
        for (int x = 0; x < part->width; ++x) {
            // Window row 0 is its top row: whole-render row (80 - (20 + 17)) + y.
            auto a = all->pixel(30 + x, 80 - 37 + y), b = part->pixel(x, y);
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(a[c] - b[c]));
        }
    EXPECT_LT(worst, 2e-3f);
}

TEST_F(ImagingTest, ColorMatchingOfKnownColours) {
    struct Case {
        const char* name;
        Color color;
        ColorSpace output;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {"sRGB red in P3",
         {1, 0, 0, 1, ColorSpace::SRGB},
         ColorSpace::DisplayP3,
         {0.9175f, 0.2003f, 0.1386f}},
        {"sRGB grey 0.5 in linear",
         {0.5, 0.5, 0.5, 1, ColorSpace::SRGB},
         ColorSpace::LinearSRGB,
         {0.2140f, 0.2140f, 0.2140f}},
        {"linear 0.5 in sRGB",
         {0.5, 0.5, 0.5, 1, ColorSpace::LinearSRGB},
         ColorSpace::SRGB,
         {0.7354f, 0.7354f, 0.7354f}},
        {"P3 green in sRGB (out of gamut, kept)",
         {0, 1, 0, 1, ColorSpace::DisplayP3},
         ColorSpace::SRGB,
         {-0.5116f, 1.0183f, -0.3107f}},
        {"sRGB white in grey", {1, 1, 1, 1, ColorSpace::SRGB}, ColorSpace::GrayGamma22, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rendered =
            context->render(Image::constantColor(c.color), Rect(0, 0, 2, 2), PixelFormat::RGBAh, c.output);
        ASSERT_TRUE(rendered);
        auto pixel = rendered->pixel(1, 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], c.expected[i], 4e-3) << i;
        // The CPU conversion agrees.
        RGB cpu = convert({c.color.red, c.color.green, c.color.blue}, c.color.colorSpace, c.output);
        EXPECT_NEAR(cpu.r, c.expected[0], 2e-3);
    }
}

TEST_F(ImagingTest, HalfFloatWorkingFormatKeepsValuesAboveOne) {
    Image bright = Image::constantColor(Color{0.8, 0.5, 0.2, 1, ColorSpace::LinearSRGB})
                       .applyingFilter("CIColorMatrix", {{"inputRVector", Vector{3, 0, 0, 0}}});
    auto rendered = context->render(bright, Rect(0, 0, 1, 1), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    ASSERT_TRUE(rendered);
    EXPECT_NEAR(rendered->pixel(0, 0)[0], 2.4f, 0.01f);
    auto eightBit = Context::create({.workingFormat = PixelFormat::RGBA8});
    auto clipped = eightBit->render(bright, Rect(0, 0, 1, 1), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    EXPECT_NEAR(clipped->pixel(0, 0)[0], 1.0f, 0.01f);
}

// An 8-bit working format fuses per-pixel kernels as a half-float one does, and each stage's value is
// what an 8-bit pass of its own would store: clipped to 0...1 and rounded to 1/255.
TEST(ImagingEightBit, StagesFuseAndKeepTheirValuesAsAnEightBitPassStoresThem) {
    std::string error;
    auto tripled = Kernel::fromSource(
        "kernel vec4 tripled(Sampler image) { vec4 c = sampleHere(image); "
        "return vec4(c.rgb * 3.0 + 0.3 / 255.0, c.a); }",
        &error);
    auto scaled = Kernel::fromSource(
        "kernel vec4 scaled(Sampler image) { vec4 c = sampleHere(image); return vec4(c.rgb * 0.4, c.a); }",
        &error);
    ASSERT_TRUE(tripled && scaled) << error;
    constexpr int width = 128;
    Bitmap ramp = Bitmap::allocate(width, 1, PixelFormat::RGBA8, ColorSpace::None);
    for (int x = 0; x < width; ++x) ramp.setPixel(x, 0, {x / 255.f, 0, 0, 1});
    const Image source = Image::fromBitmap(ramp);
    const Image graph = scaled->apply(source.extent(), {tripled->apply(source.extent(), {source})});
    ContextOptions options;
    options.workingFormat = PixelFormat::RGBA8;
    options.workingColorSpace = ColorSpace::None;
    auto context = Context::create(options);
    ASSERT_TRUE(context);
    const auto before = context->statistics();
    auto rendered = context->render(graph, source.extent(), PixelFormat::RGBAh, ColorSpace::None);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(context->statistics().passes - before.passes, 1u);
    for (int x = 0; x < width; ++x) {
        // The tripled value as stored, 3x / 255 at most 1 (the added 0.3 / 255 rounds away), then
        // scaled and stored again before the output's match (no ties to round).
        const double stored = std::min(3.0 * x, 255.0);
        ASSERT_NEAR(rendered->pixel(x, 0)[0], std::round(0.4 * stored) / 255.0, 1e-3) << x;
    }
}

TEST_F(ImagingTest, CustomKernelWithRegionOfInterest) {
    std::string error;
    auto kernel = Kernel::fromSource(R"(
kernel vec4 shiftRight(Sampler image, float amount) {
    return sampleAt(image, destCoord() - vec2(amount, 0.0));
})",
                                     &error);
    ASSERT_TRUE(kernel) << error;
    EXPECT_EQ(kernel->name(), "shiftRight");
    ASSERT_EQ(kernel->arguments().size(), 2u);
    Image source = Image::fromBitmap(gradientBitmap(16, 4));
    Image shifted = kernel->apply(source.extent().offsetBy(5, 0),
                                  [](int, const Rect& r) { return r.offsetBy(-5, 0); }, {source, 5.0});
    EXPECT_EQ(context->regionOfInterestForImage(shifted, Rect(10, 0, 4, 4), source), Rect(5, 0, 4, 4));
    auto a = context->render(source, Rect(3, 0, 4, 4));
    auto b = context->render(shifted, Rect(8, 0, 4, 4));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, b->data);
    EXPECT_FALSE(Kernel::fromSource("kernel vec4 broken(Sampler image) { return nonsense; }", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ImagingTest, CompositingAndCrop) {
    Image red = Image::constantColor(Color{1, 0, 0, 0.5}).cropped(Rect(0, 0, 2, 2));
    Image blue = Image::constantColor(Color{0, 0, 1, 1}).cropped(Rect(0, 0, 4, 4));
    Image over = red.compositedOver(blue);
    EXPECT_EQ(over.extent(), Rect(0, 0, 4, 4));
    auto rendered = context->render(over, over.extent(), PixelFormat::RGBA8, ColorSpace::LinearSRGB);
    ASSERT_TRUE(rendered);
    auto bottomLeft = rendered->pixel(0, 3), topRight = rendered->pixel(3, 0);
    // Half-transparent red over opaque blue, in linear light: (0.5, 0, 0.5, 1).
    EXPECT_NEAR(bottomLeft[0], 0.5f, 0.01f);
    EXPECT_NEAR(bottomLeft[2], 0.5f, 0.01f);
    EXPECT_NEAR(topRight[2], 1.0f, 0.01f);
    EXPECT_NEAR(topRight[0], 0.0f, 0.01f);
}

TEST(ImagingDraw, DrawsIntoTheBoundFramebufferAndTextures) {
    auto glContext = gl::Context::create();
    ASSERT_TRUE(glContext && glContext->makeCurrent());
    auto context = Context::create({}, glContext);
    ASSERT_TRUE(context);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Opaque red drawn into the right half only.
    Image red = Image::constantColor(Color{1, 0, 0, 1}).cropped(Rect(0, 0, 2, 2));
    ASSERT_TRUE(context->draw(red, Rect(4, 0, 4, 8), Rect(0, 0, 2, 2)));
    std::uint8_t left[4] = {}, right[4] = {};
    glReadPixels(1, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(6, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(left[3], 0);
    EXPECT_EQ(right[0], 255);
    EXPECT_EQ(right[3], 255);
    // Render to a texture, flipped and not: row 0 is the bottom of the rectangle unless flipped.
    Image bottomRed = Image::constantColor(Color{1, 0, 0, 1})
                          .cropped(Rect(0, 0, 8, 1))
                          .compositedOver(Image::constantColor(Color{0, 0, 1, 1}).cropped(Rect(0, 0, 8, 8)));
    for (bool flipped : {false, true}) {
        ASSERT_TRUE(
            context->renderToTexture(bottomRed, texture, 8, 8, Rect(0, 0, 8, 8), ColorSpace::SRGB, flipped));
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        std::uint8_t row0[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, row0);
        EXPECT_EQ(row0[0], flipped ? 0 : 255) << flipped;
    }
    // A blur between per-pixel kernels, by one compute pass straight into the texture (an image it can
    // write), gives the drawn passes' pixels, flipped and not.
    GLuint larger = 0;
    glGenTextures(1, &larger);
    glBindTexture(GL_TEXTURE_2D, larger);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 40, 50);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, larger, 0);
    const Image sharpened =
        Image::fromBitmap(gradientBitmap(40, 50))
            .applyingFilter("CIColorMatrix", {{"inputBiasVector", Vector{0.1, 0.0, 0.0, 0.0}}})
            .applyingFilter("CIUnsharpMask", {{"inputRadius", 2.0}, {"inputIntensity", 0.9}});
    for (bool flipped : {false, true}) {
        std::vector<std::uint8_t> pixels[2];
        for (int road = 0; road < 2; ++road) {
            ContextOptions options;
            options.computePasses =
                road ? ContextOptions::ComputePasses::Always : ContextOptions::ComputePasses::Never;
            auto own = Context::create(options, glContext);
            const auto before = own->statistics();
            ASSERT_TRUE(own->renderToTexture(sharpened, larger, 40, 50, Rect(0, 0, 40, 50), ColorSpace::SRGB,
                                             flipped));
            if (road) {
                EXPECT_EQ(own->statistics().passes - before.passes, 1u);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            pixels[road].resize(40 * 50 * 4);
            glReadPixels(0, 0, 40, 50, GL_RGBA, GL_UNSIGNED_BYTE, pixels[road].data());
        }
        for (std::size_t i = 0; i < pixels[0].size(); ++i)
            ASSERT_NEAR(pixels[0][i], pixels[1][i], 1) << "byte " << i << (flipped ? ", flipped" : "");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &larger);
    gl::Context::clearCurrent();
}

// Per-pixel kernels that follow a kernel run in its pass: the same pixels as one pass per kernel (a
// crop larger than the image between them keeps them apart), and the shader really is shared.
TEST_F(ImagingTest, ConcatenatedKernelsGiveThePixelsOfSeparatePasses) {
    auto spread = Kernel::fromSource(R"(
kernel vec4 spread(Sampler image) {
    return 0.5 * (sampleAt(image, destCoord() + vec2(1.0, 0.0)) + sampleAt(image, destCoord() - vec2(0.0, 1.0)));
})");
    auto tint =
        Kernel::fromSource("kernel vec4 tint(Sampler image, vec4 c) { return sampleHere(image) * c; }");
    auto mixIn = Kernel::fromSource(R"(
kernel vec4 mixIn(Sampler image, Sampler other, float amount) {
    return mix(sampleHere(image), sampleHere(other), amount) + vec4(destCoord().x * 0.001, 0.0, 0.0, 0.0);
})");
    ASSERT_TRUE(spread && tint && mixIn);
    ASSERT_TRUE(detail::concatenatedKernel(spread, {{tint, 0}, {mixIn, 0}})) << "the stages share a shader";

    const Image source = Image::fromBitmap(gradientBitmap(48, 40));
    const Rect extent = source.extent();
    auto spreadRoi = [](int, const Rect& r) { return r.insetBy(-1, -1); };
    const Rect everything(-100, -100, 400, 400);
    auto graph = [&](bool apart) {
        auto keep = [&](const Image& image) { return apart ? image.cropped(everything) : image; };
        Image image = spread->apply(extent, spreadRoi, {source});
        image = tint->apply(extent, {keep(image), Vector{0.9, 0.8, 1.1, 1.0}});
        return mixIn->apply(extent, {keep(image), source, 0.25});
    };
    for (const Rect& rect : {extent, Rect(7, 5, 20, 17)}) {
        auto together = context->render(graph(false), rect, PixelFormat::RGBA8, ColorSpace::SRGB);
        auto apart = context->render(graph(true), rect, PixelFormat::RGBA8, ColorSpace::SRGB);
        ASSERT_TRUE(together && apart);
        ASSERT_EQ(together->data.size(), apart->data.size());
        // Separate passes round their intermediates to half floats; one pass keeps full floats.
        int worst = 0;
        for (std::size_t i = 0; i < apart->data.size(); ++i)
            worst = std::max(worst, std::abs(int(together->data[i]) - int(apart->data[i])));
        EXPECT_LE(worst, 1);
    }
}

// The Gaussian's taps are the discrete kernel exp(-i^2 / 2 sigma^2) over 3 sigma either side, normalised
// over all of them, the surroundings transparent: a noisy picture read straight from its pixels and
// drawn by a kernel first, at deviations with an even and an odd number of taps on each side.
TEST_F(ImagingTest, SmallGaussianBlurIsTheDiscreteKernelsSum) {
    // More than one compute strip across and segment down, neither a whole number of them.
    const int width = 141, height = 301;
    Bitmap noise = Bitmap::allocate(width, height, PixelFormat::RGBA8, ColorSpace::LinearSRGB);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float((seed >> 8) & 0xff) / 255.f;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) noise.setPixel(x, y, {next(), next(), next(), 1.f});
    struct Case {
        const char* name;
        bool drawnFirst;
        double sigma;
        ContextOptions::ComputePasses road;
    };
    // Drawn passes, and one compute pass (its input read straight, or a kernel computed in the pass).
    using Road = ContextOptions::ComputePasses;
    for (const Case& c : {Case{"straight, sigma 1", false, 1.0, Road::Never},
                          Case{"straight, sigma 1.7", false, 1.7, Road::Never},
                          Case{"drawn first, sigma 2", true, 2.0, Road::Never},
                          Case{"drawn first, sigma 1.3", true, 1.3, Road::Never},
                          Case{"compute, straight, sigma 1", false, 1.0, Road::Always},
                          Case{"compute, straight, sigma 2.6", false, 2.6, Road::Always},
                          Case{"compute, kernel input, sigma 2", true, 2.0, Road::Always}}) {
        SCOPED_TRACE(c.name);
        ContextOptions options;
        options.computePasses = c.road;
        auto own = Context::create(options);
        Image input = Image::fromBitmap(noise);
        if (c.drawnFirst)
            input = input.applyingFilter("CIColorMatrix", {{"inputBiasVector", Vector{0.0, 0.0, 0.0, 0.0}}});
        const Image blurred = input.applyingFilter("CIGaussianBlur", {{"inputRadius", c.sigma}});
        const auto before = own->statistics();
        auto rendered =
            own->render(blurred, Rect(0, 0, width, height), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        if (c.road == Road::Always) {
            EXPECT_EQ(own->statistics().passes - before.passes, 1u);
        }
        ASSERT_TRUE(rendered);
        const int radius = int(std::ceil(3 * c.sigma));
        std::vector<double> weights(radius + 1);
        double total = 0;
        for (int i = 0; i <= radius; ++i) {
            weights[i] = std::exp(-i * i / (2 * c.sigma * c.sigma));
            total += i ? 2 * weights[i] : weights[i];
        }
        // Across, then down, in the bitmap's rows (the kernel is symmetric).
        std::vector<double> across(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    if (x + i >= 0 && x + i < width) sum += weights[std::abs(i)] * noise.pixel(x + i, y)[0];
                across[std::size_t(y) * width + x] = sum / total;
            }
        double worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    if (y + i >= 0 && y + i < height)
                        sum += weights[std::abs(i)] * across[std::size_t(y + i) * width + x];
                worst = std::max(worst, std::fabs(rendered->pixel(x, y)[0] - sum / total));
            }
        EXPECT_LT(worst, 2e-3);
    }
}

// A large Gaussian (blurred at reduced resolution) still follows the exact profile across a step
// edge, and a tile of it equals the same rectangle of the whole.
TEST_F(ImagingTest, LargeGaussianBlurFollowsTheGaussianProfile) {
    Bitmap step = Bitmap::allocate(240, 30, PixelFormat::RGBA8, ColorSpace::LinearSRGB);
    for (int y = 0; y < step.height; ++y)
        for (int x = 0; x < step.width; ++x) step.setPixel(x, y, {x >= 120 ? 1.f : 0.f, 0.5f, 0.f, 1.f});
    const double sigma = 24;
    const Image blurred =
        Image::fromBitmap(step).clampedToExtent().applyingFilter("CIGaussianBlur", {{"inputRadius", sigma}});
    const Rect whole(0, 0, 240, 30);
    auto rendered = context->render(blurred, whole, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    ASSERT_TRUE(rendered);
    double worst = 0;
    for (int x = 0; x < 240; ++x) {
        const double expected = 0.5 * (1 + std::erf((x + 0.5 - 120) / (sigma * std::sqrt(2.0))));
        worst = std::max(worst, std::fabs(rendered->pixel(x, 15)[0] - expected));
    }
    EXPECT_LT(worst, 0.02);
    const Rect tile(37, 4, 90, 19);
    auto part = context->render(blurred, tile, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    ASSERT_TRUE(part);
    double tileWorst = 0;
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 90; ++x)
            tileWorst = std::max(tileWorst, double(std::fabs(part->pixel(x, y)[0] -
                                                             rendered->pixel(37 + x, 30 - 4 - 19 + y)[0])));
    EXPECT_LT(tileWorst, 2e-3);
}

// A marked pixel lands where the transform puts it, read directly, through a crop and through a
// kernel that reads the transformed image (transforms are sampled, not drawn, and crops of them too).
TEST_F(ImagingTest, TransformedPixelsLandWhereTheTransformPutsThem) {
    Bitmap marked = Bitmap::allocate(20, 20, PixelFormat::RGBA8, ColorSpace::SRGB);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) marked.setPixel(x, y, {0, 0, 0, 1});
    marked.setPixel(3, 20 - 1 - 5, {1, 0, 0, 1});  // working-space pixel (3, 5): y counts up
    const Image source = Image::fromBitmap(marked);
    struct Case {
        const char* name;
        AffineTransform transform;
        int x, y;  // where pixel (3, 5) lands
    };
    const Case cases[] = {
        {"translation", AffineTransform::translation(7, 2), 10, 7},
        {"quarter turn", AffineTransform::rotation(M_PI / 2).translatedBy(0, -20), 14, 3},
    };
    auto tint = Kernel::fromSource("kernel vec4 tint(Sampler image) { return sampleHere(image) * 0.5; }");
    ASSERT_TRUE(tint);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Image moved = source.transformed(test.transform);
        const Rect area(0, 0, 30, 30);
        for (const Image& image : {moved, moved.cropped(Rect(test.x - 2, test.y - 2, 5, 5)),
                                   tint->apply(moved.extent(), {moved})}) {
            auto rendered = context->render(image, area, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
            ASSERT_TRUE(rendered);
            int foundX = -1, foundY = -1;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 30; ++x)
                    if (rendered->pixel(x, y)[0] > 0.2f) foundX = x, foundY = 30 - 1 - y;
            EXPECT_EQ(foundX, test.x);
            EXPECT_EQ(foundY, test.y);
        }
    }
}

// Two contexts of one share group rendering at the same time on two threads, each through intermediate
// textures of the same size (a blur): every render gives its own colour, never the other's nor a blank.
TEST(ImagingSharedContexts, ConcurrentRendersOfOneShareGroupKeepTheirOwnPixels) {
    auto first = gl::Context::create();
    ASSERT_TRUE(first);
    auto second = gl::Context::create(first->shareGroup());
    ASSERT_TRUE(second);
    std::atomic<int> wrong{0};
    auto work = [&wrong](const std::shared_ptr<gl::Context>& gl, Color colour) {
        if (!gl->makeCurrent()) {
            ++wrong;
            return;
        }
        auto context = Context::create({}, gl);
        const Image image = Image::constantColor(colour)
                                .cropped(Rect(0, 0, 64, 64))
                                .clampedToExtent()
                                .applyingFilter("CIGaussianBlur", {{"inputRadius", 3.0}})
                                .cropped(Rect(0, 0, 64, 64));
        for (int i = 0; i < 60; ++i) {
            auto pixels =
                context ? context->render(image, Rect(0, 0, 64, 64), PixelFormat::RGBA8, ColorSpace::SRGB)
                        : std::nullopt;
            if (!pixels) {
                ++wrong;
                continue;
            }
            const auto p = pixels->pixel(32, 32);
            if (std::fabs(p[0] - colour.red) > 0.05 || std::fabs(p[2] - colour.blue) > 0.05) ++wrong;
        }
        gl::Context::clearCurrent();
    };
    std::thread a(work, first, Color{1, 0, 0, 1});
    std::thread b(work, second, Color{0, 0, 1, 1});
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Kernels prepared on a worker's context are rendered by another context of the group, which links its
// own programs from the shaders the worker compiled.
TEST(ImagingSharedContexts, KernelsPreparedOnAWorkerRenderOnAnotherContext) {
    auto main = gl::Context::create();
    ASSERT_TRUE(main);
    int prepared = 0;
    std::thread([&] {
        auto worker = gl::Context::create(main->shareGroup());
        if (!worker || !worker->makeCurrent()) return;
        if (auto context = Context::create({}, worker)) prepared = context->prepareKernels();
        gl::Context::clearCurrent();
    }).join();
    EXPECT_GT(prepared, 7);  // the framework's own kernels and the built-in filters' ones
    ASSERT_TRUE(main->makeCurrent());
    auto context = Context::create({}, main);
    ASSERT_TRUE(context);
    const Image image =
        Image::constantColor(Color{0, 1, 0, 1}).cropped(Rect(0, 0, 8, 8)).applyingFilter("CIColorInvert", {});
    auto pixels = context->render(image, Rect(0, 0, 8, 8), PixelFormat::RGBA8, ColorSpace::SRGB);
    ASSERT_TRUE(pixels);
    const auto p = pixels->pixel(4, 4);
    EXPECT_NEAR(p[0], 1, 0.01);
    EXPECT_NEAR(p[1], 0, 0.01);
    EXPECT_NEAR(p[2], 1, 0.01);
    gl::Context::clearCurrent();
}

TEST_F(ImagingTest, NodeReadByTwoConsumersIsRenderedOnce) {
    const Bitmap pixels = gradientBitmap(48, 32);
    auto branch = [&] {
        return Image::fromBitmap(pixels).applyingFilter(
            "CIColorMatrix",
            {{"inputBiasVector", Vector{0.05, 0, 0, 0}}, {"inputAVector", Vector{0, 0, 0, 0.6}}});
    };
    const Image shared = branch();
    auto passesOf = [&](const Image& image) {
        const auto before = context->statistics();
        auto rendered = context->render(image, image.extent(), PixelFormat::RGBA8, ColorSpace::SRGB);
        EXPECT_TRUE(rendered);
        return std::pair{context->statistics().passes - before.passes, std::move(*rendered)};
    };
    const auto [branchPasses, branchPixels] = passesOf(shared);
    // Read twice over the same region: one pass more than the branch alone (the compositing).
    const auto [overPasses, overPixels] = passesOf(shared.compositedOver(shared));
    EXPECT_EQ(overPasses, branchPasses + 1);
    auto largestDifference = [](const Bitmap& a, const Bitmap& b) {
        int largest = 0;
        for (std::size_t i = 0; i < a.data.size(); ++i)
            largest = std::max(largest, std::abs(int(a.data[i]) - int(b.data[i])));
        return largest;
    };
    // Half-float intermediates in other places: the same pixels to within a level.
    EXPECT_LE(largestDifference(overPixels, passesOf(branch().compositedOver(branch())).second), 1);

    // Read over different regions (a blur needs more than the region): still drawn once, over the
    // union, with the pixels of two separate branches.
    auto blurredOver = [](const Image& top, const Image& bottom) {
        return top.applyingFilter("CIGaussianBlur", {{"inputRadius", 3.0}})
            .cropped(bottom.extent())
            .compositedOver(bottom);
    };
    const auto [sharedPasses, sharedPixels] = passesOf(blurredOver(shared, shared));
    const auto [separatePasses, separatePixels] = passesOf(blurredOver(branch(), branch()));
    EXPECT_LT(sharedPasses, separatePasses);
    EXPECT_LE(largestDifference(sharedPixels, separatePixels), 1);
}

TEST(ImagingColourMatch, MatchesRunInsideTheKernelPassesBesideThem) {
    const Bitmap pixels = gradientBitmap(24, 16);
    const Image input = Image::fromBitmap(pixels);
    // A match and its inverse cancel as the graph is built (not into grey, which drops the colour).
    EXPECT_TRUE(input.colorMatchedFromWorkingSpace(ColorSpace::DisplayP3)
                    .colorMatchedToWorkingSpace(ColorSpace::DisplayP3)
                    .isSameImage(input));
    EXPECT_FALSE(input.colorMatchedFromWorkingSpace(ColorSpace::GrayGamma22)
                     .colorMatchedToWorkingSpace(ColorSpace::GrayGamma22)
                     .isSameImage(input));

    // A filter that works in Display P3: the file's match, the matches around the filter and the
    // output's run in the filter's pass and the output pass, in either working format.
    const Image graph = input.colorMatchedFromWorkingSpace(ColorSpace::DisplayP3)
                            .applyingFilter("CIColorMatrix", {{"inputRVector", Vector{0.8, 0, 0, 0}}})
                            .colorMatchedToWorkingSpace(ColorSpace::DisplayP3);
    for (PixelFormat working : {PixelFormat::RGBAh, PixelFormat::RGBA8}) {
        SCOPED_TRACE(working == PixelFormat::RGBAh ? "half float" : "8 bits");
        ContextOptions options;
        options.workingFormat = working;
        auto context = Context::create(options);
        ASSERT_TRUE(context);
        const auto before = context->statistics();
        auto rendered = context->render(graph, graph.extent(), PixelFormat::RGBAh, ColorSpace::SRGB);
        ASSERT_TRUE(rendered);
        EXPECT_LE(context->statistics().passes - before.passes, 2u);
        for (auto [x, y] : {std::pair{0, 0}, {23, 0}, {5, 9}, {23, 15}}) {
            const auto source = pixels.pixel(x, y);
            RGB p3 = convert({source[0], source[1], source[2]}, ColorSpace::SRGB, ColorSpace::DisplayP3);
            p3.r *= 0.8;
            const RGB expected = convert(p3, ColorSpace::DisplayP3, ColorSpace::SRGB);
            const auto pixel = rendered->pixel(x, y);
            const double tolerance = working == PixelFormat::RGBAh ? 4e-3 : 8e-3;
            EXPECT_NEAR(pixel[0], expected.r, tolerance) << x << "," << y;
            EXPECT_NEAR(pixel[1], expected.g, tolerance) << x << "," << y;
            EXPECT_NEAR(pixel[2], expected.b, tolerance) << x << "," << y;
        }
    }
}

TEST(ImagingDownsampling, FourfoldReductionOfAFineCheckerboardDoesNotAlias) {
    // Squares of two pixels, offset by one: every 4 x 4 block holds as much black as white, while a
    // single sample at each block's centre lands inside one square.
    Bitmap checkerboard = Bitmap::allocate(64, 64, PixelFormat::RGBA8, ColorSpace::LinearSRGB);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float v = ((x + 1) / 2 + (y + 1) / 2) % 2 ? 1.f : 0.f;
            checkerboard.setPixel(x, y, {v, v, v, 1.f});
        }
    const Image reduced = Image::fromBitmap(checkerboard).transformed(AffineTransform::scale(0.25, 0.25));
    // Furthest any inner pixel of the 16 x 16 result lies from the mean grey (0.5 in linear light).
    auto aliasing = [&](bool highQuality) {
        ContextOptions options;
        options.highQualityDownsampling = highQuality;
        auto context = Context::create(options);
        EXPECT_TRUE(context);
        if (!context) return 1.0;
        auto rendered =
            context->render(reduced, Rect(0, 0, 16, 16), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        EXPECT_TRUE(rendered);
        if (!rendered) return 1.0;
        double worst = 0;
        for (int y = 1; y < 15; ++y)
            for (int x = 1; x < 15; ++x)
                worst = std::max(worst, std::abs(double(rendered->pixel(x, y)[0]) - 0.5));
        return worst;
    };
    EXPECT_LE(aliasing(true), 0.02);
    EXPECT_GE(aliasing(false), 0.4);  // the fixture does alias under one bilinear sample per pixel
}

// A reduction by a whole factor over 2 gives each output pixel the mean of the input pixels it covers,
// for odd and even factors, clamped edges repeating their outermost pixels (the area reaching past
// them as a tile of a clamped image does).
TEST(ImagingDownsampling, WholeFactorReductionsAreTheMeansOfTheCoveredPixels) {
    constexpr int kWidth = 48, kHeight = 36;
    Bitmap source = Bitmap::allocate(kWidth, kHeight, PixelFormat::RGBA8, ColorSpace::LinearSRGB);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            source.setPixel(x, y,
                            {float((x * 37 + y * 11) % 17) / 16.f, float(y) / kHeight,
                             float((x * 7 + y * 3) % 32) / 31.f, 1.f});
    ContextOptions options;
    options.highQualityDownsampling = true;
    auto context = Context::create(options);
    ASSERT_TRUE(context);
    for (const int factor : {3, 4, 6})
        for (const bool clamped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << (clamped ? ", clamped" : ""));
            Image image = Image::fromBitmap(source);
            if (clamped) image = image.clampedToExtent();
            image = image.transformed(AffineTransform::scale(1.0 / factor, 1.0 / factor));
            // Clamped, the area reaches two output pixels past the left and right, one past the top
            // and bottom.
            const int outWidth = kWidth / factor, outHeight = kHeight / factor;
            const Rect area =
                clamped ? Rect(-2, -1, outWidth + 4, outHeight + 2) : Rect(0, 0, outWidth, outHeight);
            auto rendered = context->render(image, area, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
            ASSERT_TRUE(rendered);
            double worst = 0;
            for (int y = 0; y < rendered->height; ++y)
                for (int x = 0; x < rendered->width; ++x) {
                    // Working-space rows count from the bottom, bitmap rows from the top.
                    const int outX = int(area.minX()) + x, outY = int(area.maxY()) - 1 - y;
                    std::array<double, 3> mean{};
                    for (int j = outY * factor; j < (outY + 1) * factor; ++j)
                        for (int i = outX * factor; i < (outX + 1) * factor; ++i) {
                            const auto p = source.pixel(std::clamp(i, 0, kWidth - 1),
                                                        kHeight - 1 - std::clamp(j, 0, kHeight - 1));
                            for (int c = 0; c < 3; ++c) mean[c] += p[c] / double(factor * factor);
                        }
                    const auto pixel = rendered->pixel(x, y);
                    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(pixel[c] - mean[c]));
                }
            // Within one level of the 8-bit source (a filtered read of an 8-bit texture may round).
            EXPECT_LE(worst, 1.0 / 255);
        }
}

// An edge clamp repeats the outermost pixels of whatever it clamps, however that was moved, turned
// or cropped: beyond the extent each pixel is its nearest pixel inside, and inside nothing changes.
TEST_F(ImagingTest, EdgeClampRepeatsTheOutermostPixels) {
    const Image source = Image::fromBitmap(gradientBitmap(24, 16));
    struct Case {
        const char* name;
        Image image;
    };
    const Case cases[] = {
        {"bitmap", source},
        {"moved", source.transformed(AffineTransform::translation(3, -2))},
        {"enlarged", source.transformed(AffineTransform::scale(2, 1.5))},
        {"turned", source.transformed(AffineTransform::rotation(M_PI / 2).translatedBy(0, -24))},
        {"cropped", source.cropped(Rect(2, 3, 15, 9))},
        {"moved and cropped",
         source.transformed(AffineTransform::translation(3, -2)).cropped(Rect(5, 0, 9, 9))},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Rect extent = test.image.extent();
        const Rect area = extent.insetBy(-4, -3);
        auto inside = context->render(test.image, extent, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        auto clamped =
            context->render(test.image.clampedToExtent(), area, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        ASSERT_TRUE(inside && clamped);
        float worst = 0;
        for (int y = 0; y < clamped->height; ++y)
            for (int x = 0; x < clamped->width; ++x) {
                // Rows run top down in both bitmaps; the area reaches 4 columns and 3 rows further out.
                const int insideX = std::clamp(x - 4, 0, inside->width - 1);
                const int insideY = std::clamp(y - 3, 0, inside->height - 1);
                const auto expected = inside->pixel(insideX, insideY), pixel = clamped->pixel(x, y);
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(expected[c] - pixel[c]));
            }
        EXPECT_LE(worst, 1e-3f);
    }
}

// A picture clamped, scaled down and cropped, as a save at a smaller scale takes it: the clamp and the
// crop are applied as the output pass samples the upload, and the pixels are those of that sampling.
TEST(ImagingEdgeClamp, ClampScaleAndCropOfAnUploadDrawOnlyTheOutputPass) {
    ContextOptions options;
    options.workingColorSpace = ColorSpace::None;  // values interpolate as stored
    auto context = Context::create(options);
    ASSERT_TRUE(context);
    constexpr int width = 40, height = 30;
    Bitmap ramp = Bitmap::allocate(width, height, PixelFormat::RGBA8, ColorSpace::None);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ramp.setPixel(x, y, {float(x) / 64.f, float(y) / 64.f, 0, 1});
    const Image graph = Image::fromBitmap(ramp)
                            .clampedToExtent()
                            .transformed(AffineTransform::scale(0.5, 0.5))
                            .cropped(Rect(-3, -2, 26, 19));
    // Bilinear samples of the ramp at twice each output pixel's centre, with positions held on the
    // centres of the outermost pixels.
    auto expected = [](double position, int size) {
        return std::clamp(position - 0.5, 0.0, double(size - 1)) / 64.0;
    };
    // The whole output, a window inside the picture (a tile, which uploads only its part of the
    // picture) and a window reaching past its corner.
    for (const Rect& window : {graph.extent(), Rect(4, 3, 9, 7), Rect(-3, -2, 6, 5)}) {
        SCOPED_TRACE(window.description());
        const auto before = context->statistics();
        auto rendered = context->render(graph, window, PixelFormat::RGBAh, ColorSpace::None);
        ASSERT_TRUE(rendered);
        EXPECT_EQ(context->statistics().passes - before.passes, 1u);
        for (int y = 0; y < rendered->height; ++y)
            for (int x = 0; x < rendered->width; ++x) {
                const double outputX = window.minX() + x + 0.5;
                const double outputY = window.minY() + (rendered->height - 1 - y) + 0.5;
                const auto pixel = rendered->pixel(x, y);
                ASSERT_NEAR(pixel[0], expected(2 * outputX, width), 2e-3) << x << "," << y;
                // Bitmap rows run top down, working-space rows bottom up.
                ASSERT_NEAR(pixel[1], (height - 1) / 64.0 - expected(2 * outputY, height), 2e-3)
                    << x << "," << y;
                ASSERT_NEAR(pixel[3], 1.0, 1e-3);
            }
    }
}

// A move by whole pixels reads each texel as it is, so the file's match into the working space and a
// match back out after the move cancel: one pass, and the file's own values.
TEST_F(ImagingTest, MatchesAroundAWholePixelMoveCancel) {
    const Bitmap pixels = gradientBitmap(24, 16);
    const Image graph = Image::fromBitmap(pixels)
                            .transformed(AffineTransform::translation(3, -2))
                            .cropped(Rect(3, -2, 20, 14))
                            .colorMatchedFromWorkingSpace(ColorSpace::SRGB);
    ContextOptions options;
    options.workingColorSpace = ColorSpace::SRGB;  // no match at all
    auto srgbContext = Context::create(options);
    ASSERT_TRUE(srgbContext);
    for (auto* renderer : {context.get(), srgbContext.get()}) {
        const auto before = renderer->statistics();
        auto rendered =
            renderer->render(graph, graph.extent(), PixelFormat::RGBA8, renderer->workingColorSpace());
        ASSERT_TRUE(rendered);
        EXPECT_EQ(renderer->statistics().passes - before.passes, 1u);
        // Working-space (3, -2) is the bitmap's bottom-left pixel: the rendered rows are the source's
        // first 14 rows (top down), from column 0.
        int worst = 0;
        for (int y = 0; y < rendered->height; ++y)
            for (int x = 0; x < rendered->width; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(int(rendered->row(y)[4 * x + c]) -
                                                     int(pixels.row(y + 2)[4 * x + c])));
        EXPECT_LE(worst, 1);
    }
}

// A kernel that reads one image where it writes and another anywhere (a look-up table): the file's
// colour match of the first runs as the kernel samples it, while the table is read as it is.
TEST_F(ImagingTest, MatchOfAnImageReadOnlyHereRunsInTheKernelBesideALookUpTable) {
    auto scaled = Kernel::fromSource(R"(
kernel vec4 scaledByTable(Sampler image, Sampler table) {
    return sampleHere(image) * sampleAt(table, vec2(1.5, 0.5)).r;
})");
    ASSERT_TRUE(scaled);
    Bitmap table = Bitmap::allocate(2, 1, PixelFormat::RGBA8, ColorSpace::None);
    table.setPixel(0, 0, {0, 0, 0, 1});
    table.setPixel(1, 0, {1, 1, 1, 1});  // the pixel the kernel reads: the image unchanged
    const Bitmap pixels = gradientBitmap(24, 16);
    const Image tableImage = Image::fromBitmap(table);
    const Rect tableExtent = tableImage.extent();
    const Image graph = scaled->apply(
        Rect(0, 0, 24, 16), [tableExtent](int index, const Rect& d) { return index == 0 ? d : tableExtent; },
        {Image::fromBitmap(pixels), tableImage});
    const auto before = context->statistics();
    auto rendered = context->render(graph, graph.extent(), PixelFormat::RGBA8, ColorSpace::SRGB);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(context->statistics().passes - before.passes, 1u);  // the kernel with the output match
    int worst = 0;
    for (std::size_t i = 0; i < pixels.data.size(); ++i)
        worst = std::max(worst, std::abs(int(pixels.data[i]) - int(rendered->data[i])));
    EXPECT_LE(worst, 1);
}

// A bitmap matched ahead on the CPU renders as its GPU match does, and scaled it needs no pass of
// its own; the same pixels asked again give the kept image.
TEST_F(ImagingTest, BitmapMatchedAheadRendersAsItsGPUMatchWithoutItsPass) {
    Bitmap source = gradientBitmap(24, 16);
    for (int x = 0; x < 24; ++x) source.setPixel(x, 0, {0.3f * x / 24.f, 0.1f, 0.2f, 0.3f * x / 24.f});
    const Image image = Image::fromBitmap(source);
    const Image matched = image.bitmapMatchedTo(context->workingColorSpace());
    ASSERT_NE(matched.bitmap(), nullptr);
    EXPECT_EQ(matched.bitmap()->colorSpace, context->workingColorSpace());
    EXPECT_TRUE(Image::fromBitmap(source).bitmapMatchedTo(context->workingColorSpace()).isSameImage(matched));
    EXPECT_TRUE(matched.bitmapMatchedTo(context->workingColorSpace()).isSameImage(matched));
    const AffineTransform scale = AffineTransform::scale(1.5, 1.25);
    auto render = [&](const Image& input) {
        const auto before = context->statistics();
        auto bitmap = context->render(input.transformed(scale), Rect(0, 0, 36, 20), PixelFormat::RGBAh,
                                      ColorSpace::SRGB);
        return std::pair{context->statistics().passes - before.passes, std::move(bitmap)};
    };
    auto [gpuPasses, gpu] = render(image);
    auto [aheadPasses, ahead] = render(matched);
    ASSERT_TRUE(gpu && ahead);
    EXPECT_EQ(aheadPasses, 1u);
    EXPECT_EQ(gpuPasses, 2u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 36; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(ahead->pixel(x, y)[c], gpu->pixel(x, y)[c], 2e-3f)
                    << "channel " << c << " at (" << x << ", " << y << ")";
}

// A kernel's result matched twice (decoded from an encoding it is not in, then again) and read through
// a move: both matches run in the kernel's pass, and the pixels are those of the matches in turn.
TEST_F(ImagingTest, MatchesOfAKernelResultRunInItsPass) {
    std::string error;
    // A region of interest keeps it from joining the output pass: it is drawn on its own.
    auto kernel = Kernel::fromSource(
        "kernel vec4 dimmedCopy(Sampler image) { vec4 c = sampleHere(image); return vec4(c.rgb * 0.8, c.a); "
        "}",
        &error);
    ASSERT_TRUE(kernel) << error;
    const Bitmap pixels = gradientBitmap(24, 16);
    const Image source = Image::fromBitmap(pixels);
    const Image dimmed = kernel->apply(source.extent(), [](int, const Rect& r) { return r; }, {source});
    const Image twice = dimmed.colorMatchedToWorkingSpace(ColorSpace::SRGB)
                            .colorMatchedToWorkingSpace(ColorSpace::SRGB)
                            .transformed(AffineTransform::scale(2, 2))
                            .transformed(AffineTransform::translation(-23.5, -15.5));
    const auto before = context->statistics();
    auto rendered = context->render(twice, Rect(0, 0, 24, 16), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(context->statistics().passes - before.passes, 2u);  // the kernel's and the output's
    // Output pixel (x, y), x and y odd, samples the centre of pixel (12 + x / 2, 8 + y / 2).
    for (auto [x, y] : {std::pair{1, 1}, {5, 3}, {23, 15}, {11, 9}}) {
        const int sx = 12 + x / 2, sy = 8 + y / 2;  // y counted upwards
        const auto in = pixels.pixel(sx, 15 - sy);
        RGB value = convert({in[0], in[1], in[2]}, ColorSpace::SRGB, ColorSpace::LinearSRGB);
        value = {value.r * 0.8, value.g * 0.8, value.b * 0.8};
        for (int round = 0; round < 2; ++round)
            value = convert(value, ColorSpace::SRGB, ColorSpace::LinearSRGB);
        const auto out = rendered->pixel(x, 15 - y);
        EXPECT_NEAR(out[0], value.r, 1e-3) << x << "," << y;
        EXPECT_NEAR(out[1], value.g, 1e-3) << x << "," << y;
        EXPECT_NEAR(out[2], value.b, 1e-3) << x << "," << y;
    }
}

// An unsharp mask of a drawn image (read twice: as it is and by the blur) runs with the blur's
// second pass in its own, and gives the pixels of separate passes (an 8-bit working format keeps
// every stage's value as a pass of its own would store it).
TEST_F(ImagingTest, KernelFusesWithTheBlurUnderItsSecondImage) {
    std::string error;
    auto kernel = Kernel::fromSource(
        "kernel vec4 dimmedTwice(Sampler image) { vec4 c = sampleHere(image); return vec4(c.rgb * 0.8, c.a); "
        "}",
        &error);
    ASSERT_TRUE(kernel) << error;
    // 70 x 300: more than one compute strip across and segment down, neither a whole number of them.
    const Image source = Image::fromBitmap(gradientBitmap(70, 300));
    const Image dimmed = kernel->apply(source.extent(), [](int, const Rect& r) { return r; }, {source});
    const Image sharpened =
        dimmed.applyingFilter("CIUnsharpMask", {{"inputRadius", 2.5}, {"inputIntensity", 0.8}});
    const Rect all(0, 0, 70, 300);
    ContextOptions separate;
    separate.workingFormat = PixelFormat::RGBA8;
    auto reference =
        Context::create(separate)->render(sharpened, all, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    ASSERT_TRUE(reference);
    struct Case {
        bool computePasses;
        std::uint64_t passes;
    };
    // With compute passes: the dimmed copy, its edge clamp, both passes of the blur, the mask and the
    // output in one. Without: the dimmed copy, the blur's first pass, and its second with the mask and
    // the output.
    std::vector<std::optional<Bitmap>> outputs;
    for (const Case& c : {Case{true, 1}, Case{false, 3}}) {
        SCOPED_TRACE(c.computePasses ? "compute passes" : "drawn passes");
        ContextOptions options;
        options.computePasses =
            c.computePasses ? ContextOptions::ComputePasses::Always : ContextOptions::ComputePasses::Never;
        auto own = Context::create(options);
        const auto before = own->statistics();
        auto fused = own->render(sharpened, all, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        ASSERT_TRUE(fused);
        EXPECT_EQ(own->statistics().passes - before.passes, c.passes);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 70; ++x)
                for (int channel = 0; channel < 4; ++channel)
                    // The 8-bit stages round each result (in linear light) and clip what the mask overshoots.
                    ASSERT_NEAR(std::clamp(fused->pixel(x, y)[channel], 0.f, 1.f),
                                reference->pixel(x, y)[channel], 0.016f)
                        << "channel " << channel << " at (" << x << ", " << y << ")";
        // A tile reads the blur around it as the whole render does.
        auto tile = own->render(sharpened, Rect(10, 6, 40, 30), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        ASSERT_TRUE(tile);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                for (int channel = 0; channel < 4; ++channel)
                    ASSERT_NEAR(tile->pixel(x, y)[channel], fused->pixel(10 + x, 300 - 6 - 30 + y)[channel],
                                1e-3f)
                        << "channel " << channel << " at (" << x << ", " << y << ")";
        // 8-bit sRGB output, drawn top down straight into the rows.
        outputs.push_back(own->render(sharpened, all, PixelFormat::RGBA8, ColorSpace::SRGB));
        ASSERT_TRUE(outputs.back());
    }
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 70; ++x)
            for (int channel = 0; channel < 4; ++channel) {
                const auto at = [&](const Bitmap& b) {
                    return int(
                        b.data[std::size_t(y) * b.rowBytes + std::size_t(x) * 4 + std::size_t(channel)]);
                };
                ASSERT_NEAR(at(*outputs[0]), at(*outputs[1]), 1)
                    << "channel " << channel << " at (" << x << ", " << y << ")";
            }
}

// A save reads the render back in strips (through pixel buffers, each strip consumed while the next
// is read): the strips, in order, are the whole render's rows, for a height that is no multiple of the
// strip, with one tile and with bands of tiles narrower than the picture.
TEST_F(ImagingTest, RowStripsAreTheRowsOfTheWholeRender) {
    Image image = Image::fromBitmap(gradientBitmap(96, 64));
    Image graph = image.applyingFilter("CIGaussianBlur", {{"inputRadius", 2.5}})
                      .transformed(AffineTransform::rotation(0.3).scaledBy(1.3, 0.9).translatedBy(4, -2))
                      .cropped(Rect(3, 5, 90, 71))
                      .applyingFilter("CIColorControls", {{"inputSaturation", 1.4}});
    const Rect whole = graph.extent();
    ASSERT_EQ(whole, Rect(3, 5, 90, 71));
    auto all = context->render(graph, whole, PixelFormat::RGBA8, ColorSpace::SRGB);
    ASSERT_TRUE(all);
    for (int tileSize : {4096, 32}) {
        SCOPED_TRACE(tileSize);
        auto stripContext = Context::create();
        stripContext->setMaximumTileSize(tileSize);
        std::vector<std::uint8_t> rows;
        std::vector<int> counts;
        const bool rendered = stripContext->renderRows(
            graph, whole, ColorSpace::SRGB, 16, [&](std::uint8_t* first, std::size_t rowBytes, int count) {
                EXPECT_EQ(rowBytes, std::size_t(90) * 4);
                rows.insert(rows.end(), first, first + rowBytes * std::size_t(count));
                counts.push_back(count);
                return true;
            });
        ASSERT_TRUE(rendered);
        EXPECT_EQ(counts, (std::vector<int>{16, 16, 16, 16, 7}));
        ASSERT_EQ(rows.size(), all->data.size());
        int worst = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            worst = std::max(worst, std::abs(int(rows[i]) - int(all->data[i])));
        EXPECT_LE(worst, 1);
    }
}

TEST_F(ImagingTest, RowStripsStopWhenTheConsumerGivesUp) {
    Image graph = Image::fromBitmap(gradientBitmap(40, 50)).transformed(AffineTransform::scale(1.5, 1.5));
    int strips = 0;
    EXPECT_FALSE(context->renderRows(graph, graph.extent(), ColorSpace::SRGB, 8,
                                     [&](std::uint8_t*, std::size_t, int) { return ++strips < 2; }));
    EXPECT_EQ(strips, 2);
    // Nothing to render is a failure, not an empty success.
    EXPECT_FALSE(context->renderRows(graph, Rect::null(), ColorSpace::SRGB, 8,
                                     [&](std::uint8_t*, std::size_t, int) { return true; }));
    // A later read back through client memory is not disturbed by the pixel buffers.
    auto after = context->render(graph, graph.extent(), PixelFormat::RGBA8, ColorSpace::SRGB);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->width, 60);
}

// What the renderer tells a kernel of its image at compile time, read back as colours: red where the
// image lies on its texel grid, green where it is known not to, blue a quarter where it is clamped and
// a half where it is valid wherever the kernel reads; the same through a pass shared with another
// kernel. A fact told where it does not hold would send a kernel down a road that reads wrongly.
TEST_F(ImagingTest, ImageFactsReachTheKernelOnlyWhereTheyHold) {
    std::string error;
    const auto facts = Kernel::fromSource(R"(
kernel vec4 imageFacts(Sampler image) {
    vec4 c = vec4(0.0, 0.0, 0.0, 1.0);
#if defined(PQ_TEXEL_GRID_image)
    c.r = 1.0;
#endif
#if defined(PQ_NOT_TEXEL_GRID_image)
    c.g = 1.0;
#endif
#if defined(PQ_CLAMPED_image)
    c.b += 0.25;
#endif
#if defined(PQ_READS_INSIDE_image)
    c.b += 0.5;
#endif
    return c + 0.0 * sampleHere(image);
})",
                                          &error);
    ASSERT_TRUE(facts) << error;
    const auto same = sameKernel();
    ASSERT_TRUE(same);
    const Image source = Image::fromBitmap(gradientBitmap(24, 16));
    // In the working space, so that no colour match is drawn between the two clamps.
    Bitmap linearBitmap = gradientBitmap(24, 16);
    linearBitmap.colorSpace = ColorSpace::LinearSRGB;
    const Image linear = Image::fromBitmap(linearBitmap);
    struct Case {
        const char* name;
        Image image;
        Rect area;  // where the kernel is drawn
        std::array<float, 3> expected;
    };
    const Rect whole = source.extent();
    const Case cases[] = {
        {"an upload", source, whole, {1, 0, 0.5f}},
        {"moved by whole pixels", source.transformed(AffineTransform::translation(3, -2)),
         whole.offsetBy(3, -2), {1, 0, 0.5f}},
        {"moved by half a pixel", source.transformed(AffineTransform::translation(0.5, 0)),
         whole.offsetBy(1, 0).insetBy(1, 0), {0, 1, 0.5f}},
        {"enlarged", source.transformed(AffineTransform::scale(2, 2)), Rect(0, 0, 48, 32), {0, 1, 0.5f}},
        {"clamped", source.clampedToExtent(), whole.insetBy(-3, -2), {1, 0, 0.75f}},
        {"read beyond its extent", source, whole.insetBy(-2, -2), {1, 0, 0}},
    };
    for (const Case& test : cases) {
        std::uint64_t alonePasses = 0;
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (shared ? ", in a pass with another kernel" : ""));
            Image image = facts->apply(test.area, {test.image});
            if (shared) image = same->apply(test.area, {image});
            const auto before = context->statistics().passes;
            auto pixels = context->render(image, test.area, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
            ASSERT_TRUE(pixels);
            // The second kernel runs in the first one's pass.
            const auto passes = context->statistics().passes - before;
            if (shared) {
                EXPECT_EQ(passes, alonePasses);
            }
            alonePasses = passes;
            const auto pixel = pixels->pixel(int(test.area.width()) / 2, int(test.area.height()) / 2);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], test.expected[c], 1e-3) << "channel " << c;
        }
    }
}

// An int argument's value in the pass reaches a kernel that asks for it at compile time (red a quarter
// of it, green 0), also in a pass shared with another kernel.
TEST_F(ImagingTest, AnIntArgumentsValueReachesTheKernelThatAsks) {
    std::string error;
    const auto valued = Kernel::fromSource(R"(
kernel vec4 valued(Sampler image, int mode) {
#if defined(PQ_VALUE_mode)
    return vec4(float(PQ_VALUE_mode) / 4.0, 0.0, 0.0, 1.0) + 0.0 * sampleHere(image);
#else
    return vec4(float(mode) / 4.0, 1.0, 0.0, 1.0) + 0.0 * sampleHere(image);
#endif
})",
                                           &error);
    ASSERT_TRUE(valued) << error;
    const auto same = sameKernel();
    ASSERT_TRUE(same);
    const Image source = Image::fromBitmap(gradientBitmap(8, 8));
    for (const int mode : {1, 3}) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (shared ? ", in a pass with another kernel" : ""));
            Image image = valued->apply(source.extent(), {source, mode});
            if (shared) image = same->apply(source.extent(), {image});
            auto pixels = context->render(image, source.extent(), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
            ASSERT_TRUE(pixels);
            const auto pixel = pixels->pixel(4, 4);
            EXPECT_NEAR(pixel[0], mode / 4.0f, 1e-3);
            EXPECT_NEAR(pixel[1], 0.0f, 1e-3);
        }
    }
}

// A kernel that reads its image where it writes gives the pixels of one that reads it at its own
// position with a filtered read, for images on texel centres (fetched texel by texel), off them, moved,
// flipped, cropped, clamped beyond their edges and drawn by tiles.
TEST_F(ImagingTest, ReadsWhereTheKernelWritesGiveTheFilteredReadsPixels) {
    std::string error;
    const auto here = Kernel::fromSource(
        "kernel vec4 here(Sampler image) { return sampleHere(image) * vec4(1.0, 0.5, 1.0, 1.0); }", &error);
    const auto at = Kernel::fromSource(
        "kernel vec4 at(Sampler image) { return sampleAt(image, destCoord()) * vec4(1.0, 0.5, 1.0, 1.0); }",
        &error);
    ASSERT_TRUE(here && at) << error;
    const Image source = Image::fromBitmap(gradientBitmap(24, 16));
    // In the working space, so that no colour match is drawn between the two clamps.
    Bitmap linearBitmap = gradientBitmap(24, 16);
    linearBitmap.colorSpace = ColorSpace::LinearSRGB;
    const Image linear = Image::fromBitmap(linearBitmap);
    struct Case {
        const char* name;
        Image image;
        Rect area;
    };
    const Case cases[] = {
        {"an upload", source, source.extent()},
        {"moved", source.transformed(AffineTransform::translation(3, -2)), Rect(3, -2, 24, 16)},
        {"moved by half a pixel", source.transformed(AffineTransform::translation(0.5, 0)), Rect(1, 0, 22, 16)},
        {"flipped", source.transformed(AffineTransform::scale(1, -1).translatedBy(0, -16)), source.extent()},
        {"turned", source.transformed(AffineTransform::rotation(M_PI / 2).translatedBy(0, -24)), Rect(-16, 0, 16, 24)},
        {"cropped", source.cropped(Rect(2, 3, 15, 9)), Rect(0, 0, 20, 14)},
        {"clamped", source.clampedToExtent(), source.extent().insetBy(-4, -3)},
        {"moved, cropped and clamped",
         source.transformed(AffineTransform::translation(3, -2)).cropped(Rect(5, 0, 9, 9)).clampedToExtent(),
         Rect(2, -3, 16, 14)},
    };
    const auto tiles = Context::create();
    ASSERT_TRUE(tiles);
    tiles->setMaximumTileSize(16);
    for (const Case& test : cases) {
        for (Context* drawing : {context.get(), tiles.get()}) {
            SCOPED_TRACE(std::string(test.name) + (drawing == tiles.get() ? ", in tiles" : ""));
            auto fetched = drawing->render(here->apply(test.area, {test.image}), test.area, PixelFormat::RGBAh,
                                           ColorSpace::LinearSRGB);
            auto filtered = drawing->render(at->apply(test.area, {test.image}), test.area, PixelFormat::RGBAh,
                                            ColorSpace::LinearSRGB);
            ASSERT_TRUE(fetched && filtered);
            float worst = 0;
            for (int y = 0; y < fetched->height; ++y)
                for (int x = 0; x < fetched->width; ++x) {
                    const auto a = fetched->pixel(x, y), b = filtered->pixel(x, y);
                    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
                }
            EXPECT_LE(worst, 1e-3f);
        }
    }
}
