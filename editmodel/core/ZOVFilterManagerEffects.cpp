// The effect stage and its recipes: each effect name as a small graph of built-in and engine filters.
// Sizes and positions are taken in the working image (the whole picture at the render scale, seen
// through the rendered region), so a preview places an effect where the full render does.
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "common/GeometryHelpers.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/core/ZOVFilterManagerDetail.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/ColourFunctions.h"
#include "engine/core/ZOVBlendFilter.h"
#include "engine/core/ZOVColorCubeFilter.h"
#include "engine/core/ZOVCreativeEffectFilters.h"
#include "engine/core/ZOVEmojiFilter.h"
#include "engine/core/ZOVImageCollageFilter.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/ui/Image.h"

using imaging::Image;
using imaging::Vector;
using namespace filtermanager;

namespace {

// Kept as the single-precision 0.35 widened to double (about 0.34999999), so the products below
// carry that value rather than the double nearest to 0.35. It turns the scaled diagonal into a
// radius for most of the distortion recipes.
constexpr double k035 = double(0.35f);
const imaging::Color kFlareColor{1, 0.75, 0.4, 1};

// The clamp repeats the edge pixels outward without end, so filters that read past the border find
// picture colour instead of transparency. The result has an infinite extent, and a caller must
// crop it before passing it on.
Image clampedToExtent(const Image& image) {
    return image.applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}});
}

// The working geometry of a recipe call.
struct EffectFrame {
    // Read from Effect.Amount, Effect.Amount2, Effect.Scale and Effect.Angle, which fall back to
    // 1, 0.5, 0.5 and 0 when the document does not hold them.
    double A, A2, S, theta;
    double W, H;         // the whole picture at the render scale
    double D;            // its diagonal
    base::Point origin;  // the rendered region's origin in it
    // In pixels with y upward, although the document stores the position with y from the top.
    base::Point C;       // the effect centre in the working image
    // Holds the same position as C, measured from the middle of the picture, for recipes that
    // build their pattern centred and then shift it.
    base::Point O;       // the centre's offset from the picture's centre
    base::Rect E;        // the extent of the image given to the recipe
};

// The name refers to the halftone screen, not to the screen blend mode: the pattern is laid over
// the picture in soft light, where mid grey changes nothing, darker dots darken and lighter ones
// lighten.
Image screenOver(const Image& screen, const Image& image, double) {
    return screen.applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", image}});
}

// Mixes the screened picture half and half with a copy at double saturation, so the colour that
// the screen removes partly comes back.
Image halftone(const Image& image, const char* name, const EffectFrame& f, bool withAngle) {
    // The cell is a share of the diagonal, so a preview and a full render show the same pattern.
    // With a scale of 0.5, a diagonal of 1500 gives 7.5 pixels; a diagonal of 400 would give 2 and
    // is raised to the minimum of 3, below which the dots would blur into noise.
    std::map<std::string, imaging::Parameter> inputs{
        {"inputWidth", double(std::max(float(f.S * f.D / 100), 3.0f))}, {"inputSharpness", 0.5}};
    // The key is left out when no angle is wanted, so the filter's own default angle applies.
    if (withAngle) inputs["inputAngle"] = -f.theta;
    const Image screen = image.applyingFilter(name, inputs);
    const Image saturated = image.applyingFilter("CIColorControls", {{"inputSaturation", 2}});
    // Time 0.5 is the midpoint of the dissolve, an equal mix of the two pictures.
    return saturated.applyingFilter("CIDissolveTransition",
                                    {{"inputTargetImage", screen}, {"inputTime", 0.5}});
}

// Builds a strip of 256 by 1 pixels that runs once round the hue circle at full saturation and
// half lightness. It carries no colour space, so its numbers are not tagged for conversion.
Image rainbowRamp() {
    imaging::Bitmap ramp =
        imaging::Bitmap::allocate(256, 1, imaging::PixelFormat::RGBA8, imaging::ColorSpace::None);
    for (int i = 0; i < 256; ++i) {
        float r, g, b;
        // Dividing by 255 rather than 256 makes the last pixel reach hue 1, the same point of the
        // circle as hue 0, so the strip joins up with itself when it is tiled.
        hslToRgb(float(i) / 255, 1, 0.5f, r, g, b);
        std::uint8_t* p = ramp.row(0) + i * 4;
        // Adding a half before the cast rounds to the nearest byte instead of cutting down: 0.5
        // becomes 127.5, then 128.
        p[0] = std::uint8_t(r * 255 + 0.5f), p[1] = std::uint8_t(g * 255 + 0.5f),
        p[2] = std::uint8_t(b * 255 + 0.5f);
        p[3] = 255;
    }
    return Image::fromBitmap(std::move(ramp));
}

