// The filter manager's stages: geometry, the adjustments (lighting to sharpness), focus, mask and
// vignette. Each builds graph nodes only and returns its input when its parameters ask for nothing.
#include <cmath>

#include "common/GeometryHelpers.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/core/ZOVFilterManagerDetail.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/ZOVBlendFilter.h"
#include "engine/core/ZOVColorCubeFilter.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVDetailFilters.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "engine/core/ZOVFocusFilter.h"
#include "engine/core/ZOVGradientFilter.h"
#include "engine/core/ZOVLightingFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/Image.h"

using imaging::Image;
using namespace filtermanager;

namespace {

// Content named by the document ("ColorCube.LUTImage", "Texturize.Texture") is found only inside the
// bundle, by bundle-relative name: absolute paths and names with "." or ".." components find nothing.
ui::Image bundleImageAtPath(const std::string& relativePath) {
    // The check is made here as well as in the callers, because they add folders and extensions to
    // the name before it arrives.
    if (relativePath.empty() || !base::Bundle::isPlainResourcePath(relativePath)) return {};
    auto path = base::Bundle::main().pathForResourcePath(relativePath);
    return path ? ui::Image::fromFile(*path) : ui::Image();
}

// The first match wins, so the order decides between files of the same name: the named image, then
// the path as written, with .png, with .jpg, and last the LUT folder. A name that already carries
// its extension is found by the path as written.
ui::Image lookUpImageNamed(const std::string& name) {
    // The check stands before the named lookup so that a name with path tricks is turned away
    // before anything is searched for.
    if (name.empty() || !base::Bundle::isPlainResourcePath(name)) return {};
    ui::Image image = ui::Image::namedIfPresent(name);
    if (image.isNull()) image = bundleImageAtPath(name);
    if (image.isNull()) image = bundleImageAtPath(name + ".png");
    if (image.isNull()) image = bundleImageAtPath(name + ".jpg");
    if (image.isNull()) image = bundleImageAtPath("LUT/" + name + ".png");
    if (image.isNull()) image = bundleImageAtPath("LUT/" + name);
    return image;
}

// Looks up the named image first, then nine bundle paths. The extension is the outer loop, so
// every folder is tried with one extension before the next: a .jpg in Textures/ is taken before a
// .png at the top of the bundle.
ui::Image textureImageNamed(const std::string& name) {
    if (name.empty() || !base::Bundle::isPlainResourcePath(name)) return {};
    ui::Image image = ui::Image::namedIfPresent(name);
    if (!image.isNull()) return image;
    for (const char* extension : {"", ".jpg", ".png"})
        for (const char* folder : {"", "Textures/", "LightLeaks/"}) {
            image = bundleImageAtPath(std::string(folder) + name + extension);
            if (!image.isNull()) return image;
        }
    return {};
}

// Returns no image when the conversion gives an empty bitmap, which callers have to test.
Image filterImageFromUIImage(const ui::Image& image, imaging::ColorSpace space) {
    imaging::Bitmap bitmap = imaging::bitmapFromQImage(image.qimage());
    if (bitmap.isNull()) return {};
    // This only labels the pixels with the space and converts nothing, so the file's numbers are
    // taken as already being in it.
    bitmap.colorSpace = space;
    return Image::fromBitmap(std::move(bitmap));
}

}  // namespace

// Geometry ---------------------------------------------------------------------------------------------

Image ZOVFilterManager::geometryFilteredImage(const Image& image,
                                              const FilterConfigurationSet& config) const {
    if (!image) return image;
    const base::Rect extent = image.extent();
    // An infinite or empty extent has no size to plan a crop or rotation from.
    if (extent.isInfinite() || extent.isEmpty()) return image;
    // The plan's transform expects the picture's corner at (0, 0), so an image lying elsewhere has
    // to be moved there first.
    Image origin = CIImageUtil::imageTransformedToOrigin(image);
    const GeometryPlan plan = geometryPlan(config, extent.size);
    // Returns the image where it was, not the moved copy, so a document without geometry leaves
    // the graph untouched.
    if (plan.isIdentity) return image;
    return origin.transformed(plan.transform).cropped({0, 0, plan.outputSize.width, plan.outputSize.height});
}

