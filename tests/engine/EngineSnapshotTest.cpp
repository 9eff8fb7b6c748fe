// Renders of the engine's filters at a characteristic setting on one picture drawn in code, written
// as PNGs under $PIXQUA_SNAPSHOT_DIR/engine when it is set; each render must exist and change the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "EngineFilterTestSupport.h"
#include "engine/core/UIImageFilters.h"
#include "engine/core/ZOVBlendFilter.h"
#include "engine/core/ZOVCreativeEffectFilters.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVEmojiFilter.h"
#include "engine/core/ZOVFocusFilter.h"
#include "engine/core/ZOVGradientFilter.h"
#include "engine/core/ZOVGrainFilter.h"
#include "engine/core/ZOVImageCollageFilter.h"
#include "engine/core/ZOVLightingMixFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "platform/imaging/UIImageConversion.h"
#include "support/TestSupport.h"

using imaging::Image;

namespace {

// A landscape: sky, a sun, hills and a checkered tile.
Image picture(double level = 1) {
    // Later assignments in the loop overwrite earlier ones, so the order is ground or sky, then
    // the sun, then the dark tiles, and the level last.
    imaging::Bitmap bitmap =
        imaging::Bitmap::allocate(240, 160, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    for (int row = 0; row < 160; ++row)
        for (int x = 0; x < 240; ++x) {
            // Bitmap rows run downwards while the scene is laid out with y upwards, so row 0 is y
            // = 159. The hill line swings between 32 and 68.
            const float y = float(159 - row), hill = 50 + 18 * std::sin(x / 30.f);
            std::array<float, 4> c = y > hill ? std::array<float, 4>{0.5f, 0.7f, 0.95f, 1}
                                              : std::array<float, 4>{0.25f, 0.55f - y / 300.f, 0.15f, 1};
            // A disc of radius 20 (400 is its square) centred on (180, 120), clear of both the
            // hills and the tile.
            if ((x - 180) * (x - 180) + (y - 120) * (y - 120) < 400) c = {1, 0.85f, 0.2f, 1};
            // A 60 by 60 area of 10-pixel squares. Only squares with an odd sum turn dark: at (20,
            // 80) it is 2 + 8 = 10, so the sky stays, and at (30, 80) it is 11. The others show
            // the sky through, giving the filters hard edges to work on.
            if (x >= 20 && x < 80 && y >= 80 && y < 140 && ((x / 10 + int(y) / 10) % 2))
                c = {0.1f, 0.1f, 0.1f, 1};
            // Scales colour only; alpha stays 1, so a darker picture is still opaque.
            for (int k = 0; k < 3; ++k) c[k] *= float(level);
            bitmap.setPixel(x, row, c);
        }
    return Image::fromBitmap(std::move(bitmap));
}

}  // namespace

TEST(EngineSnapshots, EveryFilterRendersAndChangesThePicture) {
    // Has to come before the filters that draw text, such as the collage title and the character
    // mosaics, because fonts need the GUI application.
    enginetest::ensureGuiApplication();
    auto context = imaging::Context::create();
    ASSERT_TRUE(context);
    const Image photo = picture();
    const base::Rect frame = photo.extent();
    // The empty case is kept apart because an empty path joined with "engine" would be the
    // relative folder "engine", which is no longer empty, and the PNGs would land in the working
    // directory.
    const std::filesystem::path folder =
        testsupport::snapshotDir().empty() ? std::filesystem::path() : testsupport::snapshotDir() / "engine";
    if (!folder.empty()) std::filesystem::create_directories(folder);
    // The untouched render is both the baseline for the comparison at the end and the source for
    // the CPU filters, so the test stops here if it fails.
    const auto original = context->render(photo, frame);
    ASSERT_TRUE(original);

    // Each name serves as the failure label and as the PNG's file name, so names must differ or
    // one picture would overwrite another.
    std::vector<std::pair<std::string, Image>> renders;
    ZOVGradientFilter gradient;
    gradient.setInputImage1(photo);
    gradient.setInputImage2(photo.applyingFilter("CIColorInvert"));
    gradient.setInputGradientType(ZOVGradientFilter::kGradientTypeCircular);
    renders.emplace_back("gradient-circular", gradient.outputImage());
    ZOVBlendFilter blend;
    blend.setInputBackgroundImage(photo);
    // A 40 by 20 patch is much smaller than the 240 by 160 background, so the tile mode has to
    // repeat it to cover the picture.
    blend.setInputImage(enginetest::solid(40, 20, {1, 0, 0.5, 1}));
    blend.setInputWrapMode(ZOVBlendFilterWrapModeTile);
    blend.setInputAngle(0.4);
    blend.setInputCICompositingFilterName("CIOverlayBlendMode");
    renders.emplace_back("blend-tiled-overlay", blend.outputImage());
    ZOVGrainFilter grain;
    grain.setInputImage(photo);
    grain.setInputAmount(0.5);
    grain.setInputGrainSize(0.02);
    renders.emplace_back("grain", grain.outputImage());
    ZOVXRayFilter xray;
    xray.setInputImage(photo);
    renders.emplace_back("xray", xray.outputImage());
    ZOVImageCollageFilter collage;
    collage.setInputImage(photo);
    collage.setInputCount(8);
    collage.setInputSeedValue(0.3);
    collage.setInputTitle("Pixqua");
    renders.emplace_back("collage", collage.outputImage());
    ZOVRainbowFilter rainbow;
    rainbow.setInputImage(photo);
    rainbow.setInputAngle(0.5);
    renders.emplace_back("rainbow", rainbow.outputImage());
    ZOVScanlineFilter scanlines;
    scanlines.setInputImage(photo);
    renders.emplace_back("scanlines", scanlines.outputImage());
    ZOVPredatorFilter thermal;
    thermal.setInputImage(photo);
    renders.emplace_back("thermal", thermal.outputImage());
    auto glass = ZOVStainedGlassFilter::create();
    glass->setInputImage(photo);
    renders.emplace_back("stained-glass", glass->outputImage());
    ZOVRadialWavesFilter waves;
    waves.setInputImage(photo);
    waves.setInputFrequency(0.02);
    waves.setInputCenter({0.3, 0.6});
    renders.emplace_back("radial-waves", waves.outputImage());
    ZOVLightingMixFilter lightingMix;
    // The context is set before the output is requested and taken away once the result is stored.
    // That Image is rendered only in the final loop, after the filter has let go of the context.
    lightingMix.setCiContext(context);
    // The same scene at 0.4 of its level stands as the base for the full-level lit image, so the
    // two line up pixel for pixel.
    lightingMix.setInputBaseImage(picture(0.4));
    lightingMix.setInputLitImage(photo);
    renders.emplace_back("lighting-mix", lightingMix.outputImage());
    lightingMix.setCiContext(nullptr);
    ZOVPresenceFilter presence;
    presence.setInputImage(photo);
    presence.setInputClarity(0.8f);
    presence.setInputOrton(0.3f);
    presence.setInputSkinSmoothing(0.6f);
    renders.emplace_back("presence", presence.outputImage());
    ZOVDenoiseFilter denoise;
    denoise.setInputImage(photo);
    denoise.setInputLumaSigma(0.25f);
    denoise.setInputColorSigma(0.25f);
    denoise.setInputRadius(3);
    renders.emplace_back("denoise", denoise.outputImage());
    ZOVFocusFilter focus;
    focus.setInputImage(photo);
    focus.setInputAmount(1);
    // 0.75 * 240 = 180 is the sun's column, and its row 39 of 160 is about 0.25 when counted from
    // the top.
    focus.setInputPosition({0.75, 0.25});
    focus.setInputRadius(0.15f);
    focus.setInputFeathering(0.2f);
    renders.emplace_back("focus-circular", focus.outputImage());
    // The same filter goes on with its amount, radius and feathering; only the mode, position and
    // angle change. The circular result was stored before these calls.
    focus.setInputMode(ZOVFocusFilter::kModeLinearMirrored);
    focus.setInputPosition({0.5, 0.6});
    focus.setInputAngle(0.3f);
    renders.emplace_back("focus-tilt-shift", focus.outputImage());
    ZOVWarholFilter popArt;
    popArt.setInputImage(photo);
    renders.emplace_back("pop-art", popArt.outputImage());
    ZOVEmojiFilter mosaic;
    mosaic.setInputImage(photo);
    mosaic.setInputCellSize(0.06);
    renders.emplace_back("character-mosaic", mosaic.outputImage());
    // The cell size of 0.06 carries over, so the two mosaics differ in their character set alone.
    mosaic.setInputCharacterSet(ZOVEmojiFilterCharacterSetSmileys);
    renders.emplace_back("character-mosaic-smileys", mosaic.outputImage());

    // The CPU filters take and return ui::Image, so the baseline bitmap is converted on the way in
    // and each result is turned back into an Image to join the same checks.
    const ui::Image uiPhoto(imaging::qimageFromBitmap(*original));
    // The first entry spells out std::pair to give the list its element type; the entries after it
    // are plain braces converted to that type.
    for (const auto& [name, cpu] :
         {std::pair{"cpu-blur", UIImageFilters::imageFilteredWithGaussianBlurWithRadius(uiPhoto, 0.01f)},
          {"cpu-sepia", UIImageFilters::imageFilteredWithSepia(uiPhoto)},
          {"cpu-orton", UIImageFilters::imageFilteredWithOrtonStrength(uiPhoto, 0.8f, 0.02f)}})
        renders.emplace_back(name, imaging::imageFromUIImage(cpu));

    for (const auto& [name, image] : renders) {
        // An ASSERT ends the whole test at the first failing render, and the trace tells which one
        // it was.
        SCOPED_TRACE(name);
        ASSERT_TRUE(image);
        // Rendering over the photo's frame, not the result's own extent, gives a bitmap of the
        // baseline's size, so the comparison below is about pixels and not dimensions.
        const auto bitmap = context->render(image, frame);
        ASSERT_TRUE(bitmap);
        // One differing byte is enough to pass. This catches a filter that returns its input,
        // while the look of the result is left to the PNGs.
        EXPECT_NE(bitmap->data, original->data);
        if (!folder.empty())
            ui::Image(imaging::qimageFromBitmap(*bitmap)).writePNG((folder / (name + ".png")).string());
    }
}
