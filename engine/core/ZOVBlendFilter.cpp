/*
 * Lays one image over a background and blends the two. The constructor fills the base class's
 * key-value store with defaults, and outputImage reads the settings back from it, so keys and
 * value kinds must agree in both places. At render time resizeTransform picks a scale, the image
 * is centred, wrapped, turned, scaled, mirrored, shifted and cropped, then optionally masked,
 * tinted and hue-shifted before a filter found by name joins it to the background. The geometric
 * steps do not commute, so their order is part of the result.
 */
#include "engine/core/ZOVBlendFilter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/EngineFilter.h"

using base::AffineTransform;
using imaging::Image;

// ResizeModeCenter and WrapModeTransparent have no branch of their own below: any text that
// matches no other constant behaves like them.
const std::string ZOVBlendFilterResizeModeCenter = "ZOVBlendFilterResizeModeCenter";
const std::string ZOVBlendFilterResizeModeScaleToFill = "ZOVBlendFilterResizeModeScaleToFill";
const std::string ZOVBlendFilterResizeModeScaleAspectFill = "ZOVBlendFilterResizeModeScaleAspectFill";
const std::string ZOVBlendFilterResizeModeScaleAspectFit = "ZOVBlendFilterResizeModeScaleAspectFit";
const std::string ZOVBlendFilterWrapModeTransparent = "ZOVBlendFilterWrapModeTransparent";
const std::string ZOVBlendFilterWrapModeTile = "ZOVBlendFilterWrapModeTile";
const std::string ZOVBlendFilterWrapModeClamp = "ZOVBlendFilterWrapModeClamp";

namespace {

std::string stringForKey(const imaging::Filter& filter, const std::string& key) {
    const imaging::Parameter value = filter.valueForKey(key);
    // An absent value or one that is not text becomes an empty string, which matches no mode and
    // so falls to the default branches.
    const base::Value* stored = value.value();
    const std::string* text = stored ? stored->string() : nullptr;
    return text ? *text : std::string();
}

bool flag(const imaging::Filter& filter, const std::string& key) {
    return filter.doubleForKey(key) != 0;
}

// The scale of the resize mode that fits an image of `size` to the target size (tw, th).
AffineTransform resizeTransform(base::Size size, const std::string& mode, double targetWidth,
                                double targetHeight) {
    // The negated tests also catch NaN and keep the divisions below away from zero.
    if (!(size.width > 0) || !(size.height > 0)) return AffineTransform::identity();
    const float sx = static_cast<float>(targetWidth / size.width),
                sy = static_cast<float>(targetHeight / size.height);
    if (mode == ZOVBlendFilterResizeModeScaleToFill) return AffineTransform::scale(sx, sy);
    // For a 400 x 200 image and a 1000 x 1000 target the ratios are 2.5 and 5: filling takes 5
    // (2000 x 1000, sides cut off later), fitting takes 2.5 (1000 x 500).
    if (mode == ZOVBlendFilterResizeModeScaleAspectFill)
        return AffineTransform::scale(std::max(sx, sy), std::max(sx, sy));
    if (mode == ZOVBlendFilterResizeModeScaleAspectFit)
        return AffineTransform::scale(std::min(sx, sy), std::min(sx, sy));
    return AffineTransform::identity();
}

}  // namespace

ZOVBlendFilter::ZOVBlendFilter() : imaging::Filter("ZOVBlendFilter") {
    // inputColorizeColor gets no default on purpose of the test in outputImage: its absence is
    // what skips the tint.
    setValue("inputCICompositingFilterName", "CISourceOverCompositing");
    setValue("inputResizeMode", ZOVBlendFilterResizeModeCenter);
    setValue("inputWrapMode", ZOVBlendFilterWrapModeTransparent);
    setValue("inputBlendAmount", 1.0f);
    setValue("inputOffset", imaging::Vector{0, 0});
    setValue("inputAngle", 0.0);
    setValue("inputScale", 1.0);
    setValue("inputFlipHorz", false);
    setValue("inputFlipVert", false);
    setValue("inputHueShift", 0.0);
    setValue("inputCreateAlpha", false);
}

std::vector<imaging::InputAttributes> ZOVBlendFilter::inputAttributes() const {
    using EngineFilter::attribute;
    using imaging::AttributeType;
    // The defaults given here repeat the constructor's values, so the two must change together.
    return {
        attribute("inputImage", "Input Image", {}, {}, {}, AttributeType::Image),
        attribute("inputBackgroundImage", "Background Image", {}, {}, {}, AttributeType::Image),
        attribute("inputBlendAmount", "Blend Amount", {0, 1, 0, 1}, 1.0, 0.0),
        attribute("inputOffset", "Input Image Offset", {}, imaging::Vector{0, 0}, {}, AttributeType::Offset),
        attribute("inputAngle", "Input Image Rotation Angle", {-M_PI, M_PI, -M_PI / 2, M_PI / 2}, 0.0, {},
                  AttributeType::Angle),
        attribute("inputScale", "Input Image Scale", {0.01, 100, 0.1, 10}, 1.0, {}),
    };
}