// Lighting ---------------------------------------------------------------------------------------------

Image ZOVFilterManager::lightingFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                              const std::shared_ptr<imaging::Context>& context) {
    // Only the default state of the whole lighting group skips the stage; the values below are not
    // tested one by one.
    if (!image || isDefaultAt(config, "Tune.Lighting")) return image;
    auto lighting = lightingFilter();
    // The tone maps are prepared from the manager's source image, not from the partly processed
    // one passed in. Preparation starts only if there are no maps yet and none is being made, so
    // repeated renders do not start it again.
    if (!lighting->lceToneMapsImage() && !lighting->backgroundPreprocessingIsInProgress() && inputImage_)
        startLightingPreprocessingUsingSourceImage(inputImage_, nullptr);
    const float shadows = subparameterFloat(config, "Tune.Lighting", 0);
    float highlights = subparameterFloat(config, "Tune.Lighting", 1, 1);
    // For RAW pictures the highlights range is squeezed into its top quarter: 1 stays 1, 0.2
    // becomes 0.8 and 0 becomes 0.75.
    if (isRawMode()) highlights = float(1 + (1 - double(highlights)) * -0.25);
    // Left unset while the band group is at its default, which the filter can tell apart from five
    // bands that are all zero.
    std::optional<std::vector<float>> bands;
    if (!isDefaultAt(config, "Tune.Lighting.Brilvane")) {
        bands = std::vector<float>();
        for (int band = 0; band < 5; ++band)
            bands->push_back(subparameterFloat(config, "Tune.Lighting.Brilvane", band));
    }
    lighting->setInputImage(image);
    lighting->setInputShadows(shadows);
    lighting->setInputHighlights(highlights);
    lighting->setInputBrilvaneBands(bands);
    lighting->setInputDehaze(floatAt(config, "Tune.Lighting.Dehaze"));
    lighting->setImageROI(unframedRenderROI());
    lighting->setOriginalImageSize(unframedOutputImageSize());
    lighting->setCiContext(context);
    Image output = lighting->outputImage();
    // The filter is held between renders for its maps, so the image and context are released once
    // the output graph is built. Clearing them earlier would leave the output without its input.
    lighting->setInputImage({});
    lighting->setCiContext(nullptr);
    return output;
}

// Denoise ----------------------------------------------------------------------------------------------

Image ZOVFilterManager::denoiseFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                             const std::shared_ptr<imaging::Context>&) {
    const float denoise = floatAt(config, "Detail.Denoise"), color = floatAt(config, "Detail.DenoiseColor");
    // The stage is skipped only when both strengths are zero; with one of them set, the other goes
    // in as a zero sigma.
    if (!image || (denoise == 0 && color == 0)) return image;
    auto filter = denoise2Filter();
    filter->setInputImage(image);
    // Squaring gives finer control at the low end of the slider: 0.5 becomes 0.25 and 0.1 becomes
    // 0.01. It also drops the sign.
    filter->setInputLumaSigma(denoise * denoise);
    filter->setInputColorSigma(color * color);
    filter->setInputLumaAmount(0.75f);
    filter->setInputColorAmount(1.0f);
    // The radius is 5 pixels at full size and shrinks with the render, 2.5 at scale 0.5, so a
    // preview smooths the same detail as the full picture.
    filter->setInputRadius(float(5 * unframedRenderScale()));
    Image output = filter->outputImage();
    return output ? output : image;
}

// Tune (develop) ---------------------------------------------------------------------------------------

