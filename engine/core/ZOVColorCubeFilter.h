// ZOVColorCubeFilter: a colour look-up table given as an image (c x c tiles of N x N pixels, N = c^2)
// applied with a strength, an optional compositing filter and a colour space. The cube made from the
// look-up image is kept until a different look-up image is set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Filter.h"
#include "platform/ui/Image.h"

class ZOVColorCubeFilter : public imaging::Filter {
public:
    ZOVColorCubeFilter();

    imaging::Image outputImage() const override;

    // The cube of a look-up image: N^3 entries of four floats (red index fastest, then green, then
    // blue), with N written to `dimension`; cut to 16^3 on devices of platform type 8 when N > 16.
    // None (logged) when the image is not a square of side c^3.
    static std::optional<base::Data> colorCubeFromLUTImage(const ui::Image& image, int* dimension,
                                                           unsigned platformType);

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    // A look-up image that is not the one set drops the cached cube.
    void setInputLUTImage(const ui::Image& image);
    const ui::Image& inputLUTImage() const { return lutImage_; }
    void setInputAmount(float amount) { setValue("inputAmount", amount); }
    void setInputCICompositingFilterName(const std::string& name) {
        setValue("inputCICompositingFilterName", name);
    }
    void setInputReverseCompositing(bool reverse) { setValue("inputReverseCompositing", reverse); }
    void setInputColorSpace(std::optional<imaging::ColorSpace> space) { colorSpace_ = space; }
    std::optional<imaging::ColorSpace> inputColorSpace() const { return colorSpace_; }

    // Whether a cube is cached (for the owner's tests of the cache).
    bool hasCachedCube() const { return cube_.has_value(); }

private:
    ui::Image lutImage_;
    std::optional<imaging::ColorSpace> colorSpace_;
    mutable std::optional<base::Data> cube_;  // the cube of lutImage_, made on the first output
    mutable int dimension_ = 0;
};
