// The catalogue of built-in filters: every name registered, identities and defaults, extent rules
// and pixel values worked out by hand from each filter's definition. Colours are given in linear
// sRGB, the working space, and rendered back in it, so that values pass through unconverted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Parameter.h"

#if __has_include(<QtGui/QGuiApplication>)
#include <QtGui/QGuiApplication>
#define PIXQUA_TEST_HAS_QT 1
#endif

#ifdef __SANITIZE_ADDRESS__
// Fontconfig (under Qt's font database, used by the text generator) keeps a few allocations it
// never frees; they are not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
#endif

using base::Rect;
using namespace imaging;

namespace {

using Pixel = std::array<float, 4>;

Image solid(double r, double g, double b, double a = 1, Rect rect = Rect(0, 0, 8, 8)) {
    return Image::constantColor(Color{r, g, b, a, ColorSpace::LinearSRGB}).cropped(rect);
}

Color linear(double r, double g, double b, double a = 1) {
    return Color{r, g, b, a, ColorSpace::LinearSRGB};
}

// A linear-sRGB bitmap image from a function of (x, y), y counted upwards as in image space.
template <typename F>
Image drawn(int width, int height, F colorAt) {
    Bitmap bitmap = Bitmap::allocate(width, height, PixelFormat::RGBAf, ColorSpace::LinearSRGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.setPixel(x, height - 1 - y, colorAt(x, y));
    return Image::fromBitmap(std::move(bitmap));
}

Image filtered(const std::string& name, std::map<std::string, Parameter> inputs) {
    auto filter = Filter::create(name);
    EXPECT_TRUE(filter) << name;
    if (!filter) return {};
    for (auto& [key, value] : inputs) filter->setValue(key, value);
    return filter->outputImage();
}

class BuiltinFiltersTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = Context::create();
        ASSERT_TRUE(context) << "no OpenGL ES 3 context (surfaceless EGL)";
    }

    // The premultiplied pixel at image-space (x, y), y up.
    Pixel pixelAt(const Image& image, double x, double y) {
        auto bitmap = context->render(image, Rect(x, y, 1, 1), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        EXPECT_TRUE(bitmap);
        return bitmap ? bitmap->pixel(0, 0) : Pixel{-1, -1, -1, -1};
    }

    void expectPixel(const Image& image, double x, double y, Pixel expected, float tolerance = 4e-3f) {
        const Pixel actual = pixelAt(image, x, y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[c], expected[c], tolerance * std::max(1.f, std::fabs(expected[c])))
                << "channel " << c << " at (" << x << ", " << y << ")";
    }

    std::shared_ptr<Context> context;
};

const char* const kCatalogue[] = {
    // Colour
    "CIColorCubeWithColorSpace",
    "CIColorCube",
    "CIColorMonochrome",
    "CIHueAdjust",
    "CISepiaTone",
    "CIColorMap",
    "CIFalseColor",
    "CIColorPolynomial",
    "CIVibrance",
    "CIMaximumComponent",
    "CIMaskToAlpha",
    "CIHighlightShadowAdjust",
    "CIVignetteEffect",
    "CIPhotoEffectMono",
    "CIPhotoEffectTonal",
    "CIPhotoEffectNoir",
    "CIPhotoEffectFade",
    "CIPhotoEffectChrome",
    "CIPhotoEffectProcess",
    "CIPhotoEffectTransfer",
    "CIPhotoEffectInstant",
    // Compositing and blend modes
    "CISourceOverCompositing",
    "CISourceAtopCompositing",
    "CISourceInCompositing",
    "CISourceOutCompositing",
    "CIAdditionCompositing",
    "CIMultiplyCompositing",
    "CIMinimumCompositing",
    "CIMaximumCompositing",
    "CIMultiplyBlendMode",
    "CIScreenBlendMode",
    "CIOverlayBlendMode",
    "CIDarkenBlendMode",
    "CILightenBlendMode",
    "CIColorDodgeBlendMode",
    "CIColorBurnBlendMode",
    "CISoftLightBlendMode",
    "CIHardLightBlendMode",
    "CIDifferenceBlendMode",
    "CIExclusionBlendMode",
    "CIHueBlendMode",
    "CISaturationBlendMode",
    "CIColorBlendMode",
    "CILuminosityBlendMode",
    "CISubtractBlendMode",
    "CIDivideBlendMode",
    "CILinearBurnBlendMode",
    "CILinearDodgeBlendMode",
    "CIPinLightBlendMode",
    // Geometry and generators
    "CIStraightenFilter",
    "CIPerspectiveTile",
    "CIRadialGradient",
    "CILinearGradient",
    "CIStripesGenerator",
    "CIStarShineGenerator",
    "CIRandomGenerator",
    "CITextImageGenerator",
    // Blur, sharpen and stylise
    "CIUnsharpMask",
    "CIMaskedVariableBlur",
    "CIConvolution3X3",
    "CICrystallize",
    "CILineOverlay",
    "CIPixellate",
    "CIBloom",
    "CIGloom",
    "CICircularScreen",
    "CIDotScreen",
    "CIHatchedScreen",
    "CILineScreen",
    // Distortions and transitions
    "CICircleSplashDistortion",
    "CIHoleDistortion",
    "CIPinchDistortion",
    "CITwirlDistortion",
    "CIVortexDistortion",
    "CILightTunnel",
    "CITriangleKaleidoscope",
    "CIFlashTransition",
    // Reductions
    "CIAreaAverage",
};

}  // namespace