Image ZOVFilterManager::tuneFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                          const std::shared_ptr<imaging::Context>&) {
    // Unlike its neighbours, this stage has no test for default values: a present image goes
    // through the develop filter each time.
    if (!image) return image;
    std::map<std::string, imaging::Parameter> inputs;
    auto f = [&](std::string_view path) { return floatAt(config, path); };
    // Each of the two sliders is split by sign. Positive blacks go to inputBlacks while negative
    // ones raise the black point; negative whites go to inputWhites while positive ones lower the
    // white point.
    const float blacks = f("Tune.Balance.Blacks"), whites = f("Tune.Balance.Whites");
    inputs["inputImage"] = image;
    inputs["inputExposure"] = f("Tune.Exposure");
    inputs["inputBlacks"] = std::max(blacks, 0.0f);
    inputs["inputDarks"] = f("Tune.Balance.Darks");
    inputs["inputLights"] = f("Tune.Balance.Lights");
    inputs["inputWhites"] = std::min(whites, 0.0f);
    inputs["inputContrast"] = f("Tune.Balance.Contrast");
    inputs["inputFillLight"] = f("Tune.FillLight");
    // Turned round so that the default of 1 reaches the filter as 0.
    inputs["inputHighlightEnhancement"] = 1 - floatAt(config, "Tune.HighlightEnhancement", 1);
    // Blacks at -0.5 give a black point of 0.2, and zero or positive blacks give 0.
    inputs["inputBlackPoint"] = std::max(-0.4f * blacks, 0.0f);
    // Whites at 0.5 give a white point of 0.9, and zero or negative whites give 1.
    inputs["inputWhitePoint"] = std::min(1 - 0.2f * whites, 1.0f);
    const std::pair<const char*, const char*> families[] = {{"Tune.Saturation", "inputSaturation"},
                                                            {"Tune.Hue", "inputHue"},
                                                            {"Tune.Brightness", "inputBrightness"}};
    // In each family sub-parameter 0 is the overall value and 1 to 8 are the colour bands, so the
    // index is one ahead of the key: sub-parameter 3 of Tune.Hue becomes inputHueBand2.
    for (const auto& [path, key] : families) {
        inputs[key] = subparameterFloat(config, path, 0);
        for (int band = 0; band < 8; ++band)
            inputs[std::string(key) + "Band" + std::to_string(band)] =
                subparameterFloat(config, path, band + 1);
    }
    inputs["inputVibrance"] = f("Tune.Vibrance");
    inputs["inputCrossProcess"] = f("Tune.CrossProcess");
    inputs["inputWBTemperature"] = subparameterFloat(config, "Tune.WhiteBalance", 0);
    inputs["inputWBTint"] = subparameterFloat(config, "Tune.WhiteBalance", 1);
    inputs["inputMonochromeAmount"] = f("Tune.Monochrome.Amount");
    // The first tenth of the hue slider fades the tint in.
    const float hue = f("Tune.Monochrome.Hue"),
                saturation = floatAt(config, "Tune.Monochrome.Saturation", 0.5f);
    // With a saturation of 0.5, a hue slider at 0.05 gives half of it, 0.25, and from 0.1 on the
    // full 0.5.
    inputs["inputMonochromeSaturation"] = hue < 0.1f ? (hue / 0.1f) * saturation : saturation;
    // The rest of the slider is stretched over the full hue range: 0.1 gives 0, 0.55 gives 0.5 and
    // 1 gives 1.
    inputs["inputMonochromeHue"] = hue < 0.1f ? 0.0f : (hue - 0.1f) / 0.9f;
    inputs["inputSplitToningShadowsHue"] = f("Tune.SplitToning.ShadowHue");
    inputs["inputSplitToningShadowsSaturation"] = f("Tune.SplitToning.ShadowSat");
    inputs["inputSplitToningHilitesHue"] = f("Tune.SplitToning.HiliteHue");
    inputs["inputSplitToningHilitesSaturation"] = f("Tune.SplitToning.HiliteSat");
    inputs["inputSplitToningBalance"] = f("Tune.SplitToning.Balance");
    if (isRawMode()) {
        // The RAW decoder applies exposure and the absolute white balance.
        inputs.erase("inputExposure");
        inputs.erase("inputWBTemperature");
        inputs.erase("inputWBTint");
    }
    auto develop = developFilter();
    // The values are moved out of the map, so it must not be read after this loop.
    for (auto& [key, value] : inputs) develop->setValue(key, std::move(value));
    Image output = develop->outputImage();
    // Releases the picture from the filter once the output has been built on it.
    develop->setValue("inputImage", Image());
    return output;
}

// Presence ---------------------------------------------------------------------------------------------

