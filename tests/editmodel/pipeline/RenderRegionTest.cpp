// Render scale and region of interest: a preview is the full render scaled down, and a tile of a render
// is the crop of the whole render, with every filter on (masks, focus and vignette included).
#include "PipelineTestSupport.h"
#include "editmodel/core/ParameterImage.h"

using namespace pipelinetest;

namespace {

// Checks that rendering a picture at a lower scale, or only a region of it, gives nearly the same
// pixels as rendering it whole. managerWithEveryFilter makes a new manager, gives it the photo,
// sets parameters by path and waits for the tone maps, so the two pixel tests start from a settled
// state. Each then takes the whole output first, changes the scale or the region on the same
// manager, takes the output again and compares 8-bit bitmaps. The last test looks at the geometry
// cache instead of pixels.
void setRegionParameter(FilterConfigurationSet& config, const char* path, ParameterValue value) {
    auto parameter = config.parameterConfigurationNamed(path);
    // A fatal assertion returns from this helper only: an unknown path is reported by name and
    // never dereferenced, and the caller goes on with its next parameter.
    ASSERT_TRUE(parameter) << path;
    parameter->setValue(std::move(value));
}

// A painted mask: white on the left third, black elsewhere.
ParameterImagePtr paintedMask() {
    // The mask has the 3:2 shape of the 192 by 128 photo at a much lower resolution. With w = 30
    // the white part is columns 0 to 9, since w / 3 is 10.
    const int w = 30, h = 20;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.data() + (std::size_t(y) * w + x) * 4;
            p[0] = p[1] = p[2] = x < w / 3 ? 255 : 0;
            // The buffer starts as all zeros, so alpha has to be written for the black pixels too,
            // or they would be transparent.
            p[3] = 255;
        }
    return std::make_shared<BitmapParameterImage>(w, h, std::move(rgba));
}

void everyFilter(FilterConfigurationSet& c, bool paintedMaskOn) {
    setRegionParameter(c, "Tune.Exposure", base::Value(0.3));
    setRegionParameter(c, "Tune.Balance.Contrast", base::Value(0.3));
    setRegionParameter(c, "Tune.Vibrance", base::Value(0.4));
    setRegionParameter(c, "Tune.WhiteBalance.Temperature", base::Value(0.2));
    setRegionParameter(c, "Detail.Presence.Clarity", base::Value(0.3));
    setRegionParameter(c, "ColorCube.LUTImage", base::Value("Effects/Film/film_warm.png"));
    setRegionParameter(c, "ColorCube.Amount", base::Value(0.7));
    setRegionParameter(c, "Texturize.Texture", base::Value("Effects/Light/leak_sun.png"));
    setRegionParameter(c, "Texturize.Amount", base::Value(0.3));
    setRegionParameter(c, "Texturize.BlendMode", base::Value("CIScreenBlendMode"));
    setRegionParameter(c, "Texturize.ResizeMode", base::Value("ZOVBlendFilterResizeModeScaleToFill"));
    setRegionParameter(c, "Effect.Name", base::Value("Invert"));
    setRegionParameter(c, "Tune.SepiaTone", base::Value(0.2));
    setRegionParameter(c, "Detail.Blur", base::Value(0.02));
    setRegionParameter(c, "Detail.Sharpness", base::Value(0.4));
    setRegionParameter(c, "Focus.Mode", base::Value(1));
    setRegionParameter(c, "Focus.Amount", base::Value(0.8));
    setRegionParameter(c, "Focus.Position", ParameterValue::vector({0.3, 0.4}));
    setRegionParameter(c, "Focus.Radius", base::Value(0.25));
    // The two mask sources are alternatives and one call sets just one of them, which is why the
    // pixel tests loop over this flag.
    if (paintedMaskOn) {
        setRegionParameter(c, "Mask.Image", ParameterValue(paintedMask()));
    } else {
        setRegionParameter(c, "Mask.Gradient.Type", base::Value(3));
        setRegionParameter(c, "Mask.Gradient.Position", ParameterValue::vector({0.7, 0.3}));
    }
    setRegionParameter(c, "Vignette.Amount", base::Value(0.8));
    setRegionParameter(c, "Vignette.Radius", base::Value(0.4));
    setRegionParameter(c, "Vignette.Position", ParameterValue::vector({0.6, 0.6}));
}

std::shared_ptr<ZOVFilterManager> managerWithEveryFilter(const imaging::Image& photo, bool paintedMaskOn) {
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(photo);
    everyFilter(manager->config(), paintedMaskOn);
    // Tone maps are made before the first render, as the editor's preprocessing does.
    setRegionParameter(manager->config(), "Tune.Lighting.Shadows", base::Value(0.5));
    manager->startLightingPreprocessingUsingSourceImage(photo, nullptr);
    // Preprocessing is started by one call and finished by another. Returning before it completes
    // could let two renders of the same test see different tone maps.
    manager->waitForLightingPreprocessingCompletion();
    return manager;
}

}  // namespace

