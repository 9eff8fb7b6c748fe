// Filter-splash effects: the table, the strength-driven inputs, caching, the mask blend and the thumbnails.
#include "decorations/ContentTestSupport.h"
#include "effects/core/ZOVFilterSplashEffectManager.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Parameter.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Stands in for an engine filter: counts its outputs and keeps its inputs.
class CountingFilter : public imaging::Filter {
public:
    // The counter is borrowed and must outlive the filter; in the fixture it lives in outputs_.
    CountingFilter(std::string name, int* outputs) : Filter(std::move(name)), outputs_(outputs) {}
    imaging::Image outputImage() const override {
        // outputImage is const, so the count is kept behind a pointer. It rises before the input
        // is checked, so a call without an input counts as well.
        ++*outputs_;
        imaging::Image input = imageForKey("inputImage");
        if (!input) return {};
        // Opaque green differs clearly from the inputs used here, so a rendered pixel tells
        // whether the effect or the input is showing. The crop gives the constant colour the
        // input's bounds.
        return imaging::Image::constantColor(imaging::Color{0, 1, 0, 1}).cropped(input.extent());
    }

private:
    int* outputs_;
};

imaging::Image imageOfSize(double width, double height, imaging::Color colour = {0.8, 0.2, 0.1, 1}) {
    return imaging::Image::constantColor(colour).cropped({0, 0, width, height});
}

class FilterSplash : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"ZOVBlurFilter", "ZOVSharpenFilter", "ZOVDevelopFilter", "ZOVPresenceFilter",
                                 "ZOVRadialWavesFilter", "ZOVImageCollageFilter", "ZOVStainedGlassFilter"}) {
            // A std::map does not move its elements when others are added, so this address stays
            // valid while the remaining names are inserted. A container that relocates its
            // elements would leave the factories with dangling pointers.
            int* count = &outputs_[name];
            // The names are registered again for every test, so that the factories point at the
            // current fixture's counters and not at those of a fixture already destroyed.
            imaging::Filter::registerFilter(
                name, [name, count] { return std::make_shared<CountingFilter>(name, count); });
        }
        // Created after the registrations, so the filters it makes under these names are the
        // counting ones.
        manager_ = std::make_unique<ZOVFilterSplashEffectManager>(nullptr, imaging::ColorSpace::SRGB);
    }
    // Declared before the manager and therefore destroyed after it, so filters the manager still
    // holds never outlive their counters.
    std::map<std::string, int> outputs_;
    std::unique_ptr<ZOVFilterSplashEffectManager> manager_;
};

}  // namespace

TEST_F(FilterSplash, TableNamesPageAndInverseSet) {
    ZOVFilterSplashEffectManager manager(nullptr, imaging::ColorSpace::DisplayP3);
    auto identifiers = manager.allEffectIDs();
    EXPECT_EQ(identifiers.size(), 18u);
    // Putting the identifiers in a set drops duplicates, so an unchanged size means that all 18
    // are distinct.
    EXPECT_EQ(std::set<std::string>(identifiers.begin(), identifiers.end()).size(), 18u);
    EXPECT_EQ(manager.displayNameForEffect("Duotone"), "Rust");
    EXPECT_EQ(manager.displayNameForEffect("ColorSplash"), "Color Splash");
    EXPECT_EQ(manager.displayNameForEffect("Sepia Tone"), std::nullopt);
    EXPECT_EQ(manager.effectPageFilterIDs(),
              (std::vector<std::vector<std::string>>{{"ColorSplash", "Noir", "Sepia", "Pixellate", "Blur",
                                                      "Smooth", "Sharpen", "Collage", "RadialWaves"}}));
    std::vector<std::string> inverse;
    for (const auto& identifier : identifiers)
        if (manager.isInverseEffect(identifier)) inverse.push_back(identifier);
    EXPECT_EQ(inverse, (std::vector<std::string>{"ColorSplash", "Noir", "Fade", "Sepia", "Cyanotype",
                                                 "Duotone", "DotScreen", "HatchedScreen", "LineScreen",
                                                 "Collage", "StainedGlass", "RadialWaves"}));
    EXPECT_EQ(manager.intermediateColorSpace(), imaging::ColorSpace::DisplayP3);
    EXPECT_DOUBLE_EQ(manager.strength(), 1);
    // A null filter does not mean an unknown effect: StainedGlass has none to hand out here but
    // still yields an image below, whereas "Unknown" yields neither.
    EXPECT_EQ(manager.filterForEffect("StainedGlass"), nullptr);
    EXPECT_EQ(manager.filterForEffect("Unknown"), nullptr);
    EXPECT_NE(manager.filterForEffect("Noir"), nullptr);
    // The two effects share one filter object, so values set for one would remain for the other
    // unless each effect sets all the inputs it depends on.
    EXPECT_EQ(manager.filterForEffect("Brighten"), manager.filterForEffect("ColorSplash"));
    EXPECT_TRUE(manager.imageWithEffect(imageOfSize(10, 10), "StainedGlass"));
    EXPECT_FALSE(manager.imageWithEffect(imageOfSize(10, 10), "Unknown"));
    EXPECT_FALSE(manager.imageWithEffect(imaging::Image(), "Noir"));
}