Image ZOVFilterManager::presenceFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                              const std::shared_ptr<imaging::Context>&) {
    const float smoothing = subparameterFloat(config, "Detail.Skin", 0);
    const float brightening = subparameterFloat(config, "Detail.Skin", 1);
    const float softLight = floatAt(config, "Detail.Presence.SoftLight"),
                orton = floatAt(config, "Detail.Presence.Orton");
    const float clarity = floatAt(config, "Detail.Presence.Clarity");
    // Fetched even when nothing is to be done, so that the line at the end can clear an image left
    // in the held filter.
    auto presence = presenceFilter();
    Image output = image;
    // Any one setting is enough to run the filter. The tonal width is not among them, since it is
    // only sent along with the others.
    if (image && (smoothing != 0 || brightening != 0 || clarity != 0 || softLight != 0 || orton != 0)) {
        presence->setInputImage(image);
        presence->setValue("inputSkinSmoothing", smoothing);
        presence->setValue("inputSkinBrightening", brightening);
        presence->setValue("inputClarity", clarity);
        presence->setValue("inputSoftLight", softLight);
        presence->setValue("inputOrton", orton);
        const ParameterValue tonalWidth = valueAt(config, "Detail.Presence.TonalWidth");
        // Passed on only when the document holds a number, so a missing entry is not sent as zero.
        if (tonalWidth.isNumber()) presence->setValue("inputTonalWidth", tonalWidth.floatValue());
        presence->setUncroppedImageSize(uncroppedSize());
        output = presence->outputImage();
    }
    presence->setInputImage({});
    return output;
}

// Colour cube ------------------------------------------------------------------------------------------

Image ZOVFilterManager::colorCubeFilteredImage(const Image& image, const FilterConfigurationSet& config) {
    const std::string name = stringAt(config, "ColorCube.LUTImage");
    if (!image || name.empty()) return image;
    const ParameterValue amountValue = valueAt(config, "ColorCube.Amount");
    // A missing amount counts as 1, full strength; only a stored number at or below zero switches
    // the stage off.
    const float amount = amountValue.floatValue(1);
    if (amountValue.isNumber() && amount <= 0) return image;
    const ui::Image lut = lookUpImageNamed(name);
    if (lut.isNull()) {
        // A missing table is logged and the picture passes through, so a document naming absent
        // content still renders.
        base::logf("Missing LUT image \"%s\"", name.c_str());
        return image;
    }
    auto cube = colorCubeFilter();
    cube->setInputImage(image);
    cube->setInputLUTImage(lut);
    cube->setInputCICompositingFilterName(stringAt(config, "ColorCube.BlendMode"));
    cube->setInputReverseCompositing(boolAt(config, "ColorCube.BlendReverse"));
    cube->setInputColorSpace(intermediateColorSpace());
    Image result = cube->outputImage();
    if (!result) return image;

    // The blur is made from the image before the table was applied and laid over the looked-up
    // one, with the soft focus value as its opacity.
    const float softFocus = floatAt(config, "ColorCube.SoftFocusAmount");
    if (softFocus > 0) {
        auto blur = blurFilter();
        blur->setValue("inputImage", image);
        blur->setValue("inputNormalizedBlurRadius", 0.02);
        blur->setUncroppedImageSize(uncroppedSize());
        result = CIImageUtil::imageByCompositingOverImage(blur->outputImage(), result, softFocus);
    }
    const std::string second = stringAt(config, "ColorCube.LUTImage2");
    if (!second.empty()) {
        const ui::Image lut2 = lookUpImageNamed(second);
        if (lut2.isNull()) {
            base::logf("Missing LUT image \"%s\"", second.c_str());
            return result;
        }
        // The same held filter is used again, so the blend mode, direction and colour space set
        // for the first table also apply to the second.
        cube->setInputImage(result);
        cube->setInputLUTImage(lut2);
        // If the second pass gives nothing, the result of the first is kept.
        if (Image twice = cube->outputImage()) result = twice;
    }
    // The amount blends the looked-up picture over the unadjusted one, with one table or two.
    if (amount < 1) result = CIImageUtil::imageByCompositingOverImage(result, image, amount);
    return result;
}

// Texturize --------------------------------------------------------------------------------------------