// "2018:07:14 10:20:30" gives "07 14 '18"; none when the text is too short or not in that layout.
std::optional<std::string> dateStampText(const std::string& exifDate) {
    // The length test has to come first, since the checks after it index up to position 9. Ten
    // characters are enough, so a date without a time is accepted.
    if (exifDate.size() < 10 || exifDate[4] != ':' || exifDate[7] != ':') return std::nullopt;
    // Positions 0 and 1, the century, are not checked because the stamp does not print them.
    for (int i : {2, 3, 5, 6, 8, 9})
        if (exifDate[i] < '0' || exifDate[i] > '9') return std::nullopt;
    return exifDate.substr(5, 2) + " " + exifDate.substr(8, 2) + " '" + exifDate.substr(2, 2);
}

// The colour lookup image of each effect that is one, named in full as the bundle holds it; null for
// any other effect.
const char* lookupImageName(const std::string& effect) {
    // The search returns the literal from this static table, so the pointer stays valid for as
    // long as the program runs.
    static constexpr std::pair<std::string_view, const char*> kLookups[] = {
        {"mono", "lookup_mono"},         {"tonal", "lookup_tonal"},    {"noir", "lookup_noir"},
        {"fade", "lookup_fade"},         {"chrome", "lookup_chrome"},  {"process", "lookup_process"},
        {"transfer", "lookup_transfer"}, {"instant", "lookup_instant"}};
    for (const auto& [name, image] : kLookups)
        if (effect == name) return image;
    return nullptr;
}

}  // namespace

// Each name here is matched letter for letter, case included, by the chain in
// imageFilteredWithEffectWithName, so an entry needs a branch there (or a row in the lookup table)
// to have an effect. The list is built on the first call, and later calls return the same object.
const std::vector<std::string>& ZOVFilterManager::effectRecipeNames() {
    static const std::vector<std::string> names = {"RadialWaves",
                                                   "Collage",
                                                   "StainedGlass",
                                                   "ASCII",
                                                   "Chinese-Simplified",
                                                   "Chinese-Traditional",
                                                   "Emoji",
                                                   "Warhol",
                                                   "mono",
                                                   "tonal",
                                                   "noir",
                                                   "fade",
                                                   "chrome",
                                                   "process",
                                                   "transfer",
                                                   "instant",
                                                   "Predator",
                                                   "Scanlines",
                                                   "Rainbow",
                                                   "Invert",
                                                   "Pixellate",
                                                   "Bloom",
                                                   "Gloom",
                                                   "CircleSplash",
                                                   "CircularScreen",
                                                   "DotScreen",
                                                   "HatchedScreen",
                                                   "LineScreen",
                                                   "SunFlare",
                                                   "StarFlare",
                                                   "HoleDistortion",
                                                   "PinchDistortion",
                                                   "TwirlDistortion",
                                                   "VortexDistortion",
                                                   "LightTunnel",
                                                   "PerspectiveTile",
                                                   "TriangleKaleidoscope",
                                                   "DateStamp"};
    return names;
}

std::optional<std::string> ZOVFilterManager::dateStampText(const std::string& exifDate) {
    // The leading :: picks the free function above; without it the member would find its own name
    // first and call itself without end.
    return ::dateStampText(exifDate);
}

// Effect.Name may hold one name or an array of names. An array is a chain: each recipe works on
// the result of the one before, so the order of the names matters. Entries that are not strings
// are skipped, and an empty array gives the image back.
Image ZOVFilterManager::effectFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                            const std::shared_ptr<imaging::Context>& context) {
    const ParameterValue value = valueAt(config, "Effect.Name");
    const base::Value* plain = value.plain();
    if (!image || !plain) return image;
    if (const base::Array* names = plain->arrayValue()) {
        Image result = image;
        for (const base::Value& name : *names)
            if (name.isString())
                result = imageFilteredWithEffectWithName(result, name.toString(), config, context);
        return result;
    }
    return plain->isString() ? imageFilteredWithEffectWithName(image, plain->toString(), config, context)
                             : image;
}

