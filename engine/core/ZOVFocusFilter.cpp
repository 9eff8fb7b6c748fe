#include "engine/core/ZOVFocusFilter.h"

#include "engine/core/CIImageUtil.h"
#include "engine/core/ZOVDetailFilters.h"
#include "engine/core/ZOVGradientFilter.h"
#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/Parameter.h"

using imaging::Image;

namespace {

// The blur radius at full focus amount, as a fraction of the image's mean side.
constexpr double kMaximumNormalizedBlurRadius = 0.03;

base::Size sizeOrExtent(base::Size size, const Image& image) {
    return size.width > 0 && size.height > 0 ? size : image.extent().size;
}

}  // namespace

ZOVFocusFilter::ZOVFocusFilter() : imaging::Filter("ZOVFocusFilter") {
    setDefaults();
}

std::vector<imaging::InputAttributes> ZOVFocusFilter::inputAttributes() const {
    return {imaging::imageInput(),
            imaging::scalarInput("inputMode", "Mode", 0, 0, 4, 0),
            imaging::scalarInput("inputAmount", "Amount", 1, 0, 1, 0),
            imaging::vectorInput("inputPosition", "Position", {0.5, 0.5}, imaging::AttributeType::Position),
            imaging::scalarInput("inputRadius", "Radius", 0.5, 0, 1),
            imaging::scalarInput("inputRadiusX", "Radius X", 0.3, 0, 1),
            imaging::scalarInput("inputRadiusY", "Radius Y", 0.5, 0, 1),
            imaging::scalarInput("inputFeathering", "Feathering", 0.45, 0, 1),
            imaging::scalarInput("inputAngle", "Angle", 0, -M_PI, M_PI, std::nullopt,
                                 imaging::AttributeType::Angle),
            imaging::imageInput("inputCustomMaskImage", "Custom Mask")};
}

void ZOVFocusFilter::setCachingEnabled(bool enabled) {
    cachingEnabled_ = enabled;
    if (!enabled) clearCache();
}

void ZOVFocusFilter::clearCache() const {
    blurredCache_ = {};
    blurredSource_ = {};
    blurredAmount_ = -1;
}

std::shared_ptr<ZOVGradientFilter> ZOVFocusFilter::shapeFilter() const {
    auto shape = std::make_shared<ZOVGradientFilter>();
    shape->setInputAmount(1);
    shape->setInputPosition(vectorForKey("inputPosition").point());
    shape->setInputRadius(doubleForKey("inputRadius", 0.5));
    shape->setInputRadiusX(doubleForKey("inputRadiusX", 0.3));
    shape->setInputRadiusY(doubleForKey("inputRadiusY", 0.5));
    shape->setInputFeathering(doubleForKey("inputFeathering", 0.45));
    shape->setInputAngle(doubleForKey("inputAngle"));
    shape->setInputInvertGradient(false);
    shape->setUncroppedImageSize(uncroppedImageSize_);
    shape->setCropRect(cropRect_);
    return shape;
}

Image ZOVFocusFilter::maskImage() const {
    const Image input = inputImage();
    if (!input) return {};
    const base::Rect extent = input.extent();
    const int mode = int(doubleForKey("inputMode"));
    switch (mode) {
        case kModeOff:
            return Image::constantColor({0, 0, 0, 1}).cropped(extent);
        case kModeCircular:
        case kModeElliptical:
        case kModeLinear: {
            auto shape = shapeFilter();
            shape->setInputImage1(input);
            shape->setInputGradientType(mode == kModeCircular ? ZOVGradientFilter::kGradientTypeCircular
                                        : mode == kModeElliptical
                                            ? ZOVGradientFilter::kGradientTypeElliptical
                                            : ZOVGradientFilter::kGradientTypeLinearMirrored);
            const Image mask = shape->outputGradientImage();
            return mask ? mask.cropped(extent) : mask;
        }
        case kModePainted: {
            const Image custom = imageForKey("inputCustomMaskImage");
            if (!custom || custom.extent().isEmpty())
                return Image::constantColor({1, 1, 1, 1}).cropped(extent);
            // The painted mask covers the whole picture: stretch it over the uncropped image and take the
            // part the input shows, so a region render places it where the whole render does.
            const base::Size whole = sizeOrExtent(uncroppedImageSize_, input);
            const base::Point origin = uncroppedImageSize_.width > 0
                                           ? cropRect_.origin
                                           : base::Point{extent.origin.x, extent.origin.y};
            return CIImageUtil::imageByScalingToSize(CIImageUtil::imageTransformedToOrigin(custom), whole)
                .applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}})
                .transformed(base::AffineTransform::translation(-origin.x + extent.origin.x,
                                                                -origin.y + extent.origin.y))
                .cropped(extent);
        }
        default:
            return {};
    }
}

Image ZOVFocusFilter::blurredImage() const {
    const Image input = inputImage();
    if (!input) return {};
    const double amount = doubleForKey("inputAmount", 1);
    if (blurredCache_ && blurredSource_.isSameImage(input) && blurredAmount_ == amount) return blurredCache_;
    ZOVBlurFilter blur;
    blur.setValue("inputImage", input);
    blur.setValue("inputNormalizedBlurRadius", kMaximumNormalizedBlurRadius * amount);
    blur.setUncroppedImageSize(sizeOrExtent(uncroppedImageSize_, input));
    Image blurred = blur.outputImage();
    if (cachingEnabled_) {
        blurredCache_ = blurred;
        blurredSource_ = input;
        blurredAmount_ = amount;
    }
    return blurred;
}

Image ZOVFocusFilter::outputImage() const {
    const Image input = inputImage();
    if (!input) return {};
    const int mode = int(doubleForKey("inputMode"));
    if (mode == kModeOff || !(doubleForKey("inputAmount", 1) > 0)) return input;
    const Image mask = maskImage();
    if (!mask) return input;
    const Image blurred = blurredImage();
    return input
        .applyingFilter("CIBlendWithMask", {{"inputBackgroundImage", blurred}, {"inputMaskImage", mask}})
        .cropped(input.extent());
}
