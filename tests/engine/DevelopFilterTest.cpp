// The develop filter: identity short-cut, what activates it, when its cube is regenerated, its
// published attributes, and the GPU result against the cube on lattice colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EngineTestImages.h"
#include "engine/core/ZOVDevelopFilter.h"

namespace {

imaging::Image developPhoto() {
    return imaging::Image::fromBitmap(enginetest::testPhoto());
}

}  // namespace

TEST(DevelopFilter, AtIdentityReturnsTheInputAndMakesNothing) {
    ZOVDevelopFilter filter;
    const imaging::Image input = developPhoto();
    filter.setValue("inputImage", input);
    EXPECT_FALSE(filter.isActive());
    EXPECT_TRUE(filter.outputImage().isSameImage(input));
    EXPECT_EQ(filter.lutGenerator(), nullptr);
    EXPECT_EQ(filter.colorCubeFilter(), nullptr);
    for (const char* key : {"inputMonochromeHue", "inputMonochromeSaturation", "inputSplitToningShadowsHue",
                            "inputSplitToningHilitesHue", "inputSplitToningBalance"}) {
        filter.setValue(key, 0.7f);
        EXPECT_TRUE(filter.outputImage().isSameImage(input)) << key;
    }
}

TEST(DevelopFilter, EachTestedInputActivates) {
    const struct {
        const char* key;
        imaging::Parameter value;
    } cases[] = {
        {"inputExposure", 0.5f},
        {"inputPreExposureWarning", true},
        {"inputPostExposureWarning", true},
        {"inputWhitePoint", 0.9f},
        {"inputGamma", 1.2f},
        {"inputBlacks", 0.1f},
        {"inputHueBand5", -0.2f},
        {"inputMonochromeAmount", 0.5},
        {"inputSplitToningHilitesSaturation", 0.3f},
        {"inputWhitePoint", imaging::Parameter()},  // absent counts as 0, not the identity 1
    };
    for (const auto& c : cases) {
        ZOVDevelopFilter filter;
        filter.setValue(c.key, c.value);
        EXPECT_TRUE(filter.isActive()) << c.key;
    }
}

TEST(DevelopFilter, TheCubeIsRegeneratedOnlyWhenAValueChanges) {
    ZOVDevelopFilter filter;
    filter.setValue("inputImage", developPhoto());
    filter.setValue("inputSaturation", 0.4f);
    ASSERT_TRUE(filter.outputImage());
    EXPECT_EQ(filter.generationCount(), 1);
    filter.setValue("inputContrast", 0);  // an integer 0 where a float 0 was
    filter.setValue("inputSaturation", 0.4f);
    filter.setValue("inputExposure", 0.0);          // a double 0 where a float 0 was
    filter.setValue("inputImage", developPhoto());  // only the image changes
    filter.outputImage();
    EXPECT_EQ(filter.generationCount(), 1);
    filter.setValue("inputSaturation", 0.5f);
    EXPECT_EQ(filter.generationCount(), 1);  // not at the change...
    filter.outputImage();
    EXPECT_EQ(filter.generationCount(), 2);  // ...at the next render
    filter.setValue("inputHue", imaging::Parameter());
    filter.outputImage();
    filter.outputImage();
    EXPECT_EQ(filter.generationCount(), 4);  // an absent input regenerates every render
    EXPECT_EQ(filter.colorCubeInputValues().count("inputHue"), 0u);
}

TEST(DevelopFilter, PublishesFortySixAttributes) {
    ZOVDevelopFilter filter;
    const auto attributes = filter.customAttributes();
    EXPECT_EQ(attributes.size(), 46u);
    auto find = [&](const std::string& key) {
        return *std::find_if(attributes.begin(), attributes.end(),
                             [&](const auto& a) { return a.name == key; });
    };
    EXPECT_EQ(find("inputGamma").displayName, "Gamma");
    EXPECT_EQ(find("inputGamma").minimum, 0.2);
    EXPECT_EQ(find("inputSaturationBand7").displayName, "Saturation Magent");
    EXPECT_EQ(find("inputBrightnessBand7").displayName, "Brightness Magenta");
    EXPECT_EQ(find("inputAdvancedColorMode").type, imaging::AttributeType::Integer);
    EXPECT_EQ(find("inputMonochromeHue").maximum, 360);
}

TEST(DevelopFilter, GpuOutputMatchesTheCubeOnLatticeColours) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    // One pixel per lattice colour of the 8-cube, in sRGB floats.
    imaging::Bitmap lattice = imaging::Bitmap::allocate(64, 8, imaging::PixelFormat::RGBAf);
    for (int b = 0; b < 8; ++b)
        for (int g = 0; g < 8; ++g)
            for (int r = 0; r < 8; ++r) lattice.setPixel(r + 8 * g, b, {r / 7.0f, g / 7.0f, b / 7.0f, 1});
    ZOVDevelopFilter filter;
    filter.setValue("inputImage", imaging::Image::fromBitmap(lattice));
    filter.setValue("inputSaturation", 0.6f);
    filter.setValue("inputExposure", 0.4f);
    filter.setValue("inputWBTemperature", -0.5f);
    // Unmanaged: the lattice values meet the cube as they are.
    const auto pixels = enginetest::renderFloats(filter.outputImage(), imaging::ColorSpace::None,
                                                 enginetest::unmanagedContext().get());
    ASSERT_EQ(pixels.size(), 512u);
    ASSERT_TRUE(filter.colorCubeData());
    std::vector<float> cube(filter.colorCubeData()->size() / sizeof(float));
    std::memcpy(cube.data(), filter.colorCubeData()->data(), filter.colorCubeData()->size());
    ASSERT_EQ(*filter.colorCubeDimension(), 8);
    for (int b = 0; b < 8; ++b)
        for (int g = 0; g < 8; ++g)
            for (int r = 0; r < 8; ++r) {
                const auto& p = pixels[std::size_t(b * 64 + r + 8 * g)];
                const float* e = cube.data() + 4 * (r + 8 * (g + 8 * b));
                for (int c = 0; c < 3; ++c)
                    // Half floats, and the texture unit's 8-bit filtering weights (a lattice value a hair
                    // off its entry takes up to 1/256 of the next), relative beyond 0..1.
                    ASSERT_NEAR(p[c], e[c],
                                std::max(4e-3f, e[c] >= 0 && e[c] <= 1 ? 0.0f : 1e-2f * std::abs(e[c])))
                        << r << g << b << " " << c;
            }
}

TEST(DevelopFilter, WhiteBalanceSnapshots) {
    const imaging::Image input = developPhoto();
    // Slider values for 3000 K (-1), 6500 K (0) and 12000 K (6500 + 23500 t^2).
    const struct {
        const char* name;
        float temperature;
    } cases[] = {{"develop-wb-3000K", -1.0f},
                 {"develop-wb-6500K", 0.0f},
                 {"develop-wb-12000K", float(std::sqrt(5500.0 / 23500.0))}};
    for (const auto& c : cases) {
        ZOVDevelopFilter filter;
        filter.setValue("inputImage", input);
        filter.setValue("inputWBTemperature", c.temperature);
        const imaging::Image output = filter.outputImage();
        ASSERT_TRUE(output);
        EXPECT_EQ(output.extent(), input.extent());
        enginetest::writeSnapshot(c.name, output);
    }
}