TEST_F(FilterSplash, StrengthDrivenInputs) {
    struct Case {
        const char* effect;
        double width, height, strength;
        const char* input;
        double expected;
    };
    // Pixellate works from the diagonal: 4000 by 3000 gives 5000, and 5000 / 75 is about 66.7. For
    // 300 by 300 the same sum gives about 5.7, so the minimum of 10 applies. Strength multiplies
    // afterwards, which is why 0.25 gives 2.5, below that minimum.
    const Case cases[] = {
        {"Blur", 4000, 3000, 0.25, "inputNormalizedBlurRadius", 0.0025},
        {"Smooth", 100, 100, 0.5, "inputClarity", -0.5},
        {"Sharpen", 100, 100, 0.7, "inputAmount", 0.7},
        {"Brighten", 100, 100, 1, "inputExposure", 2},
        {"Brighten", 100, 100, 1, "inputSaturation", 0},
        {"Darken", 100, 100, 0.5, "inputExposure", -1},
        {"ColorSplash", 100, 100, 1, "inputSaturation", -1},
        {"ColorSplash", 100, 100, 1, "inputExposure", 0},
        {"Pixellate", 4000, 3000, 1, "inputScale", 5000.0 / 75},
        {"Pixellate", 4000, 3000, 0.25, "inputScale", 5000.0 / 75 / 4},
        {"Pixellate", 300, 300, 1, "inputScale", 10},
        {"Pixellate", 300, 300, 0.25, "inputScale", 2.5},
        {"DotScreen", 3000, 4000, 1, "inputWidth", 25},
        {"LineScreen", 3000, 4000, 0.3, "inputWidth", 25},
    };
    for (const Case& testCase : cases) {
        // A new manager for each case keeps the strength, cached outputs and filter inputs of one
        // row from reaching the next.
        ZOVFilterSplashEffectManager manager(nullptr, imaging::ColorSpace::SRGB);
        manager.setStrength(testCase.strength);
        imaging::Image input = imageOfSize(testCase.width, testCase.height);
        imaging::Image output = manager.imageWithEffect(input, testCase.effect);
        ASSERT_TRUE(output) << testCase.effect;
        // Read after imageWithEffect, which is what sets the inputs on the filter.
        EXPECT_NEAR(manager.filterForEffect(testCase.effect)->doubleForKey(testCase.input), testCase.expected,
                    1e-3)
            << testCase.effect << " " << testCase.input;
        EXPECT_EQ(output.extent(), input.extent()) << testCase.effect;
    }
}

TEST_F(FilterSplash, StrengthIndependentEffectsAreComputedOncePerManager) {
    imaging::Image input = imageOfSize(64, 48);
    imaging::Image first = manager_->imageWithEffect(input, "RadialWaves");
    manager_->setStrength(0.5);
    imaging::Image second = manager_->imageWithEffect(input, "RadialWaves");
    // The strength changed between the two calls, yet the filter ran once: its output is kept and
    // only the blend with the input is redone.
    EXPECT_EQ(outputs_["ZOVRadialWavesFilter"], 1);
    EXPECT_FALSE(first.isSameImage(second));  // the dissolve toward the cached output

    manager_->imageWithEffect(input, "Smooth");
    manager_->setStrength(0.9);
    manager_->imageWithEffect(input, "Smooth");
    EXPECT_EQ(outputs_["ZOVPresenceFilter"], 1);

    manager_->imageWithEffect(input, "Blur");
    manager_->imageWithEffect(input, "Blur");
    // Blur runs again even though input and strength are the same in both calls, so its output is
    // not kept.
    EXPECT_EQ(outputs_["ZOVBlurFilter"], 2);
}