Image ZOVFilterManager::texturizeFilteredImage(const Image& image, const FilterConfigurationSet& config) {
    const std::string name = stringAt(config, "Texturize.Texture");
    const float amount = floatAt(config, "Texturize.Amount", 1);
    // A missing amount counts as 1, so naming a texture is enough to show it at full strength.
    if (!image || name.empty() || amount <= 0) return image;
    const ui::Image texture = textureImageNamed(name);
    if (texture.isNull()) {
        base::logf("Failed to locate texture \"%s\"", name.c_str());
        return image;
    }
    const Image textureImage = filterImageFromUIImage(texture, intermediateColorSpace());
    if (!textureImage) return image;
    // The offset in pixels of the picture being rendered (the whole image at the render scale).
    const base::Size size = uncroppedSize();
    // The stored position runs from 0 to 1 with 0.5 as the middle, so the default means no shift.
    const base::Point offset = pointAt(config, "Texturize.Offset");
    ZOVBlendFilter blend;
    // The texture is laid out on the background's size. Giving it the region alone would fit the
    // texture to the region, and a partial render would not match the full one.
    blend.setInputBackgroundImage(extendedToWholePicture(image));
    blend.setInputImage(textureImage);
    blend.setInputWrapMode(stringAt(config, "Texturize.WrapMode"));
    blend.setInputResizeMode(stringAt(config, "Texturize.ResizeMode"));
    blend.setInputCICompositingFilterName(stringAt(config, "Texturize.BlendMode"));
    blend.setInputBlendAmount(amount);
    blend.setInputScale(floatAt(config, "Texturize.Scale", 1));
    // The y difference is taken the other way round because the document counts from the top and
    // the image from the bottom. For 1000 by 800 pixels, an offset of (0.75, 0.25) becomes 250 to
    // the right and 200 up.
    blend.setInputOffset({size.width * (offset.x - 0.5), size.height * (0.5 - offset.y)});
    blend.setInputAngle(doubleAt(config, "Texturize.Angle"));
    blend.setInputFlipHorz(boolAt(config, "Texturize.FlipHorz"));
    blend.setInputFlipVert(boolAt(config, "Texturize.FlipVert"));
    blend.setInputCreateAlpha(boolAt(config, "Texturize.CreateAlpha"));
    blend.setInputColorInvert(boolAt(config, "Texturize.ColorInvert"));
    if (boolAt(config, "Texturize.Colorize")) blend.setInputColorizeColor({1, 0, 0, 1});
    blend.setInputHueShift(floatAt(config, "Texturize.HueShift"));
    // Undoes the extension made for the background. Without it a region render would return a
    // whole picture.
    Image output = croppedToRenderRegion(blend.outputImage());
    return output ? output : image;
}

// Puts a rendered region back at its place in a canvas of whole-picture size, filling the
// surroundings with its edge pixels, so that stages which depend on the picture's size or centre
// can run as in a full render. An empty region means the whole picture is being rendered, and the
// image is returned as it is. Callers undo it with croppedToRenderRegion.
Image ZOVFilterManager::extendedToWholePicture(const Image& image) const {
    const base::Rect roi = unframedRenderROI();
    if (roi.isEmpty() || !image) return image;
    // The region is held in full-size pixels and scaled to the render: (100, 50) with size 200 by
    // 100 becomes (50, 25) with size 100 by 50 at scale 0.5.
    const base::Rect region = scaleRect(roi, unframedRenderScale());
    const base::Size whole = uncroppedSize();
    // The shift is worked out from the extent of the original image, as the clamped one is endless
    // and has no corner to measure from. The crop then gives the endless image a size again.
    return image.applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}})
        .transformed(base::AffineTransform::translation(region.minX() - image.extent().minX(),
                                                        region.minY() - image.extent().minY()))
        .cropped({0, 0, whole.width, whole.height});
}

// The counterpart of extendedToWholePicture: cuts the region out and moves its corner to (0, 0),
// where the following stages expect it. Both work out the region in the same way and have to stay
// in step, or the picture would shift.
Image ZOVFilterManager::croppedToRenderRegion(const Image& image) const {
    const base::Rect roi = unframedRenderROI();
    if (roi.isEmpty() || !image) return image;
    const base::Rect region = scaleRect(roi, unframedRenderScale());
    // The crop comes before the move because the region is given in whole-picture coordinates.
    return image.cropped(region).transformed(
        base::AffineTransform::translation(-region.minX(), -region.minY()));
}

