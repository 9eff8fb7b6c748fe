// The effect recipes lay themselves out on the whole picture at the render scale: a preview at half
// scale shows what the full render shows, scaled down (no ring, grid or stamp moves or grows).
#include "PipelineTestSupport.h"

using namespace pipelinetest;

namespace {

// Mean colour of each `block` x `block` square (RGB), so fine texture that a half-size render cannot
// hold (dots, glyph strokes, scan lines) averages out while placement and size still count.
std::vector<double> blockMeans(const imaging::Bitmap& bitmap, int block) {
    std::vector<double> means;
    for (int by = 0; by + block <= bitmap.height; by += block)
        for (int bx = 0; bx + block <= bitmap.width; bx += block)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int y = by; y < by + block; ++y)
                    for (int x = bx; x < bx + block; ++x) sum += bitmap.row(y)[x * 4 + c];
                means.push_back(sum / (block * block));
            }
    return means;
}

double meanBlockDifference(const imaging::Bitmap& full, const imaging::Bitmap& half) {
    const std::vector<double> a = blockMeans(full, 8), b = blockMeans(half, 4);
    if (a.size() != b.size() || a.empty()) return 1000;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / double(a.size());
}

// Glyph mosaics keep their glyphs legible (a smallest font size), so a small render has fewer, larger
// cells; outlines (stained glass, the collage's borders) keep a width of whole pixels; every other
// recipe scales exactly.
double tolerance(const std::string& name) {
    if (name == "StainedGlass" || name == "Collage") return 12;
    for (const char* mosaic : {"ASCII", "Chinese-Simplified", "Chinese-Traditional", "Emoji"})
        if (name == mosaic) return 30;
    return 6;
}

// The bitmap halved by 2 x 2 averages.
imaging::Bitmap halved(const imaging::Bitmap& bitmap) {
    imaging::Bitmap out =
        imaging::Bitmap::allocate(bitmap.width / 2, bitmap.height / 2, bitmap.format, bitmap.colorSpace);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width * 4; ++x) {
            const int c = x % 4, px = x / 4;
            const int sum = bitmap.row(2 * y)[(2 * px) * 4 + c] + bitmap.row(2 * y)[(2 * px + 1) * 4 + c] +
                            bitmap.row(2 * y + 1)[(2 * px) * 4 + c] +
                            bitmap.row(2 * y + 1)[(2 * px + 1) * 4 + c];
            out.row(y)[x] = std::uint8_t((sum + 2) / 4);
        }
    return out;
}

std::shared_ptr<ZOVFilterManager> recipeManager(const char* name, const imaging::Image& photo) {
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(photo);
    base::Dictionary exif{{"DateTimeOriginal", base::Value("2018:07:14 10:20:30")}};
    manager->setMetadata(base::Dictionary{{"{Exif}", base::Value(exif)}});
    manager->config().parameterConfigurationNamed("Effect.Name")->setValue(base::Value(name));
    manager->config()
        .parameterConfigurationNamed("Effect.Location")
        ->setValue(ParameterValue::vector({0.4, 0.6}));
    return manager;
}

imaging::Bitmap renderRecipe(const char* name, const imaging::Image& photo, double scale) {
    auto manager = recipeManager(name, photo);
    manager->setRenderScale(scale);
    const imaging::Image output = manager->outputImage();
    const base::Rect extent{0, 0, photo.extent().width() * scale, photo.extent().height() * scale};
    return render(*manager, output.cropped(extent));
}

}  // namespace

TEST(EffectRecipeScaleTest, EveryRecipeAtHalfScaleIsItsFullRenderScaledDown) {
    ensureGuiApplication();
    const imaging::Image photo = testPhoto(256, 192);
    const imaging::Bitmap original = render(*ZOVFilterManager::create(), photo);
    std::vector<std::string> moved, unchanged;
    for (const std::string& recipe : ZOVFilterManager::effectRecipeNames()) {
        const char* name = recipe.c_str();
        const imaging::Bitmap full = renderRecipe(name, photo, 1.0);
        const imaging::Bitmap half = renderRecipe(name, photo, 0.5);
        ASSERT_EQ(full.width, 256) << name;
        ASSERT_EQ(half.width, 128) << name;
        const double difference = meanBlockDifference(full, half);
        if (difference > tolerance(name))
            moved.push_back(std::string(name) + " " + std::to_string(difference));
        if (maximumDifference(full, original) < 6) unchanged.push_back(name);
    }
    EXPECT_TRUE(moved.empty()) << ::testing::PrintToString(moved);
    // Every name renders as a recipe: a missing one would pass the photo through unchanged.
    EXPECT_TRUE(unchanged.empty()) << ::testing::PrintToString(unchanged);
}

// The rings are fine: only a picture large enough to hold them at half size shows where they are.
TEST(EffectRecipeScaleTest, RadialWavesKeepTheirRingsAtHalfScale) {
    ensureGuiApplication();
    const imaging::Image photo = testPhoto(1024, 768);
    const imaging::Bitmap full = renderRecipe("RadialWaves", photo, 1.0);
    const imaging::Bitmap half = renderRecipe("RadialWaves", photo, 0.5);
    ASSERT_EQ(half.width, 512);
    EXPECT_LT(meanDifference(halved(full), half), 3.0);
}

// A zoomed preview renders a region of the photo: for every recipe, what it shows is the same region of
// the whole render, up to the edges (distortions, tiles and grids read outside the region), within a
// level.
TEST(EffectRecipeScaleTest, ARegionOfEveryRecipeIsTheCropOfItsWholeRender) {
    ensureGuiApplication();
    const imaging::Image photo = testPhoto(192, 128);
    // The region in photo pixels, bottom-left origin: x 64..160, y 32..96.
    const base::Rect roi(64, 32, 96, 64);
    std::vector<std::string> differing;
    for (double scale : {1.0, 0.5})
        for (const std::string& recipe : ZOVFilterManager::effectRecipeNames()) {
            auto manager = recipeManager(recipe.c_str(), photo);
            manager->setRenderScale(scale);
            const imaging::Bitmap whole = render(*manager, manager->outputImage());
            manager->setRenderROI(roi);
            const imaging::Bitmap tile = render(*manager, manager->outputImage());
            ASSERT_EQ(tile.width, int(96 * scale)) << recipe;
            ASSERT_EQ(tile.height, int(64 * scale)) << recipe;
            const imaging::Bitmap crop =
                window(whole, int(64 * scale), int((128 - 96) * scale), tile.width, tile.height);
            const int difference = maximumDifference(tile, crop);
            if (difference > 1)
                differing.push_back(recipe + " at " + std::to_string(scale) + ": " + std::to_string(difference));
        }
    EXPECT_TRUE(differing.empty()) << ::testing::PrintToString(differing);
}