TEST_F(FilterSplash, MaskShowsInputOrEffectAndStrengthDissolves) {
    auto context = imaging::Context::create();
    if (!context) GTEST_SKIP() << "no OpenGL ES context";
    const imaging::Color red{0.9, 0.1, 0.1, 1};
    imaging::Image input = imageOfSize(8, 4, red);
    // A mask of another size, white on its left half: stretched over the input.
    imaging::Image mask =
        imaging::Image::constantColor({1, 1, 1, 1})
            .cropped({0, 0, 2, 2})
            .compositedOver(imaging::Image::constantColor({0, 0, 0, 1}).cropped({0, 0, 4, 2}));
    // Reads one pixel in row 2 of the 8 by 4 render. The stretched mask changes from white to
    // black at x = 4, so x = 1 and x = 6 lie well inside its two halves.
    auto pixel = [&](const imaging::Image& image, int x) {
        auto bitmap =
            context->render(image, {0, 0, 8, 4}, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        // A fatal assertion cannot be used in a lambda that returns a value, so a failed render is
        // recorded here and zeros are returned.
        EXPECT_TRUE(bitmap);
        return bitmap ? bitmap->pixel(x, 2) : std::array<float, 4>{};
    };
    auto inputPixel = pixel(input, 1);
    auto effectPixel = pixel(manager_->imageWithEffect(input, "Sepia"), 1);
    // Both reference pixels are taken before a mask is set. They must differ by far more than the
    // 0.02 tolerance, or the checks below could not tell input from effect.
    ASSERT_GT(std::abs(effectPixel[1] - inputPixel[1]), 0.1f);

    manager_->setMaskImage(mask);
    imaging::Image inverse = manager_->imageWithEffect(input, "Sepia");  // white shows the input
    EXPECT_NEAR(pixel(inverse, 1)[1], inputPixel[1], 0.02);
    EXPECT_NEAR(pixel(inverse, 6)[1], effectPixel[1], 0.02);
    imaging::Image direct =
        manager_->imageWithEffect(input, "Blur");  // white shows the effect (green stand-in)
    EXPECT_NEAR(pixel(direct, 1)[1], 1, 0.02);
    EXPECT_NEAR(pixel(direct, 6)[1], inputPixel[1], 0.02);

    // A separate manager has no mask, so only the strength shapes this result.
    ZOVFilterSplashEffectManager quarter(nullptr, imaging::ColorSpace::SRGB);
    quarter.setStrength(0.25);
    // A quarter of the way from the input to the effect, in the linear working space.
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    auto encoded = [](float v) {
        return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    };
    auto dissolved = pixel(quarter.imageWithEffect(input, "Sepia"), 1);
    // Mixing the encoded values directly would give another result. With green at 0.1 in the input
    // and 0.5 in the effect, a quarter of the way is 0.2 when encoded values are mixed but about
    // 0.27 through linear light, a gap wider than the tolerance.
    const float expected =
        encoded(linear(inputPixel[1]) + 0.25f * (linear(effectPixel[1]) - linear(inputPixel[1])));
    EXPECT_NEAR(dissolved[1], expected, 0.02);
}

TEST(FilterSplashContent, EveryEffectShipsAThumbnail) {
    ZOVFilterSplashEffectManager manager(nullptr, imaging::ColorSpace::SRGB);
    std::vector<ui::Image> thumbnails;
    for (const std::string& identifier : manager.allEffectIDs()) {
        // The image is looked up by the effect's identifier, not its display name, so Duotone
        // needs a thumbnail called Duotone although it is shown as "Rust".
        ui::Image thumbnail = ui::Image::namedAtPath("FilterSplash/" + identifier);
        EXPECT_FALSE(thumbnail.isNull()) << identifier;
        // Limits the longer side, whichever it is, so thumbnails need not be square.
        EXPECT_LE(std::max(thumbnail.pixelWidth(), thumbnail.pixelHeight()), 128) << identifier;
        thumbnails.push_back(thumbnail);
    }
    contenttest::writeContactSheet("filter-splash-thumbnails", thumbnails, 96);
}