// Runs one recipe on the whole picture and cuts the rendered region out of the result. A name that
// matches no branch leaves the working image untouched, which the end of the method turns into the
// unchanged input.
Image ZOVFilterManager::imageFilteredWithEffectWithName(const Image& input, const std::string& name,
                                                        const FilterConfigurationSet& config,
                                                        const std::shared_ptr<imaging::Context>& context) {
    // This return comes before the clean-up at the end, so an empty name leaves the held emoji and
    // wave filters in place.
    if (name.empty() || !input) return input;
    // Recipes lay their effect out on the whole picture; a region render then shows its part of it.
    const Image image = wholePictureBeforeEffect(input, config, context);
    EffectFrame f;
    f.A = floatAt(config, "Effect.Amount", 1);
    f.A2 = floatAt(config, "Effect.Amount2", 0.5f);
    f.S = floatAt(config, "Effect.Scale", 0.5f);
    f.theta = floatAt(config, "Effect.Angle");
    const base::Point location = pointAt(config, "Effect.Location");
    const base::Size whole = uncroppedSize();
    f.W = whole.width, f.H = whole.height;
    // The root is taken in single precision. A picture of 1200 by 900 gives 1500, the diagonal
    // used in the examples below.
    f.D = std::sqrt(float(f.W * f.W + f.H * f.H));
    // Zero because the working image is the whole picture, not the region; the region's offset is
    // dealt with once, by croppedToRenderRegion at the end.
    f.origin = {0, 0};
    // The y axis is turned over here: at a height of 900, a stored y of 0.25 (a quarter down from
    // the top) becomes 675 from the bottom.
    f.C = {f.W * location.x - f.origin.x, f.H * (1 - location.y) - f.origin.y};
    // For the same example y gives 900 * 0.25 = 225 above the middle, and 450 + 225 is again 675.
    f.O = {f.W * (location.x - 0.5), f.H * (0.5 - location.y)};
    f.E = image.extent();
    const Vector centre = Vector::fromPoint(f.C);
    // Distortions and clamped inputs can give a result larger than the picture, even an endless
    // one; this brings it back to the working extent.
    auto cropE = [&](const Image& result) { return result.cropped(f.E); };

    Image result = image;
    if (name == "RadialWaves") {
        auto waves = radialWavesFilter();
        waves->setInputImage(image);
        waves->setInputStrength(0.5);
        waves->setInputFrequency(0.5);
        // The rings are laid out on the whole picture at the render scale, like every recipe.
        waves->setImageROI(image.extent());
        waves->setOriginalImageSize(whole);
        result = waves->outputImage();
        // The filter is a held member that outlives this call, so its input is cleared to avoid
        // keeping the picture's graph in memory. The output has to be taken first.
        waves->setInputImage({});
    } else if (name == "Collage") {
        ZOVImageCollageFilter collage;
        collage.setValue("inputImage", image);
        collage.setCiContext(ciContext());
        collage.setInputSeedValue(doubleAt(config, "Effect.Seed"));
        result = collage.outputImage();
    } else if (name == "Warhol") {
        ZOVWarholFilter warhol;
        warhol.setInputImage(image);
        warhol.setCiContext(ciContext());
        warhol.setColorSpace(intermediateColorSpace());
        result = warhol.outputImage();
    } else if (name == "StainedGlass") {
        // If the filter cannot be created, the result stays the working image and the caller gets
        // its input back.
        if (auto glass = ZOVStainedGlassFilter::create()) {
            glass->setInputImage(image);
            result = glass->outputImage();
        }
    } else if (name == "ASCII" || name == "Chinese-Simplified" || name == "Chinese-Traditional" ||
               name == "Emoji") {
        // The four character mosaics share one held filter, so the character set and cell size are
        // set anew on each use.
        auto mosaic = emojiFilter();
        mosaic->setInputImage(image);
        mosaic->setInputCharacterSet(
            name == "ASCII"                 ? ZOVEmojiFilterCharacterSetASCII
            : name == "Chinese-Simplified"  ? ZOVEmojiFilterCharacterSetChineseSimplified
            : name == "Chinese-Traditional" ? ZOVEmojiFilterCharacterSetChineseTraditional
                                            : ZOVEmojiFilterCharacterSetSmileys);
        // At the default scale of 0.5 the cell size is 0.15 for emoji and 0.1 for the text sets.
        mosaic->setInputCellSize((name == "Emoji" ? 0.3 : 0.2) * f.S);
        mosaic->setCiContext(ciContext());
        result = mosaic->outputImage();
    } else if (const char* lookup = lookupImageName(name)) {
        const ui::Image lut = ui::Image::named(lookup);
        // A missing table leaves the picture as it is instead of failing the render.
        if (!lut.isNull()) {
            auto cube = colorCubeFilter();
            cube->setInputImage(image);
            cube->setInputLUTImage(lut);
            cube->setInputColorSpace(intermediateColorSpace());
            result = cube->outputImage();
        }
    } else if (name == "Predator") {
        ZOVPredatorFilter predator;
        predator.setInputImage(image);
        predator.setInputMapType(ZOVPredatorFilterMapTypeHeatSource);
        result = predator.outputImage();
    } else if (name == "Scanlines") {
        ZOVScanlineFilter scanlines;
        scanlines.setInputImage(image);
        result = scanlines.outputImage();
    } else if (name == "Rainbow") {
        // Lays the hue strip over the picture in overlay mode. The offset is measured from the
        // picture's middle, which is why O is passed and not C.
        ZOVBlendFilter blend;
        blend.setInputBackgroundImage(image);
        blend.setInputImage(rainbowRamp());
        blend.setInputResizeMode(ZOVBlendFilterResizeModeScaleToFill);
        blend.setInputWrapMode(ZOVBlendFilterWrapModeTile);
        blend.setInputCICompositingFilterName("CIOverlayBlendMode");
        blend.setInputOffset(f.O);
        blend.setInputAngle(f.theta);
        // Doubled so that the default scale of 0.5 draws the strip at its natural size of 1.
        blend.setInputScale(2 * f.S);
        result = blend.outputImage();
    } else if (name == "Invert") {
        result = image.applyingFilter("CIColorInvert");
    } else if (name == "Pixellate") {
        // The small addend keeps the block size above zero when the amount is 0. With amount 1 and
        // a diagonal of 1500 the blocks are 150.001 pixels wide. The clamp keeps blocks that
        // straddle the border from mixing in transparency.
        result = cropE(clampedToExtent(image).applyingFilter(
            "CIPixellate", {{"inputScale", f.A * f.D / 10 + 0.001}, {"inputCenter", Vector{0, 0}}}));
    } else if (name == "Bloom" || name == "Gloom") {
        // The radius follows the diagonal (15 pixels for 1500), so the glow looks equally wide at
        // every render scale. Clamping first keeps the edges from fading as the blur reaches past
        // them.
        result = cropE(clampedToExtent(image).applyingFilter(
            name == "Bloom" ? "CIBloom" : "CIGloom", {{"inputIntensity", 1.0}, {"inputRadius", f.D / 100}}));
    } else if (name == "CircleSplash") {
        // The splash smears the circle's rim outward without limit, so the crop is required. At
        // scale 0.5 and diagonal 1500 the radius is 262.5.
        result = cropE(image.applyingFilter("CICircleSplashDistortion",
                                            {{"inputCenter", centre}, {"inputRadius", f.S * f.D * k035}}));
    } else if (name == "CircularScreen") {
        // Like the halftones but with a minimum ring width of 2 pixels and no sharpness, and
        // blended in soft light instead of dissolved.
        const Image screen = image.applyingFilter(
            "CICircularScreen", {{"inputCenter", centre},
                                 {"inputWidth", double(std::max(float(f.S * f.D / 100), 2.0f))},
                                 {"inputSharpness", 0.0}});
        result = screenOver(screen, image, 1);
    } else if (name == "DotScreen") {
        result = halftone(image, "CIDotScreen", f, false);
    } else if (name == "HatchedScreen") {
        result = halftone(image, "CIHatchedScreen", f, true);
    } else if (name == "LineScreen") {
        result = halftone(image, "CILineScreen", f, true);
    } else if (name == "SunFlare") {
        // Both ends of the flash transition are the same nearly transparent white, so the
        // transition shows only the flare itself, which can then be laid over the picture.
        const Image flat = Image::constantColor({1, 1, 1, 0.01});
        const Image flash = flat.applyingFilter("CIFlashTransition",
                                                {{"inputTargetImage", flat},
                                                 {"inputCenter", Vector{f.E.width() / 2, f.E.height() / 2}},
                                                 {"inputExtent", Vector{0, 0, f.E.width(), f.E.height()}},
                                                 {"inputColor", kFlareColor},
                                                 {"inputTime", double(float(0.25 * f.S + 0.6))},
                                                 {"inputMaxStriationRadius", double(2.58f)},
                                                 {"inputStriationStrength", 0.5},
                                                 {"inputStriationContrast", double(1.38f)},
                                                 {"inputFadeThreshold", double(0.85f)}});
        // The flare was drawn in the middle of the extent, and moving it by O brings it to the
        // chosen position. The crop comes after the move so that the flare is cut at the picture's
        // border and not at its own.
        result = flash.transformed(base::AffineTransform::translation(f.O.x, f.O.y))
                     .cropped(f.E)
                     .applyingFilter("CISourceOverCompositing", {{"inputBackgroundImage", image}});
    } else if (name == "StarFlare") {
        const Image star = image.applyingFilter("CIStarShineGenerator", {{"inputCenter", centre},
                                                                         {"inputColor", kFlareColor},
                                                                         {"inputRadius", f.S * f.D / 100},
                                                                         {"inputCrossScale", 50.0},
                                                                         {"inputCrossAngle", -f.theta}});
        // The generator may not exist on the platform. An empty image then stands for the star,
        // and the recipe returns the picture unchanged.
        const Image generated = imaging::Filter::create("CIStarShineGenerator") ? star : Image();
        result = generated ? generated.cropped(f.E).applyingFilter("CIScreenBlendMode",
                                                                   {{"inputBackgroundImage", image}})
                           : image;
    } else if (name == "HoleDistortion") {
        result = cropE(image.applyingFilter("CIHoleDistortion",
                                            {{"inputCenter", centre}, {"inputRadius", f.S * f.D * k035}}));
    } else if (name == "PinchDistortion") {
        // A larger scale widens the circle but weakens the pinch: the strength is 0.25 at scale
        // 0.5 and reaches 0 at 0.75.
        result = cropE(image.applyingFilter(
            "CIPinchDistortion",
            {{"inputCenter", centre}, {"inputRadius", f.S * f.D * k035}, {"inputScale", 0.75 - f.S}}));
    } else if (name == "TwirlDistortion") {
        // With the angle at 0 the twirl is an eighth of a turn; turning the angle to pi / 4
        // cancels it.
        result = cropE(
            image.applyingFilter("CITwirlDistortion", {{"inputCenter", centre},
                                                       {"inputRadius", f.S * f.D * k035},
                                                       {"inputAngle", std::numbers::pi / 4 - f.theta}}));
    } else if (name == "VortexDistortion") {
        // This radius is the scaled diagonal without the 0.35 factor, 750 in the running example,
        // and the angle starts from 60 and falls by 180 for each unit of the document's angle.
        result = cropE(image.applyingFilter(
            "CIVortexDistortion",
            {{"inputCenter", centre}, {"inputRadius", f.S * f.D}, {"inputAngle", 60 - 180 * f.theta}}));
    } else if (name == "LightTunnel") {
        // The rotation runs from two full turns backward at angle 0 to none at angle pi.
        result = cropE(
            image.applyingFilter("CILightTunnel", {{"inputCenter", centre},
                                                   {"inputRotation", 4 * f.theta - 4 * std::numbers::pi},
                                                   {"inputRadius", f.S * f.D * k035}}));
    } else if (name == "PerspectiveTile") {
        // Each corner moves inward in proportion to the amount, so amount 0 leaves the four
        // corners of the picture. With amount 1 and a picture of 1000 by 1000, the top left corner
        // lands at x = 0.18 * 0.6 * 1000 = 108 and y = (1 - 0.456) * 1000 = 544, with y upward.
        const double k = double(0.6f), A = f.A, W = f.W, H = f.H;
        auto corner = [&](double x, double y) { return Vector{x - f.origin.x, y - f.origin.y}; };
        result = cropE(image.applyingFilter(
            "CIPerspectiveTile",
            {{"inputTopLeft", corner(A * double(0.18f) * k * W, (1 - A * double(0.76f) * k) * H)},
             {"inputTopRight", corner((1 - A * double(0.85f) * k) * W, (1 - A * double(0.9f) * k) * H)},
             {"inputBottomRight", corner((1 - A * double(0.86f) * k) * W, A * double(0.29f) * k * H)},
             {"inputBottomLeft", corner(A * double(0.44f) * k * W, A * double(0.32f) * k * H)}}));
    } else if (name == "TriangleKaleidoscope") {
        // This recipe reads both amounts: the first turns the triangles, up to half a turn at 1,
        // and the second sets how fast they fade, 0.9 at its default of 0.5.
        result =
            cropE(image.applyingFilter("CITriangleKaleidoscope", {{"inputPoint", centre},
                                                                  {"inputRotation", -std::numbers::pi * f.A},
                                                                  {"inputSize", f.S * f.D * k035},
                                                                  {"inputDecay", 1.8 * f.A2}}));
    } else if (name == "DateStamp") {
        result = dateStampImage(image, f.W, f.H, f.origin);
    }
    // The comparison is with the working image, which may be the extended whole picture. When a
    // recipe did nothing, the original input is returned so that the extension does not leak into
    // the result; otherwise the region is cut out and moved to the origin.
    result = !result || result.isSameImage(image) ? input : croppedToRenderRegion(result);

    // The held filters are kept only while their own effect is in use. The ASCII and Chinese sets
    // use the emoji filter too, but it is dropped after them.
    if (name != "Emoji") emojiFilter_ = nullptr;
    if (name != "RadialWaves") radialWavesFilter_ = nullptr;
    return result;
}

