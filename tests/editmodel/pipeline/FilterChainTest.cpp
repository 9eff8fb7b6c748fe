// The filter manager's chain: which stages change the picture for which documents, and in what order;
// the precision it keeps and the passes it draws.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "PipelineTestSupport.h"
#include "editmodel/core/ZOVFilterManagerDetail.h"
#include "engine/core/ZOVLightingFilter.h"

using namespace pipelinetest;

namespace {

// ASSERT_TRUE leaves only the function it stands in. A path the document doesn't know therefore
// fails the test with that path printed and skips setValue, but the calling test runs on.
void set(FilterConfigurationSet& config, const char* path, ParameterValue value) {
    auto parameter = config.parameterConfigurationNamed(path);
    ASSERT_TRUE(parameter) << path;
    parameter->setValue(std::move(value));
}

using DocumentSetup = std::function<void(FilterConfigurationSet&)>;

// Gives the 13 stages of the "every adjustment" case something to do, in the order that case
// expects them. There are 15 calls because the texture and the focus stages each take two: a
// texture or a focus mode with amount 0 leaves its stage out, as the cases below show.
void everyAdjustment(FilterConfigurationSet& c) {
    set(c, "Tune.Lighting.Shadows", base::Value(0.6));
    set(c, "Detail.Denoise", base::Value(0.4));
    set(c, "Tune.Exposure", base::Value(0.5));
    set(c, "Detail.Presence.Clarity", base::Value(0.5));
    set(c, "ColorCube.LUTImage", base::Value("Effects/Film/film_warm.png"));
    set(c, "Effect.Name", base::Value("Invert"));
    set(c, "Texturize.Texture", base::Value("Effects/Film/grain.png"));
    set(c, "Texturize.Amount", base::Value(0.5));
    set(c, "Tune.SepiaTone", base::Value(0.3));
    set(c, "Detail.Blur", base::Value(0.05));
    set(c, "Detail.Sharpness", base::Value(0.5));
    set(c, "Focus.Mode", base::Value(1));
    set(c, "Focus.Amount", base::Value(0.8));
    set(c, "Mask.Gradient.Type", base::Value(1));
    set(c, "Vignette.Amount", base::Value(0.6));
}

// Grey columns of the 8-bit sRGB levels 0 ... 63, one level per column.
imaging::Image darkGradient() {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(64, 4, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            // Levels stop at 63, so the cast to a byte loses nothing. Alpha is opaque, which keeps
            // premultiplication from changing the grey values.
            p[0] = p[1] = p[2] = std::uint8_t(x), p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

// One document and the exact list of stages its chain must report. An empty list means that no
// stage may be applied at all.
struct ChainCase {
    const char* name;
    DocumentSetup setup;
    std::vector<std::string> stages;
};

}  // namespace

// Each case builds the chain once and compares the manager's own record of applied stages. The
// cases with amount or mode 0 matter as much as the others: a parameter that is set but asks for
// nothing must not cost a stage.
TEST(FilterChainTest, StagesRunInOrderAndSkipWhenTheirParametersAskForNothing) {
    const ChainCase cases[] = {
        {"default document", [](FilterConfigurationSet&) {}, {}},
        {"exposure", [](auto& c) { set(c, "Tune.Exposure", base::Value(1.0)); }, {"tune"}},
        {"every adjustment",
         everyAdjustment,
         {"lighting", "denoise", "tune", "presence", "colorCube", "effect", "texturize", "sepiaTone", "blur",
          "sharpness", "focus", "mask", "vignette"}},
        {"look-up amount 0",
         [](auto& c) {
             set(c, "ColorCube.LUTImage", base::Value("Effects/Film/film_warm.png"));
             set(c, "ColorCube.Amount", base::Value(0.0));
         },
         {}},
        {"texture amount 0",
         [](auto& c) {
             set(c, "Texturize.Texture", base::Value("Effects/Film/grain.png"));
             set(c, "Texturize.Amount", base::Value(0.0));
         },
         {}},
        {"focus mode 0", [](auto& c) { set(c, "Focus.Amount", base::Value(1.0)); }, {}},
        {"focus amount 0",
         [](auto& c) {
             set(c, "Focus.Mode", base::Value(2));
             set(c, "Focus.Amount", base::Value(0.0));
         },
         {}},
        {"constant gradient at amount 0.5",
         [](auto& c) { set(c, "Mask.Gradient.Amount", base::Value(0.5)); },
         {"mask"}},
        {"filter splash without an id",
         [](auto& c) { set(c, "FilterSplashEffect.Amount", base::Value(1.0)); },
         {}},
        {"unknown effect name", [](auto& c) { set(c, "Effect.Name", base::Value("Sepia")); }, {}},
        {"vignette alone", [](auto& c) { set(c, "Vignette.Amount", base::Value(-0.5)); }, {"vignette"}},
        {"sepia and sharpness",
         [](auto& c) {
             set(c, "Tune.SepiaTone", base::Value(1.0));
             set(c, "Detail.Sharpness", base::Value(1.0));
         },
         {"sepiaTone", "sharpness"}},
    };
    for (const ChainCase& test : cases) {
        // A new manager per case starts from the default document, so parameters of one case can't
        // add stages to the next.
        auto manager = ZOVFilterManager::create();
        manager->setInputImage(testPhoto());
        test.setup(manager->config());
        // The expected list decides whether tone maps are prepared, so a new case that names
        // "lighting" gets them without further setup.
        if (std::count(test.stages.begin(), test.stages.end(), "lighting")) {
            // The lighting stage needs the tone maps, made in the background before it is built.
            manager->startLightingPreprocessingUsingSourceImage(testPhoto(), nullptr);
            // Without this wait the chain could be built before the maps exist, and the lighting
            // stage would be left out of it.
            manager->waitForLightingPreprocessingCompletion();
        }
        // The chain has to be built first: lastAppliedStages reports on the latest build.
        const imaging::Image output = manager->outputImage();
        ASSERT_TRUE(output) << test.name;
        // Comparing whole vectors checks order and length as well, so an extra, missing or swapped
        // stage fails.
        EXPECT_EQ(manager->lastAppliedStages(), test.stages) << test.name;
        // Stages that read neighbouring pixels, such as blur, must not let the picture grow beyond
        // the photo's edges.
        EXPECT_EQ(output.extent(), testPhoto().extent()) << test.name;
    }
}

// The effect parameter takes one name or an array of names. The test goes from a single name to a
// list on the same manager, to see both the result and what the manager still holds from the
// earlier build.
TEST(FilterChainTest, EffectListAppliesEachNameAndReleasesTheCharacterMosaic) {
    ensureGuiApplication();
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(testPhoto());
    set(manager->config(), "Effect.Name", base::Value("Emoji"));
    // The returned image isn't needed here. Building the chain is what makes the manager create
    // the filter that the next line asks about.
    manager->outputImage();
    EXPECT_TRUE(manager->hasEmojiFilter());

    base::Array names{base::Value("Emoji"), base::Value("Invert")};
    set(manager->config(), "Effect.Name", base::Value(names));
    const imaging::Image both = manager->outputImage();
    // "Emoji" is still the first name in the list, yet the filter held for the single name must be
    // gone after the list has been built.
    EXPECT_FALSE(manager->hasEmojiFilter());
    // Invert applied last: the dark bar of the photo comes out bright.
    auto bitmap = render(*manager, both);
    ASSERT_FALSE(bitmap.isNull());
    set(manager->config(), "Effect.Name", base::Value(""));
    auto plain = render(*manager, manager->outputImage());
    // Both pictures come from the same photo and manager, so a mean difference above 20 can come
    // only from the effect parameter.
    EXPECT_GT(meanDifference(bitmap, plain), 20);
}

// Renders the photo with the table at its default amount, at 0.5 and not at all, then checks the
// middle picture against the average of the other two, byte by byte.
TEST(FilterChainTest, LookUpAmountBlendsWithOneTableToo) {
    auto manager = ZOVFilterManager::create();
    const imaging::Image photo = testPhoto();
    manager->setInputImage(photo);
    set(manager->config(), "ColorCube.LUTImage", base::Value("Effects/Film/cross_process.png"));
    const imaging::Bitmap full = render(*manager, manager->outputImage());
    set(manager->config(), "ColorCube.Amount", base::Value(0.5));
    // outputImage has to be called again after the change; the image built for the full amount is
    // a separate result.
    const imaging::Bitmap half = render(*manager, manager->outputImage());
    // The untouched photo goes through the same render helper and manager, so all three bitmaps
    // share one colour conversion and can be compared by byte.
    const imaging::Bitmap none = render(*manager, photo);
    ASSERT_FALSE(full.isNull());
    // Guards the comparison below: with a table that hardly changed the photo, any amount would
    // look halfway.
    ASSERT_GT(meanDifference(full, none), 5);
    // Every channel of the half-amount picture lies halfway between the untouched and looked-up ones.
    int worst = 0;
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width * 4; ++x) {
            // Adding 1 before halving rounds the average up at .5: bytes 200 and 101 give 302 / 2
            // = 151. Since x runs over width * 4 bytes, alpha is compared as well.
            const int expected = (int(full.row(y)[x]) + int(none.row(y)[x]) + 1) / 2;
            worst = std::max(worst, std::abs(int(half.row(y)[x]) - expected));
        }
    // The limit holds for the worst single byte, not for a mean, so a small area with a wrong
    // blend can't hide in the rest of the picture.
    EXPECT_LE(worst, 5);
}

TEST(FilterChainTest, ContentNamesResolveInsideTheBundleOnly) {
    // Three ways to leave the bundle: an absolute path, a path that climbs at once, and one that
    // enters a real content folder before climbing out.
    const char* outside[] = {"/etc/passwd", "../../etc/hosts", "Effects/../../secret.png"};
    for (const char* name : outside) {
        auto manager = ZOVFilterManager::create();
        const imaging::Image photo = testPhoto();
        manager->setInputImage(photo);
        set(manager->config(), "ColorCube.LUTImage", base::Value(name));
        set(manager->config(), "Texturize.Texture", base::Value(name));
        const imaging::Image output = manager->outputImage();
        // The amounts are left at their defaults, at which a name that resolves does give a stage,
        // as the end of this test shows for the texture. The empty list is therefore due to the
        // names.
        EXPECT_TRUE(manager->lastAppliedStages().empty()) << name;
        EXPECT_TRUE(output.isSameImage(manager->outputImage()) || output.extent() == photo.extent()) << name;
    }
    // A texture found only as a PNG in a pack folder, named without its extension.
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(testPhoto());
    set(manager->config(), "Texturize.Texture", base::Value("Effects/Light/leak_dusk"));
    manager->outputImage();
    EXPECT_EQ(manager->lastAppliedStages(), std::vector<std::string>{"texturize"});
}

TEST(FilterChainTest, GeometryPutsAMarkedPixelWhereMirrorRotateAndCropSendIt) {
    // A 40 x 30 image with one red pixel at (5, 3) from the top-left.
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(40, 30, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            const bool marked = x == 5 && y == 3;
            p[0] = marked ? 255 : 0, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    const imaging::Image image = imaging::Image::fromBitmap(std::move(bitmap));
    // Positions follow from the sizes. Mirroring sends column 5 to 40 - 1 - 5 = 34. The clockwise
    // turn sends (5, 3) to column 30 - 1 - 3 = 26, row 5, and the mirrored (34, 3) to (26, 34).
    // The crop starting at 0.125 * 40 = 5 moves column 5 to 0. Crop rectangles count from the top:
    // the top-left quarter keeps row 3.
    struct Case {
        const char* name;
        DocumentSetup setup;
        base::Size size;
        int x, y;  // where the red pixel lands, from the top-left
    } cases[] = {
        {"none", [](auto&) {}, {40, 30}, 5, 3},
        {"mirror", [](auto& c) { set(c, "Geometry.Mirror", base::Value(true)); }, {40, 30}, 34, 3},
        // A quarter turn clockwise (rotation by -pi/2 in the bottom-up plane).
        {"rotate", [](auto& c) { set(c, "Geometry.Rotate", base::Value(M_PI / 2)); }, {30, 40}, 26, 5},
        {"mirror then rotate",
         [](auto& c) {
             set(c, "Geometry.Mirror", base::Value(true));
             set(c, "Geometry.Rotate", base::Value(M_PI / 2));
         },
         {30, 40},
         26,
         34},
        {"crop top-left quarter",
         [](auto& c) {
             set(c, "Geometry.CropRectangle", ParameterValue::vector({0, 0, 0.5, 0.5}));
         },
         {20, 15},
         5,
         3},
        {"crop right half",
         [](auto& c) {
             set(c, "Geometry.CropRectangle", ParameterValue::vector({0.125, 0, 0.5, 1}));
         },
         {20, 30},
         0,
         3},
    };
    for (const Case& test : cases) {
        auto manager = ZOVFilterManager::create();
        manager->setInputImage(image);
        test.setup(manager->config());
        // The size is worked out from the document without drawing; the next check holds the
        // filtered image to the same numbers.
        EXPECT_EQ(manager->unframedOutputImageSize(), test.size) << test.name;
        const imaging::Image output = manager->geometryFilteredImage(image, manager->config());
        // The origin counts too: after a crop or a turn the image must lie at (0, 0) again, or the
        // positions found below would be shifted.
        ASSERT_EQ(output.extent(), base::Rect(0, 0, test.size.width, test.size.height)) << test.name;
        auto rendered = render(*manager, output);
        ASSERT_FALSE(rendered.isNull());
        // If no pixel is bright enough, both stay -1 and the comparisons fail, as no case expects
        // a negative position.
        int foundX = -1, foundY = -1;
        for (int y = 0; y < rendered.height; ++y)
            for (int x = 0; x < rendered.width; ++x)
                if (rendered.row(y)[x * 4] > 128) foundX = x, foundY = y;
        EXPECT_EQ(foundX, test.x) << test.name;
        EXPECT_EQ(foundY, test.y) << test.name;
    }
}

// A forest scene: bright sky over bark stripes (0.35 and 0.45) and a dark ground ramp. The lighting
// stage gets the chain's display-encoded values and must look each one up in its table as it is: an
// extra encoding in the stage made Shadows near 0.75 turn the bark almost white.
TEST(FilterChainTest, ShadowsLookMidTonesUpInTheTableOnce) {
    const int w = 200, h = 150;
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(w, h, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Stripes are 10 pixels wide and odd ones are darker: column 115 is in stripe 11,
            // hence 0.35.
            float v = y < 40 ? 0.85f : ((x / 10) % 2 ? 0.35f : 0.45f);
            if (y > 120) v = 0.1f + 0.2f * float(x) / w;
            // The factors 0.9 and 0.8 give the channels different values, so one bark pixel tests
            // the table at three places: 0.35, 0.315 and 0.28.
            bitmap.setPixel(x, y, {v, v * 0.9f, v * 0.8f, 1});
        }
    // The image gets a copy because the bitmap is read again below for the bark's input values.
    const imaging::Image photo = imaging::Image::fromBitmap(bitmap);
    // Tone maps hold numbers, not colours. Rendering them with no colour space on either side
    // keeps the tone as stored; a conversion would move it to another row of the table.
    const auto unmanaged = imaging::Context::create(
        {imaging::PixelFormat::RGBAh, imaging::ColorSpace::None, imaging::ColorSpace::None});
    ASSERT_TRUE(unmanaged);
    const int barkX = 115, barkY = 80;  // inside a 0.35 stripe
    const std::uint8_t* bark = bitmap.row(barkY) + barkX * 4;
    for (double shadows : {0.25, 0.75}) {
        auto manager = ZOVFilterManager::create();
        manager->setInputImage(photo);
        set(manager->config(), "Tune.Lighting.Shadows", base::Value(shadows));
        manager->startLightingPreprocessingUsingSourceImage(photo, nullptr);
        manager->waitForLightingPreprocessingCompletion();
        const imaging::Bitmap output = render(*manager, manager->outputImage());
        ASSERT_EQ(output.width, w);
        const imaging::Image toneMaps = manager->lightingFilter()->lceToneMapsImage();
        auto tones = unmanaged->render(toneMaps, toneMaps.extent(), imaging::PixelFormat::RGBAh,
                                       imaging::ColorSpace::None);
        ASSERT_TRUE(tones);
        // The maps may be smaller than the photo, so the bark's position is scaled to their size.
        // With maps 100 wide, column 115 of 200 would become 57.
        const double tone = tones->pixel(barkX * tones->width / w, barkY * tones->height / h)[0];
        const std::vector<std::uint8_t> table = manager->lightingFilter()->lceModel()->lutData();
        // The table at (channel, tone), filtered bilinearly as the kernel samples it.
        auto lookUp = [&](double channel) {
            // Values from 0 to 1 spread over the 32 entries 0 ... 31. A channel of 0.35 gives x =
            // 10.85, so columns 10 and 11 are mixed with weights 0.15 and 0.85.
            const double x = channel * 31, y = tone * 31;
            // Stopping at 30 keeps the neighbour x0 + 1 inside the table: channel 1 gives x = 31,
            // x0 = 30 and fx = 1, which is exactly the last entry.
            const int x0 = std::min(int(x), 30), y0 = std::min(int(y), 30);
            const double fx = x - x0, fy = y - y0;
            // The table is 32 entries per row with 4 bytes each, and the first byte is read. Row
            // 1, column 2 starts at byte (32 + 2) * 4 = 136.
            auto at = [&](int row, int column) { return double(table[std::size_t(row * 32 + column) * 4]); };
            return (at(y0, x0) * (1 - fx) + at(y0, x0 + 1) * fx) * (1 - fy) +
                   (at(y0 + 1, x0) * (1 - fx) + at(y0 + 1, x0 + 1) * fx) * fy;
        };
        // The input byte goes into the table as it is, only divided by 255. A second encoding in
        // the stage would look up a brighter column and miss the tolerance of 4 levels.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(output.row(barkY)[barkX * 4 + c], lookUp(bark[c] / 255.0), 4)
                << "shadows " << shadows << " channel " << c;
    }
}

// Dark levels show lost precision first. sRGB level 63 is about 0.05 in linear light, so an 8-bit
// linear picture between stages would squeeze these 64 levels into about 14 steps.
TEST(FilterChainTest, DarkGradientKeepsEveryShadowLevelDistinct) {
    struct Case {
        const char* name;
        void (*setup)(FilterConfigurationSet&);
    };
    const Case cases[] = {
        {"exposure", [](FilterConfigurationSet& c) { set(c, "Tune.Exposure", base::Value(0.4)); }},
        {"exposure and warmth",
         [](FilterConfigurationSet& c) {
             set(c, "Tune.Exposure", base::Value(0.2));
             set(c, "Tune.WhiteBalance.Temperature", base::Value(0.15));
         }},
    };
    for (const Case& test : cases) {
        // The checks below print just the level, so the trace adds which case failed.
        SCOPED_TRACE(test.name);
        auto manager = ZOVFilterManager::create();
        manager->setInputImage(darkGradient());
        test.setup(manager->config());
        const imaging::Bitmap output = render(*manager, manager->outputImage());
        // The loop below reads columns up to 63, so a null or resized picture has to stop the test
        // here.
        ASSERT_EQ(output.width, 64);
        // Brightening spreads the levels apart: no two input levels may land on one output level.
        for (int x = 1; x < 64; ++x)
            EXPECT_GT(output.row(1)[x * 4 + 1], output.row(1)[(x - 1) * 4 + 1]) << "level " << x;
    }
}

// Builds one output image and draws it twice, with compute passes off and on. The context's
// counters give the cost of each road, and the two pictures are compared at the end.
TEST(FilterChainTest, TypicalDocumentDrawsFewPassesPerOutputPixel) {
    // Tone, white balance, sharpening, vignette, look-up table, crop and frame at display size.
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(testPhoto(585, 1266));
    FilterConfigurationSet& c = manager->config();
    set(c, "Tune.Exposure", base::Value(0.3));
    set(c, "Tune.Balance.Contrast", base::Value(0.2));
    set(c, "Tune.Balance.Darks", base::Value(0.15));
    set(c, "Tune.WhiteBalance.Temperature", base::Value(0.15));
    set(c, "Detail.Sharpness", base::Value(0.3));
    set(c, "Vignette.Amount", base::Value(0.4));
    set(c, "ColorCube.LUTImage", base::Value("Effects/Film/film_warm.png"));
    // Frame.FrameDefinition is one dictionary value. Starting from the default definition keeps
    // its other entries while the template is replaced.
    base::Dictionary frame = FilterConfigurationSet::defaultFrameDefinition();
    frame["FrameTemplateName"] = base::Value("Oak");
    set(c, "Frame.FrameDefinition", base::Value(frame));
    const imaging::Image output = manager->outputImage();
    ASSERT_TRUE(output);
    const double outputPixels = output.extent().width() * output.extent().height();
    // Both numbers are upper limits, so a cheaper chain passes. The second is an average: at 585 x
    // 1266 output, 3.0 allows 2,221,830 drawn pixels.
    struct Road {
        const char* name;
        imaging::ContextOptions::ComputePasses computePasses;
        std::uint64_t passes;
        double perOutputPixel;
    };
    // Drawn: colour matches run inside the passes beside them and each node is drawn once (4 passes,
    // 2.4 pixels per output pixel at the time of writing). With compute passes the sharpening's blur
    // runs with what it blurs and what reads it in one pass, and only the frame's composite is drawn.
    const Road roads[] = {{"drawn", imaging::ContextOptions::ComputePasses::Never, 5, 3.0},
                          {"compute", imaging::ContextOptions::ComputePasses::Always, 2, 1.5}};
    std::optional<imaging::Bitmap> pictures[2];
    for (int i = 0; i < 2; ++i) {
        const Road& road = roads[i];
        SCOPED_TRACE(road.name);
        // Starting from the manager's own options leaves the compute setting as the one difference
        // between the roads.
        imaging::ContextOptions options = manager->contextOptions();
        options.computePasses = road.computePasses;
        auto context = imaging::Context::create(options);
        ASSERT_TRUE(context);
        // The counters are read before and after the render, so the differences cover this one
        // drawing and nothing the context did while it was set up.
        const auto before = context->statistics();
        pictures[i] =
            context->render(output, output.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        ASSERT_TRUE(pictures[i]);
        const auto drawn = context->statistics();
        const double perOutputPixel = double(drawn.pixels - before.pixels) / outputPixels;
        // Stored in the test's report as well, so a change in the number of passes can be followed
        // even while it stays within the limit.
        RecordProperty(std::string(road.name) + "_passes", int(drawn.passes - before.passes));
        std::printf("typical document, %s: %llu passes, %.2f pixels drawn per output pixel\n", road.name,
                    static_cast<unsigned long long>(drawn.passes - before.passes), perOutputPixel);
        EXPECT_LE(drawn.passes - before.passes, road.passes);
        EXPECT_LE(perOutputPixel, road.perOutputPixel);
    }
    // The two roads give the same picture.
    ASSERT_TRUE(pictures[0] && pictures[1]);
    // Drawn and compute passes may round differently, so up to 2 levels are allowed at the worst
    // place.
    EXPECT_LE(maximumDifference(*pictures[0], *pictures[1]), 2);
}