// Every catalogue name is registered, and each one's kernels compile and render with the inputs at
// their defaults (image inputs given a picture) without a GL error in the log.
TEST_F(BuiltinFiltersTest, EveryNameIsRegisteredAndRendersAtItsDefaults) {
    EXPECT_EQ(Filter::create("CINoSuchFilter"), nullptr);
    EXPECT_EQ(Filter::create("CIFF"), nullptr);
    std::mutex mutex;
    std::vector<std::string> problems;
    base::setLogObserver([&](std::string_view line) {
        std::lock_guard lock(mutex);
        if (line.find("does not") != std::string_view::npos ||
            line.find("OpenGL error") != std::string_view::npos ||
            line.find("no usable kernel") != std::string_view::npos)
            problems.emplace_back(line);
    });
    const Image picture = drawn(300, 300, [](int x, int y) {
        return Pixel{float(x) / 300.f, float(y) / 300.f, float((x / 20 + y / 20) % 2), 1.f};
    });
    for (const char* name : kCatalogue) {
        SCOPED_TRACE(name);
        auto filter = Filter::create(name);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->name(), name);
        for (const auto& attributes : filter->inputAttributes())
            if (attributes.type == AttributeType::Image) filter->setValue(attributes.name, picture);
        if (std::string(name) == "CITextImageGenerator") filter->setValue("inputText", "Pixqua");
        const Image output = filter->outputImage();
        ASSERT_FALSE(output.isNull());
        if (output.extent().isEmpty()) continue;  // text without a GUI application
        const Rect window = output.extent().intersection(Rect(140, 140, 20, 20));
        if (window.isEmpty()) continue;
        EXPECT_TRUE(context->render(output, window.integral()));
    }
    base::setLogObserver(nullptr);
    for (const auto& problem : problems) ADD_FAILURE() << problem;
}

TEST_F(BuiltinFiltersTest, ColourFilters) {
    const Image colour = solid(0.2, 0.4, 0.6);
    // Luma (Rec. 709) of (0.2, 0.4, 0.6): 0.2126 x 0.2 + 0.7152 x 0.4 + 0.0722 x 0.6.
    const float l = 0.37192f;

    struct Identity {
        const char* name;
        std::map<std::string, Parameter> inputs;
    };
    const Identity identities[] = {
        {"CISepiaTone", {{"inputIntensity", 0.0}}},
        {"CIColorMonochrome", {{"inputIntensity", 0.0}}},
        {"CIHueAdjust", {}},
        {"CIColorPolynomial", {}},
        {"CIVibrance", {}},
        {"CIHighlightShadowAdjust", {}},
        {"CIVignetteEffect", {{"inputIntensity", 0.0}}},
        {"CIColorMap", {}},
    };
    for (auto identity : identities) {
        SCOPED_TRACE(identity.name);
        identity.inputs["inputImage"] = colour;
        EXPECT_TRUE(filtered(identity.name, identity.inputs).isSameImage(colour));
    }

    // An inverting cube of dimension 2: cell (r, g, b) holds (1 - r, 1 - g, 1 - b, 1).
    std::vector<float> cells;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) cells.insert(cells.end(), {1.f - r, 1.f - g, 1.f - b, 1.f});
    base::Data inverting(cells.size() * sizeof(float));
    std::memcpy(inverting.data(), cells.data(), inverting.size());
    // The same cube applied in sRGB: 0.2 linear is 0.48453 encoded, inverted 0.51547, decoded 0.22825.
    const float inSrgb[3] = {float(srgbDecode(1 - srgbEncode(0.2))), float(srgbDecode(1 - srgbEncode(0.4))),
                             float(srgbDecode(1 - srgbEncode(0.6)))};

    struct Case {
        const char* name;
        std::map<std::string, Parameter> inputs;
        Pixel expected;
    };
    const Case cases[] = {
        // Sepia matrix rows (0.393, 0.769, 0.189), (0.349, 0.686, 0.168), (0.272, 0.534, 0.131).
        {"CISepiaTone", {}, {0.4996f, 0.4450f, 0.3466f, 1}},
        {"CISepiaTone", {{"inputIntensity", 0.5}}, {0.3498f, 0.4225f, 0.4733f, 1}},
        // Monochrome: luma below 0.5 gives 2 x luma x colour.
        {"CIColorMonochrome",
         {{"inputColor", linear(0.6, 0.45, 0.3)}},
         {2 * l * 0.6f, 2 * l * 0.45f, 2 * l * 0.3f, 1}},
        // False colour: the colours mixed by luma.
        {"CIFalseColor",
         {{"inputColor0", linear(0, 0, 0)}, {"inputColor1", linear(1, 0.5, 0)}},
         {l, 0.5f * l, 0, 1}},
        // (2v - 1)^2 as the coefficients (1, -4, 4, 0), on red only.
        {"CIColorPolynomial", {{"inputRedCoefficients", Vector{1, -4, 4, 0}}}, {0.36f, 0.4f, 0.6f, 1}},
        // Vibrance 1: moves away from the maximum by (max - mean) x -3 = -0.6: c + 0.6 (c - max).
        {"CIVibrance", {{"inputAmount", 1.0}}, {-0.04f, 0.28f, 0.6f, 1}},
        {"CIMaximumComponent", {}, {0.6f, 0.6f, 0.6f, 1}},
        {"CIMaskToAlpha", {}, {l, l, l, l}},
        {"CIColorCube",
         {{"inputCubeDimension", 2}, {"inputCubeData", base::Value(inverting)}},
         {0.8f, 0.6f, 0.4f, 1}},
        {"CIColorCubeWithColorSpace",
         {{"inputCubeDimension", 2}, {"inputCubeData", base::Value(inverting)}, {"inputColorSpace", "sRGB"}},
         {inSrgb[0], inSrgb[1], inSrgb[2], 1}},
        // The vignette leaves the inside of its radius alone.
        {"CIVignetteEffect", {{"inputCenter", Vector{4, 4}}, {"inputRadius", 100.0}}, {0.2f, 0.4f, 0.6f, 1}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.inputs["inputImage"] = colour;
        const Image output = filtered(c.name, c.inputs);
        ASSERT_FALSE(output.isNull());
        EXPECT_EQ(output.extent(), colour.extent());
        expectPixel(output, 3, 3, c.expected, 6e-3f);
    }

    // Hue turns colours but keeps greys and, by a full turn, comes back.
    expectPixel(filtered("CIHueAdjust", {{"inputImage", solid(0.3, 0.3, 0.3)}, {"inputAngle", 1.0}}), 1, 1,
                {0.3f, 0.3f, 0.3f, 1});
    const Pixel turned =
        pixelAt(filtered("CIHueAdjust", {{"inputImage", colour}, {"inputAngle", 2.0}}), 1, 1);
    EXPECT_GT(std::fabs(turned[0] - 0.2f) + std::fabs(turned[2] - 0.6f), 0.1f);
    expectPixel(filtered("CIHueAdjust", {{"inputImage", colour}, {"inputAngle", 2 * M_PI}}), 1, 1,
                {0.2f, 0.4f, 0.6f, 1}, 1e-2f);

    // A colour map along a black-to-white gradient of two pixels returns the luma as grey.
    const Image ramp = drawn(2, 1, [](int x, int) { return Pixel{float(x), float(x), float(x), 1}; });
    expectPixel(filtered("CIColorMap", {{"inputImage", colour}, {"inputGradientImage", ramp}}), 2, 2,
                {l, l, l, 1});

    // Vignette: a corner far beyond the radius is darkened by the whole intensity.
    const Image big = solid(0.5, 0.5, 0.5, 1, Rect(0, 0, 200, 200));
    const Image vignette = filtered("CIVignetteEffect", {{"inputImage", big},
                                                         {"inputCenter", Vector{100, 100}},
                                                         {"inputRadius", 40.0},
                                                         {"inputIntensity", 0.5}});
    expectPixel(vignette, 100, 100, {0.5f, 0.5f, 0.5f, 1});
    expectPixel(vignette, 2, 2, {0.25f, 0.25f, 0.25f, 1});

    // Shadows lift dark tones and keep white; a lower highlight amount darkens bright tones.
    const Image tones = drawn(2, 1, [](int x, int) {
        return x ? Pixel{1, 1, 1, 1} : Pixel{0.05f, 0.05f, 0.05f, 1};
    });
    const Image lifted =
        filtered("CIHighlightShadowAdjust", {{"inputImage", tones}, {"inputShadowAmount", 1.0}});
    EXPECT_GT(pixelAt(lifted, 0, 0)[0], 0.06f);
    EXPECT_NEAR(pixelAt(lifted, 1, 0)[0], 1.f, 5e-3f);
    const Image dimmed = filtered("CIHighlightShadowAdjust",
                                  {{"inputImage", solid(0.6, 0.6, 0.6)}, {"inputHighlightAmount", 0.3}});
    EXPECT_LT(pixelAt(dimmed, 1, 1)[0], 0.59f);

    // A cube whose data does not match its dimension gives no image.
    EXPECT_TRUE(filtered("CIColorCube", {{"inputImage", colour},
                                         {"inputCubeDimension", 3},
                                         {"inputCubeData", base::Value(inverting)}})
                    .isNull());
    // The default cube is the identity.
    expectPixel(filtered("CIColorCube", {{"inputImage", colour}}), 1, 1, {0.2f, 0.4f, 0.6f, 1});
}