// Each early return hands back the very image it was given, which the caller recognises as
// "nothing done". The stamp is a blurred red glow under an orange core, added to the picture's
// light near the bottom right corner.
imaging::Image ZOVFilterManager::dateStampImage(const Image& image, double wholeWidth, double wholeHeight,
                                                base::Point regionOrigin) const {
    // A missing dictionary, or an entry of another type, gives an empty value, which the string
    // test below turns away.
    auto exif = metadata_.find(imageio::keys::ExifDictionary);
    const base::Value date = exif != metadata_.end() && exif->second.isDictionary()
                                 ? exif->second[imageio::keys::ExifDateTimeOriginal]
                                 : base::Value();
    if (!date.isString()) return image;
    const std::optional<std::string> text = dateStampText(date.toString());
    if (!text) return image;
    // The stamp is sized to the picture being rendered: 5% of its height.
    const double fontSize = 0.05 * wholeHeight;
    const Image glyphs = Image::emptyImage().applyingFilter(
        "CITextImageGenerator",
        {{"inputText", *text}, {"inputFontName", "DBLCDTempBlack"}, {"inputFontSize", fontSize}});
    if (!glyphs || glyphs.extent().isEmpty()) return image;
    // Moves the text in by one font size to leave room for the glow on the left and below. At a
    // height of 900 the font size is 45 and the blur radius 13.5, so the margin holds nearly all
    // of the blur.
    const Image placed = glyphs.transformed(base::AffineTransform::translation(fontSize, fontSize));
    const Image glow = CIImageUtil::imageByApplyAlphaMaskWithColor(placed, {1, 0, 0, 1})
                           .applyingFilter("CIGaussianBlur", {{"inputRadius", 0.3 * fontSize}});
    const Image core = CIImageUtil::imageByApplyAlphaMaskWithColor(placed, {1, 0.5, 0, 1});
    // One margin on each side: text 300 wide at font size 45 gives a stamp of 390.
    const double width = glyphs.extent().width() + 2 * fontSize;
    const Image stamp = core.applyingFilter("CISourceOverCompositing", {{"inputBackgroundImage", glow}})
                            .cropped({0, 0, width, glyphs.extent().height() + 2 * fontSize});
    // Leaves a tenth of the stamp's width free at the right: in a picture 1200 wide, a stamp of
    // 390 starts at 1200 - 429 = 771. Its lower edge sits on the picture's bottom, with the text
    // one font size above.
    const Image moved = stamp.transformed(
        base::AffineTransform::translation(wholeWidth - 1.1 * width - regionOrigin.x, -regionOrigin.y));
    // A stamp wider than a narrow picture would enlarge the extent, so the sum is cropped back to
    // the image.
    return CIImageUtil::imageByCompositingOverImage(moved, image, "CIAdditionCompositing", 1)
        .cropped(image.extent());
}