// Filter splash, sepia tone, blur, sharpness -----------------------------------------------------------

Image ZOVFilterManager::sepiaToneFilteredImage(const Image& image, const FilterConfigurationSet& config) {
    const float sepia = floatAt(config, "Tune.SepiaTone");
    if (!image || sepia == 0) return image;
    return image.applyingFilter("CISepiaTone", {{"inputIntensity", double(sepia)}});
}

Image ZOVFilterManager::blurFilteredImage(const Image& image, const FilterConfigurationSet& config) {
    const float blur = floatAt(config, "Detail.Blur");
    // Written as a negated comparison so that a value that is not a number also skips the stage,
    // along with zero and negative ones.
    if (!image || !(blur > 0)) return image;
    ZOVBlurFilter filter;
    filter.setValue("inputImage", image);
    // The slider's 1 becomes a tenth in the filter's normalised measure, which is then related to
    // the uncropped size so that a region blurs like the whole.
    filter.setValue("inputNormalizedBlurRadius", blur / 10);
    filter.setUncroppedImageSize(uncroppedSize());
    return filter.outputImage();
}

Image ZOVFilterManager::sharpnessFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                               const std::shared_ptr<imaging::Context>&) {
    const ParameterValue sharpness = valueAt(config, "Detail.Sharpness");
    // Only exactly zero skips the stage, so negative values do reach the filter. A missing
    // parameter reads as zero.
    if (!image || sharpness.floatValue() == 0) return image;
    ZOVSharpenFilter filter;
    filter.setValue("inputImage", image);
    filter.setValue("inputNormalizedSharpenRadius", 0.5);
    filter.setValue("inputAmount", sharpness.doubleValue());
    // The sharpening radius is normalised as well, and the filter is told both the scale and the
    // whole size to turn it into pixels.
    filter.setRenderScale(unframedRenderScale());
    filter.setUncroppedImageSize(uncroppedSize());
    return filter.outputImage();
}

// Focus, mask, vignette --------------------------------------------------------------------------------

void ZOVFilterManager::setFocusFilterInputPropertiesFromConfig(const FilterConfigurationSet& config) {
    auto focus = focusFilter();
    focus->setValue("inputMode", doubleAt(config, "Focus.Mode"));
    focus->setValue("inputAmount", doubleAt(config, "Focus.Amount", 1));
    focus->setValue("inputPosition", imaging::Vector::fromPoint(pointAt(config, "Focus.Position")));
    focus->setValue("inputRadius", doubleAt(config, "Focus.Radius", 0.5));
    focus->setValue("inputRadiusX", doubleAt(config, "Focus.RadiusX", 0.3));
    focus->setValue("inputRadiusY", doubleAt(config, "Focus.RadiusY", 0.5));
    // Without a painted mask this is an empty image, which also removes one set earlier.
    focus->setValue("inputCustomMaskImage", imageFromParameterValue(valueAt(config, "Focus.MaskImage")));
    // Maps the slider's 0 to 1 onto 0.1 to 0.8, so the edge keeps some softness even at zero; the
    // default of 0.5 gives 0.45.
    focus->setValue("inputFeathering", floatAt(config, "Focus.Feathering", 0.5f) * 0.7f + 0.1f);
    focus->setValue("inputAngle", doubleAt(config, "Focus.Angle"));
    focus->setUncroppedImageSize(uncroppedSize());
    // The crop is in pixels of the render, like the uncropped size, so that the filter can place
    // the focus shape on the whole picture when it sees only a region.
    focus->setCropRect(scaleRect(unframedRenderROI(), unframedRenderScale()));
}

Image ZOVFilterManager::focusFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                           const std::shared_ptr<imaging::Context>& context) {
    // The mode is cut down to a whole number, and 0 means no focus, so a missing mode switches the
    // stage off even though the amount defaults to 1.
    if (!image || floatAt(config, "Focus.Amount", 1) == 0 || int(doubleAt(config, "Focus.Mode")) == 0)
        return image;
    auto focus = focusFilter();
    focus->setCiContext(context);
    // Without a context there is no working space to ask for, and sRGB is used.
    focus->setColorSpace(context ? context->workingColorSpace() : imaging::ColorSpace::SRGB);
    focus->setInputImage(image);
    setFocusFilterInputPropertiesFromConfig(config);
    return focus->outputImage();
}