TEST_F(BuiltinFiltersTest, PhotoEffectsKeepAlphaAndTheirLooks) {
    const Image colour = solid(0.5, 0.2, 0.05, 0.5);
    for (const char* name :
         {"CIPhotoEffectMono", "CIPhotoEffectTonal", "CIPhotoEffectNoir", "CIPhotoEffectFade",
          "CIPhotoEffectChrome", "CIPhotoEffectProcess", "CIPhotoEffectTransfer", "CIPhotoEffectInstant"}) {
        SCOPED_TRACE(name);
        const Image output = filtered(name, {{"inputImage", colour}});
        EXPECT_EQ(output.extent(), colour.extent());
        const Pixel p = pixelAt(output, 1, 1);
        EXPECT_NEAR(p[3], 0.5f, 2e-3f);
        const bool blackAndWhite = std::string(name) == "CIPhotoEffectMono" ||
                                   std::string(name) == "CIPhotoEffectTonal" ||
                                   std::string(name) == "CIPhotoEffectNoir";
        if (blackAndWhite) {
            EXPECT_NEAR(p[0], p[1], 2e-3f);
            EXPECT_NEAR(p[1], p[2], 2e-3f);
        } else {
            EXPECT_GT(p[0], p[2]);  // an orange stays warm
        }
    }
}

