/*
 * Blends three exposures in one kernel call, each paired with a mask computed from its own tones.
 * outputImage gets the masks from maskImages, which has localToneMapsFromImage render a bitmap of
 * each exposure and run LCEImageModel on it. The masks are kept after the first request and no
 * setter clears them, so the images, colour space, GL context and size limit have to be set before
 * it. The stop flag is atomic, so another thread can raise it while masks are being made.
 */
#include "engine/core/ZOVFusionFilter.h"

#include <algorithm>

#include "engine/core/CIImageUtil.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/LCEImageModel.h"
#include "platform/base/Log.h"

ZOVFusionFilter::ZOVFusionFilter() : imaging::Filter("ZOVFusionFilter") {
    kernel();
    setValue("inputBrightness", 1.0);
    setValue("inputContrast", 0.0);
}

std::shared_ptr<const imaging::Kernel> ZOVFusionFilter::kernel() {
    // Loaded once per process; a failed load is kept as null and not tried again.
    static const std::shared_ptr<const imaging::Kernel> loaded =
        CIKernelEncryption::loadOwnerKernel("ZOVFusionFilter", "ZOVFusionFilter: Failed to load CIKernel");
    return loaded;
}

imaging::Image ZOVFusionFilter::localToneMapsFromImage(const imaging::Image& image,
                                                       const imaging::Context& context, double scale) const {
    const imaging::Image scaled = image.transformed(base::AffineTransform::scale(scale, scale));
    auto bitmap = CIImageUtil::createCGImageWithContext(
        scaled, context, colorSpace_.value_or(imaging::ColorSpace::SRGB), imaging::PixelFormat::RGBA8);
    // The flag is tested around each long step: after the render, during the model's work through
    // the progress block, and again before the maps are used.
    if (!bitmap || stop_.load()) return {};
    LCEImageModel model;
    model.setInputImage(std::make_shared<const imaging::Bitmap>(std::move(*bitmap)));
    model.preprocessUsingProgressBlock([this](float) { return !stop_.load(); }, nullptr);
    const std::shared_ptr<const LCELocalToneMaps> maps = model.localToneMaps();
    if (stop_.load() || !maps) return {};
    return imaging::Image::fromBitmap(maps->localToneMapsImage());
}

const std::vector<imaging::Image>& ZOVFusionFilter::maskImages() const {
    if (maskImages_) return *maskImages_;
    std::vector<imaging::Image> masks;
    const imaging::ColorSpace working = colorSpace_.value_or(imaging::ColorSpace::None);
    auto context = imaging::Context::create({imaging::PixelFormat::RGBAh, working, working}, eaglContext_);
    if (context)
        for (const imaging::Image& image : inputImages_) {
            const base::Size size = image.extent().size;
            const double longest = std::max(size.width, size.height);
            // The scale only ever shrinks: 4000 x 3000 with a limit of 1024 gives 0.256, so 1024 x
            // 768. Smaller images, or a limit of 0 or less, keep 1.
            const double scale =
                longest > maskMaximumSide_ && maskMaximumSide_ > 0 ? maskMaximumSide_ / longest : 1.0;
            imaging::Image mask =
                localToneMapsFromImage(CIImageUtil::imageTransformedToOrigin(image), *context, scale);
            if (mask) masks.push_back(std::move(mask));
        }
    // The list is kept even when it is short or empty, as after a stop or without a context.
    maskImages_ = std::move(masks);
    return *maskImages_;
}

imaging::Image ZOVFusionFilter::outputImage() const {
    const std::vector<imaging::Image> images = inputImages_;
    if (images.size() != 3) {
        base::log("ZOVFusionFilter: Three input images are required.");
        return {};
    }
    if (!kernel()) return {};
    std::vector<imaging::Image> moved;
    // With every exposure moved to the origin, the three line up with one another, and the output
    // starts there too.
    for (const imaging::Image& image : images) moved.push_back(CIImageUtil::imageTransformedToOrigin(image));
    const std::vector<imaging::Image> masks = maskImages();
    // A skipped mask moves the later ones forward, so only a full set of three can be matched to
    // the exposures by index.
    if (masks.size() != 3) {
        base::log("ZOVFusionFilter: Failed to create local tonemap masks.");
        return {};
    }
    std::vector<imaging::Parameter> arguments;
    for (std::size_t i = 0; i < 3; ++i) {
        // The masks hold tone values as stored: the kernel reads them unconverted. Converted at their
        // own size, then scaled: the conversion's pass covers the small mask, not the exposure.
        const imaging::Image mask = CIImageUtil::imageByScalingToSize(
            masks[i].colorMatchedFromWorkingSpace(imaging::ColorSpace::GrayGamma22), moved[i].extent().size);
        arguments.push_back(moved[i]);
        arguments.push_back(mask);
    }
    // These two follow the three image and mask pairs; the kernel receives its eight arguments by
    // position.
    arguments.push_back(floatForKey("inputBrightness", 1));
    arguments.push_back(floatForKey("inputContrast", 0));
    return kernel()->apply(moved[0].extent(), arguments);
}
