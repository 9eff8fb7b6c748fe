/*
 * Settings are read by key from the filter's value store whenever an output or table is asked for,
 * so neither tables nor mask are kept between renders. outputImage first decides whether there is
 * anything to do, then builds the blurred mask and the tone table, adds the skin table when a skin
 * amount is positive, and hands them all to one of two kernels. Both tables are byte arrays
 * computed on the CPU and wrapped as images. The kernel pair is shared by all instances and loaded
 * once per process.
 */
#include "engine/core/ZOVPresenceFilter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/CIImageUtil.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/ColourFunctions.h"
#include "engine/core/EngineFilter.h"
#include "engine/core/ZOVDetailFilters.h"
#include "platform/base/Queue.h"

using imaging::Image;

namespace {

constexpr int kToneEntries = 256;
constexpr int kCubeSide = 16;
constexpr int kSkinWidth = kCubeSide * kCubeSide;

// The list holds either both kernels or none, so callers need only test for empty before indexing
// 0 or 1. A failed load is remembered too and is not tried again.
const std::vector<std::shared_ptr<const imaging::Kernel>>& kernels() {
    static const std::vector<std::shared_ptr<const imaging::Kernel>> loaded = [] {
        auto found = CIKernelEncryption::kernelsForOwner("ZOVPresenceFilter");
        if (found.size() != 2) found.clear();
        return found;
    }();
    return loaded;
}

// A setting that gives no value reads as 0, which for the effect amounts means no effect.
float effect(const imaging::Filter& filter, const char* key) {
    return EngineFilter::optionalFloat(filter, key).value_or(0.0f);
}

// Clamps before narrowing, so 300 gives 255 and -3 gives 0 instead of wrapping round.
std::uint8_t roundedByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Near 0 for greys and weak colours, near 1 for saturated colours whose hue lies near red (hue 0,
// which wraps round near 1).
double skinWeight(float red, float green, float blue) {
    float hue = 0, saturation = 0, lightness = 0;
    rgbToHsl(red, green, blue, hue, saturation, lightness);
    const double h = hue, s = saturation;
    // The first factor grows with saturation: 0 at s = 0, about 0.39 at 0.1 and 0.99 at 0.3. The
    // second is a pair of bells at the two ends of the hue circle: hue 0.1 and hue 0.9 both give
    // about 0.61, hue 0.5 almost nothing. The cap holds the sum of the bells to 1.
    return (1 - std::exp(-s * s / 0.02)) *
           std::min(std::exp(-h * h / 0.02) + std::exp(-(0.999 - h) * (0.999 - h) / 0.02), 1.0);
}

// Needs at least width x height x 4 bytes. They are strengths and weights, not colours, so the
// bitmap carries no colour space.
Image tableImage(std::vector<std::uint8_t> bytes, int width, int height) {
    imaging::Bitmap bitmap =
        imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8, imaging::ColorSpace::None);
    // Copying row by row through row(y) keeps the tightly packed source independent of the
    // bitmap's own row stride.
    for (int y = 0; y < height; ++y)
        std::copy_n(bytes.data() + std::size_t(y) * width * 4, width * 4, bitmap.row(y));
    return Image::fromBitmap(std::move(bitmap));
}

}  // namespace

ZOVPresenceFilter::ZOVPresenceFilter() : imaging::Filter("ZOVPresenceFilter") {
    // The result is dropped; the call makes the shared load happen here instead of during the
    // first render.
    kernels();
    // These two need explicit values because effect() would read a missing tonal width as 0, the
    // narrowest curve.
    setValue("inputTonalWidth", 0.5f);
    setValue("inputRadius", 0.5f);
}

std::vector<imaging::InputAttributes> ZOVPresenceFilter::inputAttributes() const {
    using EngineFilter::attribute;
    const EngineFilter::Range unit{0, 1, 0, 1};
    return {
        attribute("inputSkinSmoothing", "Skin Smoothing", unit, 0.0, 0.0),
        attribute("inputSkinBrigthening", "Skin Brightening", unit, 0.0, 0.0),
        attribute("inputClarity", "Clarity", {-1, 1, -1, 1}, 0.0, 0.0),
        attribute("inputSoftLight", "Soft Light", unit, 0.0, 0.0),
        attribute("inputOrton", "Orton", unit, 0.0, 0.0),
        attribute("inputTonalWidth", "Tonal Width", unit, 0.5, 0.5),
        attribute("inputRadius", "Radius", unit, 0.5, 0.5),
    };
}

// The stored order matters: the first kernel is applied with four arguments, the second with six.
std::shared_ptr<const imaging::Kernel> ZOVPresenceFilter::toneKernel() {
    return kernels().empty() ? nullptr : kernels()[0];
}

std::shared_ptr<const imaging::Kernel> ZOVPresenceFilter::toneAndSkinKernel() {
    return kernels().empty() ? nullptr : kernels()[1];
}

std::uint8_t ZOVPresenceFilter::encodedStrength(float strength) {
    // Settings outside their range would wrap round the signed byte; they are held at its ends.
    const long rounded = std::lround(127.0f * strength);
    // The offset is added after the clamp, so the sum stays within 0..255: strength 0 gives 128, 1
    // gives 255, -1 gives 1, and 2 is held at 255.
    return static_cast<std::uint8_t>(std::clamp(rounded, -128L, 127L) + 128);
}