TEST_F(BuiltinFiltersTest, BlendModesAndCompositing) {
    // Source (0.8, 0.3, 0.5) over backdrop (0.4, 0.6, 0.2), both opaque: the result is B(Cb, Cs).
    const Image source = solid(0.8, 0.3, 0.5, 1, Rect(0, 0, 6, 6));
    const Image backdrop = solid(0.4, 0.6, 0.2, 1, Rect(2, 2, 6, 6));
    struct Case {
        const char* name;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {"CIMultiplyBlendMode", {0.32f, 0.18f, 0.10f}},     // Cb Cs
        {"CIScreenBlendMode", {0.88f, 0.72f, 0.60f}},       // Cb + Cs - Cb Cs
        {"CIOverlayBlendMode", {0.64f, 0.44f, 0.20f}},      // hard light with the roles swapped
        {"CIDarkenBlendMode", {0.40f, 0.30f, 0.20f}},       // min
        {"CILightenBlendMode", {0.80f, 0.60f, 0.50f}},      // max
        {"CIColorDodgeBlendMode", {1.0f, 0.8571f, 0.40f}},  // min(1, Cb / (1 - Cs))
        {"CIColorBurnBlendMode", {0.25f, 0.0f, 0.0f}},      // 1 - min(1, (1 - Cb) / Cs)
        {"CISoftLightBlendMode", {0.5395f, 0.5040f, 0.20f}},
        {"CIHardLightBlendMode", {0.76f, 0.36f, 0.20f}},
        {"CIDifferenceBlendMode", {0.40f, 0.30f, 0.30f}},
        {"CIExclusionBlendMode", {0.56f, 0.54f, 0.50f}},  // Cb + Cs - 2 Cb Cs
        {"CIHueBlendMode", {0.7584f, 0.3584f, 0.5184f}},  // SetLum(SetSat(Cs, Sat(Cb)), Lum(Cb))
        {"CISaturationBlendMode", {0.3760f, 0.6260f, 0.1260f}},
        {"CIColorBlendMode", {0.8240f, 0.3240f, 0.5240f}},  // SetLum(Cs, Lum(Cb)), Lum(Cb) = 0.496
        {"CILuminosityBlendMode", {0.3760f, 0.5760f, 0.1760f}},
        {"CISubtractBlendMode", {0.0f, 0.30f, 0.0f}},       // max(Cb - Cs, 0)
        {"CIDivideBlendMode", {0.50f, 2.0f, 0.40f}},        // Cb / Cs
        {"CILinearBurnBlendMode", {0.20f, 0.0f, 0.0f}},     // max(Cb + Cs - 1, 0)
        {"CILinearDodgeBlendMode", {1.20f, 0.90f, 0.70f}},  // Cb + Cs
        {"CIPinLightBlendMode", {0.60f, 0.60f, 0.20f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image output = filtered(c.name, {{"inputImage", source}, {"inputBackgroundImage", backdrop}});
        EXPECT_EQ(output.extent(), Rect(0, 0, 8, 8));
        expectPixel(output, 3, 3, {c.expected[0], c.expected[1], c.expected[2], 1});
        // Where only one image has coverage, it shows unchanged.
        expectPixel(output, 0, 0, {0.8f, 0.3f, 0.5f, 1});
        expectPixel(output, 7, 7, {0.4f, 0.6f, 0.2f, 1});
    }

    // A half-transparent source: s (1 - ab) + b (1 - as) + as ab B. Multiply of Cs = (0.8, 0.3, 0.5)
    // at alpha 0.5 over the opaque backdrop: 0.5 Cb + 0.5 Cb Cs.
    const Image half = solid(0.8, 0.3, 0.5, 0.5, Rect(0, 0, 6, 6));
    expectPixel(filtered("CIMultiplyBlendMode", {{"inputImage", half}, {"inputBackgroundImage", backdrop}}),
                3, 3, {0.36f, 0.39f, 0.15f, 1});

    // Porter-Duff and arithmetic compositing on premultiplied colour: s = (0.4, 0.15, 0.25, 0.5),
    // d = (0.2, 0.3, 0.1, 0.5).
    const Image s = solid(0.8, 0.3, 0.5, 0.5, Rect(0, 0, 6, 6));
    const Image d = solid(0.4, 0.6, 0.2, 0.5, Rect(2, 2, 6, 6));
    struct Composite {
        const char* name;
        Pixel expected;
        Rect extent;
    };
    const Composite composites[] = {
        {"CISourceInCompositing", {0.2f, 0.075f, 0.125f, 0.25f}, Rect(2, 2, 4, 4)},
        {"CIAdditionCompositing", {0.6f, 0.45f, 0.35f, 1.0f}, Rect(0, 0, 8, 8)},
        {"CIMultiplyCompositing", {0.08f, 0.045f, 0.025f, 0.25f}, Rect(2, 2, 4, 4)},
        {"CIMinimumCompositing", {0.2f, 0.15f, 0.1f, 0.5f}, Rect(2, 2, 4, 4)},
        {"CIMaximumCompositing", {0.4f, 0.3f, 0.25f, 0.5f}, Rect(0, 0, 8, 8)},
        {"CISourceOverCompositing", {0.5f, 0.3f, 0.3f, 0.75f}, Rect(0, 0, 8, 8)},
    };
    for (const auto& c : composites) {
        SCOPED_TRACE(c.name);
        const Image output = filtered(c.name, {{"inputImage", s}, {"inputBackgroundImage", d}});
        EXPECT_EQ(output.extent(), c.extent);
        expectPixel(output, 3, 3, c.expected);
    }
    // A blend needs both images.
    EXPECT_TRUE(filtered("CIScreenBlendMode", {{"inputImage", source}}).isNull());
}

TEST_F(BuiltinFiltersTest, GeneratorsAndGeometry) {
    for (const char* name : {"CIRadialGradient", "CILinearGradient", "CIStripesGenerator",
                             "CIStarShineGenerator", "CIRandomGenerator"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(filtered(name, {}).extent().isInfinite());
    }
    // Default colours white (inside / at point 0) and black, mixed in linear light.
    const Image radial =
        filtered("CIRadialGradient",
                 {{"inputCenter", Vector{10.5, 10.5}}, {"inputRadius0", 0.0}, {"inputRadius1", 20.0}});
    expectPixel(radial, 10, 10, {1, 1, 1, 1});
    expectPixel(radial, 20, 10, {0.5f, 0.5f, 0.5f, 1});  // distance 10 of 20
    expectPixel(radial, 40, 10, {0, 0, 0, 1});
    const Image ramp =
        filtered("CILinearGradient", {{"inputPoint0", Vector{0, 0}}, {"inputPoint1", Vector{100, 0}}});
    expectPixel(ramp, 49, 7, {0.505f, 0.505f, 0.505f, 1});  // 49.5 of 100 from white to black
    expectPixel(ramp, -5, 7, {1, 1, 1, 1});
    const Image stripes =
        filtered("CIStripesGenerator", {{"inputCenter", Vector{0, 0}}, {"inputWidth", 10.0}});
    expectPixel(stripes, 0, 3, {1, 1, 1, 1});
    expectPixel(stripes, 10, 3, {0, 0, 0, 1});
    expectPixel(stripes, 20, 3, {1, 1, 1, 1});

    // Noise: uniform in each channel, premultiplied, and the same on every render.
    const Image noise = filtered("CIRandomGenerator", {});
    auto first = context->render(noise, Rect(0, 0, 64, 64), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    auto second = context->render(noise, Rect(0, 0, 64, 64), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->data, second->data);
    double alphaSum = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Pixel p = first->pixel(x, y);
            alphaSum += p[3];
            for (int c = 0; c < 3; ++c) EXPECT_LE(p[c], p[3] + 1e-3f);
        }
    EXPECT_NEAR(alphaSum / (64 * 64), 0.5, 0.03);
    // The tile repeats every 512 pixels.
    EXPECT_EQ(pixelAt(noise, 3, 5), pixelAt(noise, 3 + 512, 5 - 512));

    // Straighten: the extent stays; the picture is scaled so that no corner is left empty.
    const Image flat = solid(0.3, 0.3, 0.3, 1, Rect(0, 0, 40, 30));
    EXPECT_TRUE(filtered("CIStraightenFilter", {{"inputImage", flat}}).isSameImage(flat));
    const Image straightened = filtered("CIStraightenFilter", {{"inputImage", flat}, {"inputAngle", 0.3}});
    EXPECT_EQ(straightened.extent(), flat.extent());
    expectPixel(straightened, 0, 0, {0.3f, 0.3f, 0.3f, 1});
    expectPixel(straightened, 39, 29, {0.3f, 0.3f, 0.3f, 1});

    // Perspective tile whose corners are the image's own: the image, repeated over the plane.
    const Image picture = drawn(16, 8, [](int x, int y) { return Pixel{x / 16.f, y / 8.f, 0.5f, 1}; });
    const Image tiled = filtered("CIPerspectiveTile", {{"inputImage", picture},
                                                       {"inputBottomLeft", Vector{0, 0}},
                                                       {"inputBottomRight", Vector{16, 0}},
                                                       {"inputTopRight", Vector{16, 8}},
                                                       {"inputTopLeft", Vector{0, 8}}});
    EXPECT_TRUE(tiled.extent().isInfinite());
    const Pixel original = pixelAt(picture, 3, 2);
    expectPixel(tiled, 3, 2, original);
    expectPixel(tiled, 3 + 16, 2, original);
    expectPixel(tiled, 3 - 32, 2 - 8, original);
}

TEST_F(BuiltinFiltersTest, TextImage) {
#ifdef PIXQUA_TEST_HAS_QT
    // Text is drawn with Qt, which needs a GUI application (offscreen in tests); kept for the process.
    static int argc = 1;
    static char name[] = "test_imaging";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)application;
#endif
    const Image text = filtered("CITextImageGenerator", {{"inputText", "Pixqua"},
                                                         {"inputFontSize", 20.0},
                                                         {"inputScaleFactor", 2.0},
                                                         {"inputFontName", "NoSuchFont-Bold"}});
    ASSERT_FALSE(text.isNull());
    if (text.extent().isEmpty()) GTEST_SKIP() << "text drawing needs a GUI application in this build";
    // 20 points at 2 pixels per point: about 40 pixels per line.
    EXPECT_GT(text.extent().height(), 35);
    EXPECT_GT(text.extent().width(), 80);
    auto bitmap = context->render(text, text.extent(), PixelFormat::RGBA8, ColorSpace::SRGB);
    ASSERT_TRUE(bitmap);
    int covered = 0;
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x) covered += bitmap->pixel(x, y)[3] > 0.5f;
    EXPECT_GT(covered, 100);
}

TEST_F(BuiltinFiltersTest, SharpenBlurAndStylise) {
    const Image flat = solid(0.3, 0.3, 0.3, 1, Rect(0, 0, 24, 24));
    struct Identity {
        const char* name;
        std::map<std::string, Parameter> inputs;
    };
    const Identity identities[] = {
        {"CIUnsharpMask", {{"inputIntensity", 0.0}}},
        {"CIMaskedVariableBlur", {{"inputRadius", 0.0}, {"inputMask", flat}}},
        {"CIConvolution3X3", {}},
        {"CIBloom", {{"inputIntensity", 0.0}}},
        {"CIGloom", {{"inputIntensity", 0.0}}},
    };
    for (auto identity : identities) {
        SCOPED_TRACE(identity.name);
        identity.inputs["inputImage"] = flat;
        EXPECT_TRUE(filtered(identity.name, identity.inputs).isSameImage(flat));
    }

    struct ExtentCase {
        const char* name;
        std::map<std::string, Parameter> inputs;
        double growth;
    };
    const ExtentCase extentCases[] = {
        {"CIBloom", {{"inputRadius", 4.0}}, 12},  // three deviations of the blur
        {"CIMaskedVariableBlur", {{"inputRadius", 5.0}, {"inputMask", flat}}, 15},
        {"CIConvolution3X3", {{"inputWeights", Vector{0, 1, 0, 1, 1, 1, 0, 1, 0}}}, 1},
        {"CICrystallize", {{"inputRadius", 20.0}}, 20},
        {"CIUnsharpMask", {}, 0},
        {"CIGloom", {}, 0},
        {"CIPixellate", {}, 0},
        {"CILineOverlay", {}, 0},
        {"CIDotScreen", {}, 0},
        {"CILineScreen", {}, 0},
        {"CIHatchedScreen", {}, 0},
        {"CICircularScreen", {}, 0},
    };
    for (auto c : extentCases) {
        SCOPED_TRACE(c.name);
        c.inputs["inputImage"] = flat;
        EXPECT_EQ(filtered(c.name, c.inputs).extent(), flat.extent().insetBy(-c.growth, -c.growth));
    }

    // Convolution: weights x colour (premultiplied) plus the bias in every channel.
    expectPixel(filtered("CIConvolution3X3", {{"inputImage", flat},
                                              {"inputWeights", Vector{0, 0, 0, 0, 0.5, 0, 0, 0, 0}},
                                              {"inputBias", 0.1}}),
                5, 5, {0.25f, 0.25f, 0.25f, 0.6f});
    // Rows run from the top: a weight in the top row reads the pixel above.
    const Image rows = drawn(8, 8, [](int, int y) { return Pixel{y / 8.f, 0, 0, 1}; });
    expectPixel(filtered("CIConvolution3X3",
                         {{"inputImage", rows}, {"inputWeights", Vector{0, 1, 0, 0, 0, 0, 0, 0, 0}}}),
                3, 3, {4 / 8.f, 0, 0, 1});

    // Unsharp mask keeps a flat picture flat, up to its edges.
    const Image sharpened = filtered("CIUnsharpMask", {{"inputImage", flat}, {"inputIntensity", 1.0}});
    expectPixel(sharpened, 0, 0, {0.3f, 0.3f, 0.3f, 1});
    expectPixel(sharpened, 12, 12, {0.3f, 0.3f, 0.3f, 1});
    // ...and steepens an edge: the dark side darker, the bright side brighter.
    const Image edge = drawn(24, 4, [](int x, int) {
        return x < 12 ? Pixel{0.2f, 0.2f, 0.2f, 1} : Pixel{0.6f, 0.6f, 0.6f, 1};
    });
    const Image steeper = filtered("CIUnsharpMask", {{"inputImage", edge}, {"inputIntensity", 1.0}});
    EXPECT_LT(pixelAt(steeper, 11, 2)[0], 0.19f);
    EXPECT_GT(pixelAt(steeper, 12, 2)[0], 0.61f);

    // Pixellate: squares of 4 aligned on (0.5, 0.5) take the colour at their middle: pixels 0 to 3
    // (centres 0.5 to 3.5) read 2.5, the centre of pixel 2.
    const Image columns = drawn(16, 4, [](int x, int) { return Pixel{x / 16.f, 0, 0, 1}; });
    const Image pixels = filtered(
        "CIPixellate", {{"inputImage", columns}, {"inputCenter", Vector{0.5, 0.5}}, {"inputScale", 4.0}});
    for (int x = 0; x < 4; ++x) expectPixel(pixels, x, 1, {2 / 16.f, 0, 0, 1});
    expectPixel(pixels, 4, 1, {6 / 16.f, 0, 0, 1});

    // Bloom screens the image with its blur: inside a flat 0.5 picture, 0.5 (0.5) + 0.5 (0.75).
    const Image grey = solid(0.5, 0.5, 0.5, 1, Rect(0, 0, 64, 64));
    expectPixel(filtered("CIBloom", {{"inputImage", grey}, {"inputRadius", 2.0}}), 32, 32,
                {0.625f, 0.625f, 0.625f, 1});
    // Gloom multiplies: 0.5 (0.5) + 0.5 (0.25).
    expectPixel(filtered("CIGloom", {{"inputImage", grey}, {"inputRadius", 2.0}}), 32, 32,
                {0.375f, 0.375f, 0.375f, 1});

    // Masked variable blur: no blur where the mask is black; the full blur where it is white.
    const Image dots = drawn(32, 32, [](int x, int y) { return Pixel{float((x + y) % 2), 0, 0, 1}; });
    const Image blackMask = solid(0, 0, 0, 1, Rect(0, 0, 32, 32));
    const Image whiteMask = solid(1, 1, 1, 1, Rect(0, 0, 32, 32));
    expectPixel(filtered("CIMaskedVariableBlur",
                         {{"inputImage", dots}, {"inputMask", blackMask}, {"inputRadius", 3.0}}),
                16, 16, pixelAt(dots, 16, 16));
    expectPixel(filtered("CIMaskedVariableBlur",
                         {{"inputImage", dots}, {"inputMask", whiteMask}, {"inputRadius", 3.0}}),
                16, 16, {0.5f, 0, 0, 1}, 1e-2f);

    // Screens: white stays white and black stays black.
    for (const char* name : {"CIDotScreen", "CILineScreen", "CIHatchedScreen", "CICircularScreen"}) {
        SCOPED_TRACE(name);
        for (float v : {0.f, 1.f}) {
            const Image output = filtered(name, {{"inputImage", solid(v, v, v, 1, Rect(0, 0, 24, 24))}});
            for (int x : {0, 3, 7, 11}) expectPixel(output, x, x / 2, {v, v, v, 1});
        }
    }
    // A mid grey gives black and white dots in about equal parts.
    auto halftone = context->render(
        filtered("CIDotScreen", {{"inputImage", solid(0.214, 0.214, 0.214, 1, Rect(0, 0, 60, 60))},
                                 {"inputSharpness", 1.0}}),
        Rect(0, 0, 60, 60), PixelFormat::RGBAh, ColorSpace::SRGB);
    ASSERT_TRUE(halftone);
    double mean = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) mean += halftone->pixel(x, y)[0] / 3600.0;
    EXPECT_NEAR(mean, 0.5, 0.1);

    // Line overlay: nothing on a flat picture, black lines on an edge.
    EXPECT_NEAR(pixelAt(filtered("CILineOverlay", {{"inputImage", flat}}), 5, 5)[3], 0.f, 1e-3f);
    const Image lines = filtered("CILineOverlay", {{"inputImage", edge}});
    expectPixel(lines, 12, 2, {0, 0, 0, 1});
    EXPECT_NEAR(pixelAt(lines, 4, 2)[3], 0.f, 1e-3f);

    // Crystallize keeps a flat picture flat.
    expectPixel(filtered("CICrystallize", {{"inputImage", grey}, {"inputRadius", 8.0}}), 30, 30,
                {0.5f, 0.5f, 0.5f, 1});
}

