#include "engine/core/ZOVPresenceFilter.h"

#include <cmath>

#include "engine/core/CIImageUtil.h"
#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/Parameter.h"

using imaging::Image;

namespace {

Image clampedBlur(const Image& image, double radius) {
    if (!(radius > 0)) return image;
    return image.applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}})
        .applyingFilter("CIGaussianBlur", {{"inputRadius", radius}})
        .cropped(image.extent());
}

Image dissolve(const Image& from, const Image& to, double amount) {
    if (!(amount > 0)) return from;
    return from.applyingFilter("CIDissolveTransition",
                               {{"inputTargetImage", to}, {"inputTime", std::min(amount, 1.0)}});
}

}  // namespace

ZOVPresenceFilter::ZOVPresenceFilter() : imaging::Filter("ZOVPresenceFilter") {
    setDefaults();
}

std::vector<imaging::InputAttributes> ZOVPresenceFilter::inputAttributes() const {
    return {imaging::imageInput(),
            imaging::scalarInput("inputSkinSmoothing", "Skin Smoothing", 0, 0, 1, 0),
            imaging::scalarInput("inputSkinBrightening", "Skin Brightening", 0, 0, 1, 0),
            imaging::scalarInput("inputClarity", "Clarity", 0, -1, 1, 0),
            imaging::scalarInput("inputSoftLight", "Soft Light", 0, 0, 1, 0),
            imaging::scalarInput("inputOrton", "Orton", 0, 0, 1, 0),
            imaging::scalarInput("inputTonalWidth", "Tonal Width", 0.25, 0, 1)};
}

Image ZOVPresenceFilter::outputImage() const {
    Image image = imageForKey("inputImage");
    if (!image) return {};
    const double smoothing = doubleForKey("inputSkinSmoothing"),
                 brightening = doubleForKey("inputSkinBrightening");
    const double clarity = doubleForKey("inputClarity"), softLight = doubleForKey("inputSoftLight");
    const double orton = doubleForKey("inputOrton"), tonalWidth = doubleForKey("inputTonalWidth", 0.25);
    if (smoothing == 0 && brightening == 0 && clarity == 0 && softLight == 0 && orton == 0) return image;

    // Radii in pixels of the image at the render scale, so previews and full renders agree.
    base::Size size = uncroppedImageSize_;
    if (!(size.width > 0 && size.height > 0)) size = image.extent().size;
    const double unit = std::sqrt(size.width * size.height);

    if (smoothing > 0) image = dissolve(image, clampedBlur(image, unit * 0.004), 0.7 * smoothing);
    if (brightening > 0)
        image = image.applyingFilter("CIColorControls", {{"inputBrightness", 0.08 * brightening}});
    if (clarity != 0) {
        // Local contrast: an unsharp mask of a wide radius; a negative amount softens towards the blur.
        const double radius = unit * (0.01 + 0.03 * tonalWidth);
        image = clarity > 0 ? image.applyingFilter("CIUnsharpMask", {{"inputRadius", radius},
                                                                     {"inputIntensity", 0.6 * clarity}})
                            : dissolve(image, clampedBlur(image, radius), -0.5 * clarity);
    }
    if (softLight > 0)
        image = CIImageUtil::imageByCompositingOverImage(image, image, "CISoftLightBlendMode", softLight);
    if (orton > 0) {
        const Image glow = clampedBlur(image, unit * 0.02);
        image = CIImageUtil::imageByCompositingOverImage(glow, image, "CIScreenBlendMode", 0.6 * orton);
    }
    return image.cropped(imageForKey("inputImage").extent());
}