std::vector<std::uint8_t> ZOVPresenceFilter::lutData() const {
    const float clarity = effect(*this, "inputClarity"), orton = effect(*this, "inputOrton");
    const float softLight = effect(*this, "inputSoftLight"), width = effect(*this, "inputTonalWidth");
    // Adding 0.4 keeps the divisor above zero at width 0. At black and white, bump is about 0.04
    // for width 0, 0.31 for 0.5 and 0.77 for 1.
    const float spread = 0.5f * (width * width + 0.4f) * (width * width + 0.4f);
    std::vector<std::uint8_t> bytes(kToneEntries * 4);
    for (int k = 0; k < kToneEntries; ++k) {
        // x is the tone measured from mid-grey, -0.5 at black and 0.5 at white.
        const float x = float(k) / 255.0f - 0.5f, x2 = x * x, x8 = x2 * x2 * x2 * x2;
        const float bump = std::exp(-x2 / spread);
        std::uint8_t* entry = bytes.data() + k * 4;
        // The eighth power makes a flat-topped curve: still about 0.985 at x = 0.25, but 0.02 at x
        // = 0.5. Clarity 1 thus stores 192 in the midtones and 129 at the ends, where 128 means
        // none.
        entry[0] = encodedStrength(0.5f * clarity * std::exp(-x8 / 0.0010125f));
        entry[1] = encodedStrength(orton * bump);
        entry[2] = encodedStrength(softLight * bump);
        entry[3] = 255;
    }
    return bytes;
}

Image ZOVPresenceFilter::lutImage() const {
    return tableImage(lutData(), kToneEntries, 1);
}

std::vector<std::uint8_t> ZOVPresenceFilter::skinLUTData() const {
    const double smoothing = effect(*this, "inputSkinSmoothing");
    const double brightening = effect(*this, "inputSkinBrightening");
    // Sized in full before the concurrent part, so the blocks write into storage that does not
    // move.
    std::vector<std::uint8_t> bytes(std::size_t(kSkinWidth) * kCubeSide * 4);
    // One block of 16 columns per blue level; the blocks touch disjoint bytes.
    base::concurrentPerform(kCubeSide, [&](std::size_t blue) {
        for (int green = 0; green < kCubeSide; ++green)
            for (int red = 0; red < kCubeSide; ++red) {
                const int column = int(blue) * kCubeSide + red;
                // Dividing by 15 puts the cube's outer entries exactly at 0 and 1.
                const double w = skinWeight(red / 15.0f, green / 15.0f, float(blue) / 15.0f);
                const double c = column / 255.0;
                std::uint8_t* pixel = bytes.data() + (std::size_t(green) * kSkinWidth + column) * 4;
                pixel[0] = roundedByte(255 * smoothing * w);
                // The square root widens the brightening beyond the smoothing: at w = 0.25 and
                // full amounts, smoothing stores 64 and brightening 128.
                pixel[1] = roundedByte(255 * brightening * std::sqrt(w));
                // Depends on the column alone, not on settings or skin weight: 255 at column 0,
                // 219 at column 35 (blue 2, red 3), 0 at column 255.
                pixel[2] = roundedByte(255 * std::exp(-8 * c * c));
                pixel[3] = 255;
            }
    });
    return bytes;
}

Image ZOVPresenceFilter::skinLUTImage() const {
    return tableImage(skinLUTData(), kSkinWidth, kCubeSide);
}

Image ZOVPresenceFilter::maskImageFromImage(const Image& image) const {
    ZOVBlurFilter blur;
    blur.setValue("inputImage", image);
    // The added 0.005 keeps the blur radius above zero at setting 0: 0 gives 0.0001, 0.5 gives
    // 0.0101.
    blur.setValue("inputNormalizedBlurRadius", (doubleForKey("inputRadius") + 0.005) / 50);
    blur.setUncroppedImageSize(uncroppedImageSize_);
    return blur.outputImage();
}

Image ZOVPresenceFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    const float skinSmoothing = effect(*this, "inputSkinSmoothing");
    const float skinBrightening = effect(*this, "inputSkinBrightening");
    const bool anyEffect = skinSmoothing != 0 || skinBrightening != 0 ||
                           effect(*this, "inputSoftLight") != 0 || effect(*this, "inputOrton") != 0 ||
                           effect(*this, "inputClarity") != 0;
    // Tested before the extent, so with no effect even an infinite or empty input is passed
    // through unchanged.
    if (!anyEffect || kernels().empty()) return input;
    if (!input || input.extent().isInfinite() || input.extent().isEmpty()) return {};
    Image mask = maskImageFromImage(input);
    const Image table = lutImage();
    if (!mask || !table) return {};
    const base::Rect extent = input.extent();
    // The kernel reads image and mask over the same region, so a mask with another extent is first
    // scaled to the image's size.
    if (!(mask.extent() == extent)) mask = CIImageUtil::imageByScalingToSize(mask, extent.size);
    // The centre of the first entry in normalised units: 0.5 / 256 across and the middle of the
    // single row.
    const imaging::Vector toneOffset{0.5 / kToneEntries, 0.5};

    const bool skin = skinSmoothing > 0 || skinBrightening > 0;
    const Image skinTable = skin ? skinLUTImage() : Image();
    if (skin && !skinTable) return {};
    // Image and mask pointwise; each table whole.
    const auto roi = [table, skinTable](int sampler, const base::Rect& destination) {
        // Sampler numbers count only the image arguments: the skin table is number 3 although the
        // offset vector stands before it. The lookups can land anywhere in a table, so its whole
        // extent is requested.
        if (sampler == 2) return table.extent();
        if (sampler == 3) return skinTable.extent();
        return destination;
    };
    if (!skin) return toneKernel()->apply(extent, roi, {input, mask, table, toneOffset});
    return toneAndSkinKernel()->apply(
        extent, roi,
        {input, mask, table, toneOffset, skinTable, imaging::Vector{0.5 / kSkinWidth, 0.5 / kCubeSide}});
}