TEST_F(BuiltinFiltersTest, DistortionsAndTransitions) {
    // Red rises by 0.01 per pixel to the right.
    const Image ramp = drawn(100, 100, [](int x, int) { return Pixel{x / 100.f, 0.25f, 0, 1}; });
    struct Identity {
        const char* name;
        std::map<std::string, Parameter> inputs;
    };
    const Identity identities[] = {
        {"CIPinchDistortion", {{"inputScale", 0.0}}},
        {"CITwirlDistortion", {{"inputAngle", 0.0}}},
        {"CIVortexDistortion", {{"inputAngle", 0.0}}},
        {"CIFlashTransition", {{"inputTargetImage", solid(0, 0, 0)}}},
    };
    for (auto identity : identities) {
        SCOPED_TRACE(identity.name);
        identity.inputs["inputImage"] = ramp;
        EXPECT_TRUE(filtered(identity.name, identity.inputs).isSameImage(ramp));
    }

    const Vector center{50, 50};
    struct ExtentCase {
        const char* name;
        std::map<std::string, Parameter> inputs;
        Rect extent;
    };
    const ExtentCase extentCases[] = {
        {"CIHoleDistortion", {{"inputRadius", 10.0}}, Rect(-10, -10, 120, 120)},
        {"CIPinchDistortion", {}, Rect(0, 0, 100, 100)},
        {"CITwirlDistortion", {}, Rect(0, 0, 100, 100)},
        {"CIVortexDistortion", {}, Rect(0, 0, 100, 100)},
        {"CICircleSplashDistortion", {}, Rect::infinite()},
        {"CILightTunnel", {}, Rect::infinite()},
        {"CITriangleKaleidoscope", {}, Rect::infinite()},
        {"CIFlashTransition",
         {{"inputTargetImage", ramp}, {"inputTime", 0.5}, {"inputExtent", Vector{0, 0, 150, 80}}},
         Rect(0, 0, 150, 100)},
    };
    for (auto c : extentCases) {
        SCOPED_TRACE(c.name);
        c.inputs["inputImage"] = ramp;
        c.inputs["inputCenter"] = center;
        EXPECT_EQ(filtered(c.name, c.inputs).extent(), c.extent);
    }

    // Hole: transparent inside the radius; far away, nearly unmoved (r - R^2 / r).
    const Image hole =
        filtered("CIHoleDistortion", {{"inputImage", ramp}, {"inputCenter", center}, {"inputRadius", 10.0}});
    EXPECT_NEAR(pixelAt(hole, 52, 50)[3], 0.f, 1e-3f);
    // Pixel 89 (centre 89.5): distance 39.5 reads 39.5 - 100 / 39.5 = 36.97 from the centre: x 86.97.
    expectPixel(hole, 89, 49, {0.8647f, 0.25f, 0, 1}, 6e-3f);

    // Circle splash: beyond the radius, the colour at the circle's edge along the same ray.
    const Image splash =
        filtered("CICircleSplashDistortion",
                 {{"inputImage", ramp}, {"inputCenter", Vector{50, 50.5}}, {"inputRadius", 20.0}});
    expectPixel(splash, 45, 50, pixelAt(ramp, 45, 50));  // inside
    // Pixel 80 (centre 80.5) reads x = 50 + 19.5 = 69.5, the centre of pixel 69.
    expectPixel(splash, 80, 50, {0.69f, 0.25f, 0, 1});
    expectPixel(splash, 300, 50, {0.69f, 0.25f, 0, 1});

    // Twirl and pinch change nothing beyond their radius, nor at their centre.
    for (const char* name : {"CITwirlDistortion", "CIPinchDistortion", "CIVortexDistortion"}) {
        SCOPED_TRACE(name);
        const Image output = filtered(
            name, {{"inputImage", ramp}, {"inputCenter", Vector{50.5, 50.5}}, {"inputRadius", 20.0}});
        expectPixel(output, 85, 50, pixelAt(ramp, 85, 50));
        expectPixel(output, 50, 50, pixelAt(ramp, 50, 50));
        EXPECT_GT(std::fabs(pixelAt(output, 58, 55)[0] - pixelAt(ramp, 58, 55)[0]), 0.005f);
    }

    // Light tunnel: the disc unchanged.
    expectPixel(
        filtered("CILightTunnel", {{"inputImage", ramp}, {"inputCenter", center}, {"inputRadius", 20.0}}), 55,
        50, pixelAt(ramp, 55, 50));

    // Kaleidoscope: the mirror image of the triangle across its base (the x axis at rotation 0).
    const Image kaleidoscope = filtered("CITriangleKaleidoscope", {{"inputImage", ramp},
                                                                   {"inputPoint", Vector{20, 50}},
                                                                   {"inputSize", 60.0},
                                                                   {"inputRotation", 0.0},
                                                                   {"inputDecay", 0.0}});
    expectPixel(kaleidoscope, 40, 52, pixelAt(ramp, 40, 52));
    expectPixel(kaleidoscope, 40, 47, pixelAt(ramp, 40, 52));

    // Flash: the flash colour at the centre mid-way; the target alone at the end.
    const Image target = solid(0, 0, 1, 1, Rect(0, 0, 100, 100));
    const std::map<std::string, Parameter> flash = {{"inputImage", ramp},
                                                    {"inputTargetImage", target},
                                                    {"inputCenter", center},
                                                    {"inputExtent", Vector{0, 0, 100, 100}},
                                                    {"inputColor", linear(1, 1, 1)}};
    auto at = [&](double time) {
        auto inputs = flash;
        inputs["inputTime"] = time;
        return filtered("CIFlashTransition", inputs);
    };
    expectPixel(at(0.5), 50, 50, {1, 1, 1, 1}, 2e-2f);
    expectPixel(at(1.0), 10, 10, {0, 0, 1, 1});
    expectPixel(at(0.3), 2, 98, pixelAt(ramp, 2, 98));  // the flash has not reached the corner yet
}