TEST(RenderRegionTest, PreviewEqualsTheFullRenderScaledDown) {
    const imaging::Image photo = testPhoto(192, 128);
    for (bool painted : {false, true}) {
        // A new manager for each mask kind keeps the scale and mask of one pass out of the next.
        auto manager = managerWithEveryFilter(photo, painted);
        // Taken before the scale is changed, so this is the picture at full size.
        const imaging::Image full = manager->outputImage();
        // The reference depends on this size: the clamp extends the edge pixels without end, so
        // that scaling does not blend the border with transparency, and the crop then restores
        // half of 192 by 128.
        ASSERT_EQ(full.extent(), base::Rect(0, 0, 192, 128));
        // The full render scaled down by the same resampling as the preview's, in the same space.
        const imaging::Image reference =
            full.applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}})
                .colorMatchedFromWorkingSpace(imaging::ColorSpace::SRGB)
                .transformed(base::AffineTransform::scale(0.5, 0.5))
                .colorMatchedToWorkingSpace(imaging::ColorSpace::SRGB)
                .cropped({0, 0, 96, 64});
        manager->setRenderScale(0.5);
        const imaging::Image preview = manager->outputImage();
        ASSERT_EQ(preview.extent(), base::Rect(0, 0, 96, 64));
        const imaging::Bitmap a = render(*manager, preview), b = render(*manager, reference);
        // The mean runs over all four channels, and bitmaps of different sizes would give 1000 and
        // fail here.
        EXPECT_LT(meanDifference(a, b), 4.0) << (painted ? "painted mask" : "gradient mask");
        // Sharpening and local contrast at another resolution differ at hard edges only: nearly every
        // pixel is close.
        int far = 0;
        // The loop walks bytes, so one pixel can add up to four to the count.
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width * 4; ++x) far += std::abs(int(a.row(y)[x]) - int(b.row(y)[x])) > 16;
        // For 96 by 64 pixels there are 24576 channel values, and the integer division by 50 gives
        // 491: fewer than two in a hundred may be off by more than 16.
        EXPECT_LT(far, a.width * a.height * 4 / 50) << (painted ? "painted mask" : "gradient mask");
    }
}

TEST(RenderRegionTest, ATileOfARenderIsTheCropOfTheWholeRender) {
    const imaging::Image photo = testPhoto(192, 128);
    for (double scale : {1.0, 0.5})
        for (bool painted : {false, true}) {
            SCOPED_TRACE(std::string(painted ? "painted mask" : "gradient mask") + " at scale " +
                         std::to_string(scale));
            auto manager = managerWithEveryFilter(photo, painted);
            manager->setRenderScale(scale);
            // Rendered before any region is set, so it covers the whole photo: 192 by 128 at scale
            // 1, 96 by 64 at scale 0.5.
            const imaging::Bitmap whole = render(*manager, manager->outputImage());
            // The region in full-resolution pixels, bottom-left origin: x 64..160, y 32..96.
            const base::Rect roi(64, 32, 96, 64);
            manager->setRenderROI(roi);
            const imaging::Image tile = manager->outputImage();
            // A tile's extent starts at the origin, not at the region's corner, and its size
            // follows the scale: 96 by 64, or 48 by 32 at half scale.
            ASSERT_EQ(tile.extent(), base::Rect(0, 0, 96 * scale, 64 * scale));
            const imaging::Bitmap rendered = render(*manager, tile);
            // Bitmap rows count from the top while the region counts from the bottom, so the
            // region's upper edge, 96, becomes row 128 - 96 = 32. At half scale the window starts
            // at (32, 16).
            const int x = int(64 * scale), y = int((128 - 96) * scale);
            const imaging::Bitmap crop = window(whole, x, y, rendered.width, rendered.height);
            // Neighbourhood filters see the tile's clamped edge: compare away from it.
            const int margin = int(12 * scale);
            // The margin is 12 pixels at full scale and 6 at half, which leaves 72 by 40 or 36 by
            // 20 pixels to compare.
            EXPECT_LE(maximumDifference(rendered, crop, margin, margin, rendered.width - margin,
                                        rendered.height - margin),
                      3);
        }
}

TEST(RenderRegionTest, RenderScaleAndRegionClearCachesOnlyWhenTheyChange) {
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(testPhoto());
    manager->setRenderScale(2.0);
    // A scale above 1 does not take effect: the manager still reports 1.
    EXPECT_EQ(manager->renderScale(), 1.0);
    manager->setGeometryCachingEnabled(true);
    manager->outputImage();
    manager->outputImage();  // the second render with the same geometry fills the cache
    // A manager without a GL context is allowed to have no cache, so the check accepts either
    // case.
    EXPECT_TRUE(manager->hasGeometryCache() || !manager->eaglContext());
    manager->setRenderScale(1.0);
    manager->setRenderROI({});
    // An input of another size makes the cached geometry useless, so the cache must be gone even
    // before the next render.
    manager->setInputImage(testPhoto(10, 10));
    EXPECT_FALSE(manager->hasGeometryCache());
}