// Shared by the mask stage and gradientMaskImage, so that the mask shown on its own has the same
// shape as the one applied. The input images are left to the callers.
void ZOVFilterManager::setGradientFilterInputPropertiesFromConfig(const FilterConfigurationSet& config) {
    auto gradient = gradientFilter();
    gradient->setInputAmount(doubleAt(config, "Mask.Gradient.Amount", 1));
    gradient->setInputPosition(pointAt(config, "Mask.Gradient.Position"));
    gradient->setInputRadius(doubleAt(config, "Mask.Gradient.Radius", 0.5));
    gradient->setInputRadiusX(doubleAt(config, "Mask.Gradient.RadiusX", 0.5));
    gradient->setInputRadiusY(doubleAt(config, "Mask.Gradient.RadiusY", 0.5));
    // Maps 0 to 1 onto 0.2 to 1, with 0.6 at the default of 0.5, so the transition keeps a minimum
    // width.
    gradient->setInputFeathering(floatAt(config, "Mask.Gradient.Feathering", 0.5f) * 0.8f + 0.2f);
    gradient->setInputGradientType(int(doubleAt(config, "Mask.Gradient.Type")));
    gradient->setInputInvertGradient(boolAt(config, "Mask.Gradient.Invert"));
    gradient->setInputAngle(doubleAt(config, "Mask.Gradient.Angle"));
    gradient->setUncroppedImageSize(uncroppedSize());
    gradient->setCropRect(scaleRect(unframedRenderROI(), unframedRenderScale()));
}

// Limits the adjustments to a part of the picture: the processed image shows where the mask is on,
// the original elsewhere. A painted mask takes precedence, and the gradient is then not looked at.
Image ZOVFilterManager::maskFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                          const Image& originalImage) {
    if (!image || !originalImage) return image;
    const Image painted = imageFromParameterValue(valueAt(config, "Mask.Image"));
    if (painted && !painted.extent().isEmpty()) {
        // The painted mask covers the whole picture: stretched over the whole image at the render scale,
        // then the rendered region taken from it (not stretched over the region alone).
        const base::Rect base = originalImage.extent();
        const base::Size whole = uncroppedSize();
        const base::Rect region = scaleRect(unframedRenderROI(), unframedRenderScale());
        const bool partial = !unframedRenderROI().isEmpty();
        // In a full render the mask is fitted to the original's own extent; in a partial one it is
        // first stretched over the whole picture.
        Image mask = CIImageUtil::imageByScalingToSize(painted, partial ? whole : base.size);
        // Moves the region's corner to the origin, where the rendered image lies. The clamp comes
        // first so that rounding at the border cannot leave a strip without mask.
        if (partial)
            mask =
                mask.applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}})
                    .transformed(base::AffineTransform::translation(-region.minX(), -region.minY()))
                    .cropped(base);
        // The blend reads its mask from alpha, while a painted mask holds it as brightness, so
        // white has to become opaque and black transparent.
        mask = mask.applyingFilter("CIMaskToAlpha");
        return image.applyingFilter("CIBlendWithAlphaMask",
                                    {{"inputBackgroundImage", originalImage}, {"inputMaskImage", mask}});
    }
    // An amount other than 1 is enough to run the filter, even with type 0. The test is repeated
    // in gradientMaskImage, and the two must agree for the shown mask to match the applied one.
    if (int(doubleAt(config, "Mask.Gradient.Type")) != 0 || floatAt(config, "Mask.Gradient.Amount", 1) != 1) {
        setGradientFilterInputPropertiesFromConfig(config);
        auto gradient = gradientFilter();
        // The order of the two images matters: the first is the untouched one and the second the
        // processed one.
        gradient->setInputImage1(originalImage);
        gradient->setInputImage2(image);
        Image output = gradient->outputImage();
        return output ? output : image;
    }
    return image;
}

