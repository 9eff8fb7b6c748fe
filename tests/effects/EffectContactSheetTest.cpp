// Every shipped effect and every named effect recipe rendered by the filter manager on a test photo,
// written as contact sheets under $PIXQUA_SNAPSHOT_DIR; each must change the photo.
#include <QGuiApplication>

#include "decorations/ContentTestSupport.h"
#include "editmodel/LogCapture.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/core/ZOVFilterSplashStage.h"
#include "platform/imaging/UIImageConversion.h"

#include <gtest/gtest.h>

namespace {

// Safe to call from several tests: the static pointer is initialised once, and an application that
// already exists is kept. QGuiApplication holds on to argc and argv for its whole life, so these
// are static as well, and the object is never deleted.
void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "test_effects";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)application;
}

// A landscape-like photo: sky gradient, a sun, ground with stripes.
imaging::Image testPhoto(int width, int height) {
    // Sizes and positions scale with the picture, except the ground's stripes, which are six
    // pixels wide. The photo depends only on width and height, so separate calls with the same
    // size give equal pixels to compare.
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            const bool sky = y < height * 0.55;
            const double dx = x - width * 0.7, dy = y - height * 0.25;
            // The sun's radius is a tenth of the height: at 160 by 120 the limit is 144, a radius
            // of 12 around (112, 30). It is tested before the sky below, so it covers the
            // gradient.
            const bool sun = dx * dx + dy * dy < height * height * 0.01;
            // The casts cannot overflow: the sky ends at 55 percent of the height, so its red
            // stays below 135 and its green below 174. The ground alternates between red 70 and
            // 100.
            p[0] = sun   ? 250
                   : sky ? std::uint8_t(90 + 80.0 * y / height)
                         : std::uint8_t(70 + ((x / 6) % 2) * 30);
            p[1] = sun   ? 230
                   : sky ? std::uint8_t(140 + 60.0 * y / height)
                         : std::uint8_t(120 + ((x / 6) % 2) * 20);
            p[2] = sun ? 160 : sky ? 235 : 60;
            p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

// Renders the image over its own extent to 8-bit sRGB, so the result is as large as the image
// passed in. A failed render gives a null image, which callers can test for. The copy gives the
// result pixels of its own, independent of the local bitmap.
ui::Image rendered(ZOVFilterManager& manager, const imaging::Image& image) {
    auto bitmap = manager.ciContext()->render(image, image.extent(), imaging::PixelFormat::RGBA8,
                                              imaging::ColorSpace::SRGB);
    if (!bitmap) return {};
    return ui::Image(imaging::qimageFromBitmap(*bitmap).copy());
}

// Largest difference in a single channel, from 0 to 255. Images of different size give 1000, which
// no pixel can reach: it passes as a change and fails a check for equality.
int maximumDifference(const ui::Image& a, const ui::Image& b) {
    const QImage x = a.qimage().convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.qimage().convertToFormat(QImage::Format_RGBA8888);
    if (x.size() != y.size()) return 1000;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return worst;
}

// Average over all four channels, alpha included, so an opaque picture whose three colours each
// shift by 4 scores 3. It needs at least one pixel, as the sum is divided by their number. Sizes
// that differ give 1000 here too.
double meanDifference(const ui::Image& a, const ui::Image& b) {
    const QImage x = a.qimage().convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.qimage().convertToFormat(QImage::Format_RGBA8888);
    if (x.size() != y.size()) return 1000;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 4; ++i)
            sum += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
    return sum / (x.width() * x.height() * 4.0);
}

}  // namespace

TEST(EffectContactSheet, EveryShippedEffectChangesTheTestPhoto) {
    ensureGuiApplication();
    const imaging::Image photo = testPhoto(160, 120);
    auto plain = ZOVFilterManager::create();
    plain->setInputImage(photo);
    // The untouched photo goes through the same render as the effects, so colour conversion and
    // rounding do not count as a change.
    const ui::Image original = rendered(*plain, photo);
    std::vector<ui::Image> sheet{original};
    for (const auto& effect : ZOVEffectTemplatesManager::sharedManager().allTemplates()) {
        // A new manager for each effect keeps the settings of one from reaching the next.
        auto manager = ZOVFilterManager::create();
        manager->setInputImage(photo);
        base::Dictionary exif{{"DateTimeOriginal", base::Value("2018:07:14 10:20:30")}};
        manager->setMetadata(base::Dictionary{{"{Exif}", base::Value(exif)}});
        manager->config().applySettings(effect->filterSettings());
        // The crop brings the output back to the photo's size. Without it, an effect that enlarges
        // the extent would score 1000 and pass even if it changed nothing visible.
        const ui::Image image = rendered(*manager, manager->outputImage().cropped(photo.extent()));
        ASSERT_FALSE(image.isNull()) << effect->name();
        // Looks change the whole photo; distortions, flares and stamps change a part of it strongly.
        EXPECT_TRUE(meanDifference(image, original) > 1.0 || maximumDifference(image, original) > 48)
            << effect->name();
        sheet.push_back(image);
    }
    // The sheet starts with the original, so more than 40 pictures means at least 40 effects.
    EXPECT_GT(sheet.size(), 40u);
    contenttest::writeContactSheet("effects-on-test-photo", sheet, 160, 6);
}