TEST_F(BuiltinFiltersTest, AreaAverage) {
    // Three red columns and four blue ones: (3/7, 0, 4/7).
    const Image twoColours = drawn(7, 5, [](int x, int) {
        return x < 3 ? Pixel{1, 0, 0, 1} : Pixel{0, 0, 1, 1};
    });
    const Image average =
        filtered("CIAreaAverage", {{"inputImage", twoColours}, {"inputExtent", Vector{0, 0, 7, 5}}});
    EXPECT_EQ(average.extent(), Rect(0, 0, 1, 1));
    expectPixel(average, 0, 0, {3 / 7.f, 0, 4 / 7.f, 1});

    // Several passes: a third of a 300 x 200 picture white.
    const Image third = drawn(300, 200, [](int x, int) {
        return x < 100 ? Pixel{1, 1, 1, 1} : Pixel{0, 0, 0, 1};
    });
    const Image mean =
        filtered("CIAreaAverage", {{"inputImage", third}, {"inputExtent", Vector{0, 0, 300, 200}}});
    expectPixel(mean, 0, 0, {1 / 3.f, 1 / 3.f, 1 / 3.f, 1});
    // ...also with an 8-bit working format.
    auto eightBit = Context::create({.workingFormat = PixelFormat::RGBA8});
    auto rendered = eightBit->render(mean, Rect(0, 0, 1, 1), PixelFormat::RGBAh, ColorSpace::LinearSRGB);
    ASSERT_TRUE(rendered);
    EXPECT_NEAR(rendered->pixel(0, 0)[0], 1 / 3.f, 0.02f);

    // A window of the picture; parts of the extent outside the picture count as transparent.
    expectPixel(filtered("CIAreaAverage", {{"inputImage", third}, {"inputExtent", Vector{50, 20, 100, 30}}}),
                0, 0, {0.5f, 0.5f, 0.5f, 1});
    expectPixel(filtered("CIAreaAverage", {{"inputImage", solid(1, 1, 1, 1, Rect(0, 0, 10, 10))},
                                           {"inputExtent", Vector{0, 0, 20, 10}}}),
                0, 0, {0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_TRUE(filtered("CIAreaAverage", {{"inputImage", third}, {"inputExtent", Vector{0, 0, 0, 0}}})
                    .extent()
                    .isEmpty());
}

// A cube over a cube runs as one lookup (one pass with the output) and gives what two passes give:
// the first cube rendered to half floats, then the second over that.
TEST_F(BuiltinFiltersTest, CubeOverCubeIsOnePassWithTheTwoPassesResult) {
    // A 5-cube that bends each channel (squares it, red and blue swapped) and an 8-cube that inverts.
    auto cubeData = [](int dim, auto cell) {
        std::vector<float> cells;
        for (int b = 0; b < dim; ++b)
            for (int g = 0; g < dim; ++g)
                for (int r = 0; r < dim; ++r) {
                    const Pixel c = cell(r / float(dim - 1), g / float(dim - 1), b / float(dim - 1));
                    cells.insert(cells.end(), c.begin(), c.end());
                }
        base::Data data(cells.size() * sizeof(float));
        std::memcpy(data.data(), cells.data(), data.size());
        return data;
    };
    const base::Data bend = cubeData(5, [](float r, float g, float b) {
        return Pixel{b * b, g * g, r * r, 1};
    });
    const base::Data invert = cubeData(8, [](float r, float g, float b) {
        return Pixel{1 - r, 1 - g, 1 - b, 1};
    });
    const Image ramp = drawn(16, 4, [](int x, int y) {
        const float a = y == 3 ? 0.5f : 1.f;
        return Pixel{x / 15.f * a, (15 - x) / 15.f * a, (x % 4) / 3.f * a, a};
    });
    for (const char* space : {"sRGB", "Linear sRGB"}) {
        SCOPED_TRACE(space);
        auto lookup = [&](const Image& input, int dim, const base::Data& data) {
            return filtered("CIColorCubeWithColorSpace", {{"inputImage", input},
                                                          {"inputCubeDimension", dim},
                                                          {"inputCubeData", base::Value(data)},
                                                          {"inputColorSpace", space}});
        };
        const Image fused = lookup(lookup(ramp, 5, bend), 8, invert);
        const Rect all(0, 0, 16, 4);
        const auto before = context->statistics();
        auto once = context->render(fused, all, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        // Matched back from sRGB, the lookup shares the output's pass.
        if (std::string(space) == "sRGB") {
            EXPECT_EQ(context->statistics().passes - before.passes, 1u);
        }
        auto first = context->render(lookup(ramp, 5, bend), all, PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        ASSERT_TRUE(once && first);
        first->colorSpace = ColorSpace::LinearSRGB;
        auto twice = context->render(lookup(Image::fromBitmap(std::move(*first)), 8, invert), all,
                                     PixelFormat::RGBAh, ColorSpace::LinearSRGB);
        ASSERT_TRUE(twice);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(once->pixel(x, y)[c], twice->pixel(x, y)[c], 4e-3f)
                        << "channel " << c << " at (" << x << ", " << y << ")";
    }
}