Image ZOVFilterManager::gradientMaskImage() {
    const FilterConfigurationSet& config = *config_;
    if (int(doubleAt(config, "Mask.Gradient.Type")) != 0 || floatAt(config, "Mask.Gradient.Amount", 1) != 1) {
        setGradientFilterInputPropertiesFromConfig(config);
        auto gradient = gradientFilter();
        // The input is taken after the geometry stage, so the mask follows the cropped and turned
        // picture.
        gradient->setInputImage1(geometryFilteredImage(inputImage_, config));
        return gradient->outputGradientImage();
    }
    // Without a gradient the mask is plain white, meaning the effect applies everywhere. The
    // constant colour is endless and has to be cropped to the input.
    return inputImage_ ? Image::constantColor({1, 1, 1, 1}).cropped(inputImage_.extent()) : Image();
}

Image ZOVFilterManager::vignetteFilteredImage(const Image& image, const FilterConfigurationSet& config,
                                              const std::shared_ptr<imaging::Context>& context) {
    const float amount = floatAt(config, "Vignette.Amount");
    if (!image || amount == 0) return image;
    const bool matchColors = context && context->workingColorSpace() != imaging::ColorSpace::None;
    const imaging::ColorSpace intermediate = intermediateColorSpace();
    // The vignette is worked out in the intermediate space and converted back at the end; both
    // conversions hang on the same flag, so neither happens without the other.
    Image result = matchColors ? image.colorMatchedFromWorkingSpace(intermediate) : image;
    const double radius = floatAt(config, "Vignette.Radius", 0.5f);
    const base::Point position = pointAt(config, "Vignette.Position");
    const base::Size size = unframedOutputImageSize();
    const double s = unframedRenderScale();
    // Taken at full size and scaled further down together with the radius: 1200 by 900 gives 1500,
    // which at scale 0.5 and radius 0.5 becomes 375 pixels.
    const double diagonal = std::sqrt(size.width * size.width + size.height * size.height);
    // Centred on the whole picture, not on the rendered region.
    result = extendedToWholePicture(result);
    // The y position is turned over, since the document counts it from the top.
    const base::Point centre{size.width * s * position.x, size.height * s * (1 - position.y)};
    // A negative amount lightens the edges by darkening the inverted picture and inverting it
    // back. An edge value of 0.8 turns into 0.2, is darkened to, say, 0.1, and comes out as 0.9.
    // Both inversions test the same sign, so they come as a pair.
    if (amount < 0) result = result.applyingFilter("CIColorInvert");
    result = result.applyingFilter("CIVignetteEffect", {{"inputCenter", imaging::Vector::fromPoint(centre)},
                                                        {"inputIntensity", double(std::fabs(amount))},
                                                        {"inputRadius", diagonal * (s * radius)}});
    if (amount < 0) result = result.applyingFilter("CIColorInvert");
    // The cut has to wait until the vignette is drawn, because its centre is given in
    // whole-picture coordinates.
    result = croppedToRenderRegion(result);
    return matchColors ? result.colorMatchedToWorkingSpace(intermediate) : result;
}

// Filter splash ----------------------------------------------------------------------------------------

Image ZOVFilterManager::filterSplashEffectFilteredImage(const Image& image,
                                                        const FilterConfigurationSet& config,
                                                        const std::shared_ptr<imaging::Context>& context) {
    const double amount = doubleAt(config, "FilterSplashEffect.Amount", 1);
    const std::string effectId = stringAt(config, "FilterSplashEffect.EffectId");
    // A missing amount counts as 1, so the effect identifier alone decides whether the stage runs;
    // zero, negative or undefined amounts skip it.
    if (!image || !(amount > 0) || effectId.empty()) return image;
    FilterSplashRenderer renderer = filterSplashRenderer();
    // The renderer is supplied from outside and may not be set. Calling an empty one would fail,
    // so the stage logs the identifier and passes the image through.
    if (!renderer) {
        base::logf("ZOVFilterManager: no filter-splash renderer for \"%s\"", effectId.c_str());
        return image;
    }
    // An identifier that names no effect gives no image: the stage then keeps its input.
    Image output = renderer(image, effectId, amount, context, intermediateColorSpace());
    return output ? output : image;
}