TEST(EffectContactSheet, EveryEffectRecipeRendersOnTheTestPhoto) {
    ensureGuiApplication();
    const imaging::Image photo = testPhoto(160, 120);
    auto plain = ZOVFilterManager::create();
    plain->setInputImage(photo);
    const ui::Image original = rendered(*plain, photo);
    std::vector<ui::Image> sheet;
    // Recipes without effect are gathered and reported together at the end, so one run names them
    // all.
    std::vector<std::string> unchanged;
    for (const std::string& recipe : ZOVFilterManager::effectRecipeNames()) {
        const char* name = recipe.c_str();
        auto manager = ZOVFilterManager::create();
        manager->setInputImage(photo);
        base::Dictionary exif{{"DateTimeOriginal", base::Value("2018:07:14 10:20:30")}};
        manager->setMetadata(base::Dictionary{{"{Exif}", base::Value(exif)}});
        // The recipe is chosen by name alone, without a template, so its other parameters keep the
        // values a new manager starts with.
        manager->config().parameterConfigurationNamed("Effect.Name")->setValue(base::Value(name));
        const imaging::Image output = manager->outputImage();
        ASSERT_TRUE(output) << name;
        // The hole distortion is not cropped: its extent grows by the hole.
        if (std::string(name) != "HoleDistortion") {
            EXPECT_EQ(output.extent(), photo.extent()) << name;
        }
        const ui::Image image = rendered(*manager, output.cropped(photo.extent()));
        // A recipe counts as unchanged when no channel moves by more than 5 levels. A single
        // channel of one pixel that moves by 6 is enough to pass.
        if (maximumDifference(image, original) < 6) unchanged.push_back(name);
        sheet.push_back(image);
    }
    // Every recipe leaves its mark.
    EXPECT_TRUE(unchanged.empty()) << ::testing::PrintToString(unchanged);
    contenttest::writeContactSheet("effect-recipes-on-test-photo", sheet, 160, 6);
}

TEST(EffectContactSheet, FilterSplashStageRendersThroughTheInstalledRenderer) {
    // The stage is installed before the manager is asked for an output, since the test expects it
    // to run there.
    installFilterSplashStage();
    const imaging::Image photo = testPhoto(96, 72);
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(photo);
    // The photo itself is rendered, not the manager's output, so this baseline is free of the
    // settings made later on the same manager.
    const ui::Image original = rendered(*manager, photo);
    manager->config()
        .parameterConfigurationNamed("FilterSplashEffect.EffectId")
        ->setValue(base::Value("Duotone"));
    const ui::Image splashed = rendered(*manager, manager->outputImage());
    // The list describes the latest outputImage call, and here it must hold this one stage and
    // nothing else.
    EXPECT_EQ(manager->lastAppliedStages(), std::vector<std::string>{"filterSplash"});
    EXPECT_GT(meanDifference(splashed, original), 1.0);
    // An identifier that names no effect keeps the picture.
    manager->config()
        .parameterConfigurationNamed("FilterSplashEffect.EffectId")
        ->setValue(base::Value("NoSuchEffect"));
    // The image is dropped: the call is made only so that the list of applied stages is brought up
    // to date.
    manager->outputImage();
    EXPECT_TRUE(manager->lastAppliedStages().empty());
}

// A template whose texture is not in its pack renders the rest of its settings and says what is missing.
TEST(EffectContactSheet, ATemplateNamingAMissingTextureRendersWithoutItAndLogs) {
    ensureGuiApplication();
    const imaging::Image photo = testPhoto(96, 72);
    base::Value dictionary = base::Value::dictionary(
        {{"Name", "Missing Paper"},
         {"Settings",
          base::Value::dictionary(
              {{"Effect", base::Value::dictionary({{"Name", "Invert"}})},
               {"Texturize", base::Value::dictionary({{"Texture", "nowhere.png"}, {"Amount", 0.8}})}})}});
    auto effect = ZOVEffectTemplate::templateWithDictionary(dictionary, "Effects/Film");
    ASSERT_TRUE(effect);
    // Building the template keeps the name of the missing texture in its settings, so the gap only
    // shows when the picture is rendered.
    EXPECT_EQ(effect->filterSettings().dictionary().at("Texturize")["Texture"], base::Value("nowhere.png"));
    auto withTexture = ZOVFilterManager::create();
    withTexture->setInputImage(photo);
    withTexture->config().applySettings(effect->filterSettings());
    // The reference has the same Invert effect but no Texturize settings at all.
    auto invertOnly = ZOVFilterManager::create();
    invertOnly->setInputImage(photo);
    invertOnly->config().parameterConfigurationNamed("Effect.Name")->setValue(base::Value("Invert"));
    // Capture starts before the output is built, so that the message about the texture falls
    // inside it.
    LogCapture log;
    // The local variable hides the function of the same name, hence the leading colons here and in
    // the comparison below.
    const ui::Image rendered = ::rendered(*withTexture, withTexture->outputImage());
    EXPECT_TRUE(contenttest::contains(log.take(), "nowhere.png"));
    // Zero means equal in size and in every channel, so the missing texture leaves no trace, not
    // even a slight tint from its Amount of 0.8.
    EXPECT_EQ(maximumDifference(rendered, ::rendered(*invertOnly, invertOnly->outputImage())), 0);
}
