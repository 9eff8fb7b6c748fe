/*
 * Turns a look-up image into a colour cube and applies it to a picture. setInputLUTImage stores
 * the image and drops the old cube; the next outputImage that needs one rebuilds it through
 * colorCubeFromLUTImage and keeps it in cube_, with its edge in dimension_. The looked-up picture
 * may then be composited with the input and is finally faded by the amount.
 */
#include "engine/core/ZOVColorCubeFilter.h"

#include <cmath>
#include <cstring>

#include "common/UIDeviceHardware.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/imaging/UIImageConversion.h"

using imaging::Image;

namespace {

// The device class whose cubes are cut to 16^3 (the hardware identifiers iPhone3,1 to iPhone3,3).
constexpr unsigned kReducedCubePlatformType = 8;

bool sameImage(const ui::Image& a, const ui::Image& b) {
    // Two null images count as the same. Otherwise the comparison goes by QImage's cache key, not
    // by pixels, so equal pictures loaded separately differ and merely cost a rebuild.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.qimage().cacheKey() == b.qimage().cacheKey() && a.scale() == b.scale() &&
           a.imageOrientation() == b.imageOrientation();
}

}  // namespace

ZOVColorCubeFilter::ZOVColorCubeFilter() : imaging::Filter("ZOVColorCubeFilter") {
    setValue("inputAmount", 1.0f);
    setValue("inputReverseCompositing", false);
}

void ZOVColorCubeFilter::setInputLUTImage(const ui::Image& image) {
    if (sameImage(image, lutImage_)) return;
    lutImage_ = image;
    // Cube and dimension describe one table and must be cleared together.
    cube_.reset();
    dimension_ = 0;
}

std::optional<base::Data> ZOVColorCubeFilter::colorCubeFromLUTImage(const ui::Image& image, int* dimension,
                                                                    unsigned platformType) {
    const imaging::Bitmap pixels = imaging::bitmapFromQImage(image.qimage());
    // The width must be a perfect cube: 512 gives c = 8 and 64 levels, while 511 also rounds to 8
    // but fails the comparison with 512. The data size is checked too, because the loops below
    // read rows without bounds tests.
    const long c = std::lround(std::cbrt(static_cast<float>(pixels.width)));
    const long side = c * c * c;
    if (pixels.isNull() || c < 1 || pixels.width != side || pixels.height != side ||
        pixels.data.size() < pixels.rowBytes * static_cast<std::size_t>(pixels.height)) {
        base::log("Invalid LUT image dimensions");
        return std::nullopt;
    }
    const int n = static_cast<int>(c * c);
    const bool reduced = n > 16 && platformType == kReducedCubePlatformType;
    const int size = reduced ? 16 : n;
    const int step = reduced ? n / 16 : 1;
    base::Data cube(static_cast<std::size_t>(size) * size * size * 4 * sizeof(float));
    // One task per blue level, each writing only its own slice.
    base::concurrentPerform(static_cast<std::size_t>(size), [&](std::size_t blue) {
        const int b = static_cast<int>(blue) * step;
        // Blue picks the tile, counted along rows of c tiles: with c = 8 and n = 64, level 10 is
        // column 2, row 1, so its corner is at (128, 64).
        const int tileX = (b % static_cast<int>(c)) * n, tileY = (b / static_cast<int>(c)) * n;
        float* slice =
            reinterpret_cast<float*>(cube.data()) + blue * static_cast<std::size_t>(size) * size * 4;
        for (int g = 0; g < size; ++g) {
            const std::uint8_t* row = pixels.row(tileY + g * step);
            for (int r = 0; r < size; ++r) {
                const std::uint8_t* pixel = row + static_cast<std::size_t>(tileX + r * step) * 4;
                float* entry = slice + (static_cast<std::size_t>(g) * size + r) * 4;
                for (int k = 0; k < 4; ++k) entry[k] = pixel[k] / 255.0f;
            }
        }
    });
    if (dimension) *dimension = size;
    return cube;
}

Image ZOVColorCubeFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    const float amount = floatForKey("inputAmount", 1);
    // The negated test lets a NaN amount pass the input through as well.
    if (!(amount > 0) || !input || lutImage_.isNull()) return input;
    // The cache is written here without a lock, so calls on one filter must not overlap.
    if (!cube_) {
        int dimension = 0;
        cube_ = colorCubeFromLUTImage(lutImage_, &dimension, UIDeviceHardware::platformType());
        dimension_ = dimension;
        if (!cube_) {
            base::log("inputLUTImage is invalid");
            return input;
        }
    }
    std::map<std::string, imaging::Parameter> cubeInputs = {{"inputCubeDimension", double(dimension_)},
                                                            {"inputCubeData", base::Value(*cube_)}};
    if (colorSpace_) cubeInputs["inputColorSpace"] = imaging::colorSpaceName(*colorSpace_);
    Image looked = input.applyingFilter("CIColorCubeWithColorSpace", cubeInputs);

    const imaging::Parameter name = valueForKey("inputCICompositingFilterName");
    const std::string* compositingName = name.value() ? name.value()->string() : nullptr;
    if (compositingName && !compositingName->empty()) {
        const bool reverse = doubleForKey("inputReverseCompositing") != 0;
        // An unknown filter name leaves the plain looked-up picture in place.
        if (auto compositing = imaging::Filter::create(*compositingName)) {
            compositing->setValue("inputImage", reverse ? input : looked);
            compositing->setValue("inputBackgroundImage", reverse ? looked : input);
            looked = compositing->outputImage();
        }
    }
    // Fading last makes the amount weaken the compositing along with the look.
    if (amount < 1)
        looked = input.applyingFilter("CIDissolveTransition",
                                      {{"inputTargetImage", looked}, {"inputTime", double(amount)}});
    return looked;
}