Image ZOVBlendFilter::outputImage() const {
    Image placed = imageForKey("inputImage");
    const Image background = imageForKey("inputBackgroundImage");
    if (!placed || !background) return {};
    const double W = background.extent().width(), H = background.extent().height();
    const double angle = doubleForKey("inputAngle");

    // A quarter turn swaps the size the placed image is fitted to.
    const double remainder = std::fmod(angle, M_PI);
    // The remainder by pi lets 3 pi / 2 count like pi / 2, and the tolerance of 0.01 radians
    // absorbs rounding in the stored angle.
    const bool quarterTurn = std::fabs(remainder - M_PI / 2) < 0.01;
    const base::Size size = placed.extent().size;
    const AffineTransform resize = resizeTransform(size, stringForKey(*this, "inputResizeMode"),
                                                   quarterTurn ? H : W, quarterTurn ? W : H);
    // The fitted size is needed for centring: 2000 x 1000 over 1000 x 1000 is moved by (-500, 0),
    // so equal parts overhang left and right.
    const base::Size fitted = resize.apply(size);
    // Resized and centred; a tiled image takes the placement as its tiling transform, so that the
    // source is sampled as it is rather than rendered at its (possibly huge) placed size.
    const AffineTransform placement = resize.concatenating(
        AffineTransform::translation((W - fitted.width) * 0.5, (H - fitted.height) * 0.5));
    const std::string wrap = stringForKey(*this, "inputWrapMode");
    if (wrap == ZOVBlendFilterWrapModeTile)
        placed = placed.applyingFilter("CIAffineTile", {{"inputTransform", placement}});
    else if (wrap == ZOVBlendFilterWrapModeClamp)
        placed = placed.applyingFilter("CIAffineClamp", {{"inputTransform", placement}});
    else
        placed = placed.transformed(placement);

    const double scale = doubleForKey("inputScale", 1);
    // Moving the background's centre to the origin first makes the turn and the scale pivot on it;
    // the last step moves it back.
    placed = placed.transformed(AffineTransform::translation(-W / 2, -H / 2))
                 .transformed(AffineTransform::rotation(-angle))
                 .transformed(AffineTransform::scale(scale, scale))
                 .transformed(AffineTransform::translation(W / 2, H / 2));

    const bool flipH = flag(*this, "inputFlipHorz"), flipV = flag(*this, "inputFlipVert");
    if (flipH || flipV) {
        // The calls below add steps that act before those already there, so a point is moved to
        // the centre, mirrored, then moved back: with W = 1000, x = 200 becomes 800.
        AffineTransform flip = AffineTransform::translation(W / 2, H / 2);
        if (flipH) flip = flip.scaledBy(-1, 1);
        if (flipV) flip = flip.scaledBy(1, -1);
        placed = placed.transformed(flip.translatedBy(-W / 2, -H / 2));
    }

    const imaging::Vector offset = vectorForKey("inputOffset");
    // The offset comes after turn, scale and mirror, so it stays in background pixels whatever
    // those are. The crop also bounds tiled and clamped images, which are otherwise infinite.
    placed =
        placed.transformed(AffineTransform::translation(offset[0], offset[1])).cropped(background.extent());

    if (flag(*this, "inputCreateAlpha")) {
        // Alpha from the luminance of the inverted colours: dark parts opaque, light parts clear.
        placed = placed.applyingFilter("CIColorInvert")
                     .applyingFilter("CIColorMatrix",
                                     {{"inputRVector", imaging::Vector{1, 0, 0, 0}},
                                      {"inputGVector", imaging::Vector{0, 1, 0, 0}},
                                      {"inputBVector", imaging::Vector{0, 0, 1, 0}},
                                      {"inputAVector", imaging::Vector{0.2126, 0.7152, 0.0722, 0}}});
        // The second inversion restores the colours and leaves the new alpha alone.
        // inputColorInvert therefore matters only while inputCreateAlpha is on.
        if (!flag(*this, "inputColorInvert")) placed = placed.applyingFilter("CIColorInvert");
    }
    if (auto color = colorForKey("inputColorizeColor"))
        placed = placed.applyingFilter("CIColorMonochrome", {{"inputColor", *color}});
    // The shift is counted in whole turns, so 0.25 becomes pi / 2 radians. It follows the tint and
    // thus turns the tint's hue too.
    const double hueShift = doubleForKey("inputHueShift");
    if (hueShift != 0) placed = placed.applyingFilter("CIHueAdjust", {{"inputAngle", hueShift * 2 * M_PI}});

    auto compositing = imaging::Filter::create(stringForKey(*this, "inputCICompositingFilterName"));
    if (!compositing) return imageForKey("inputImage");
    compositing->setValue("inputImage", placed);
    compositing->setValue("inputBackgroundImage", background);
    const Image composite = compositing->outputImage();
    // The fade works on the finished composite: 0.25 shows a quarter of it and three quarters of
    // the background. At 1 or more the extra pass is skipped.
    const float amount = floatForKey("inputBlendAmount", 1);
    if (amount < 1)
        return background.applyingFilter("CIDissolveTransition",
                                         {{"inputTargetImage", composite}, {"inputTime", double(amount)}});
    return composite;
}
