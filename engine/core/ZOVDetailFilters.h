// The detail filters: sharpening (unsharp mask), gaussian blur, iterative edge-preserving smoothing
// with its upsampling pass, and dehazing against a smoothed copy.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/imaging/Filter.h"

class ZOVSharpenFilter : public imaging::Filter {
public:
    ZOVSharpenFilter();
    std::vector<imaging::InputAttributes> inputAttributes() const override;
    imaging::Image outputImage() const override;

    void setUncroppedImageSize(base::Size size) { uncroppedImageSize_ = size; }
    base::Size uncroppedImageSize() const { return uncroppedImageSize_; }
    void setRenderScale(double scale) { renderScale_ = scale; }
    double renderScale() const { return renderScale_; }

    // sqrt(W x H) x normalised radius / 500.
    static double radiusFor(base::Size size, double normalizedRadius);

private:
    base::Size uncroppedImageSize_{};
    double renderScale_ = 1.0;
};

class ZOVBlurFilter : public imaging::Filter {
public:
    ZOVBlurFilter();
    std::vector<imaging::InputAttributes> inputAttributes() const override;
    imaging::Image outputImage() const override;

    void setUncroppedImageSize(base::Size size) { uncroppedImageSize_ = size; }
    base::Size uncroppedImageSize() const { return uncroppedImageSize_; }

    // The scale the blur works at: half the largest texture over the larger side, or 1.
    static double workingScale(double largerSide, int maxTextureSize);

private:
    base::Size uncroppedImageSize_{};
};

class ZOVEdgePreserveUpsampleFilter : public imaging::Filter {
public:
    ZOVEdgePreserveUpsampleFilter();
    // Needs "inputImage" (the full-size guide) and "inputSmallImage".
    imaging::Image outputImage() const override;
    // The region of the small image read for `destination`: scaled and grown by 3 small pixels.
    static base::Rect smallRegionOfInterest(const base::Rect& destination, double sx, double sy);
};

class ZOVSmoothFilter : public imaging::Filter {
public:
    ZOVSmoothFilter();
    imaging::Image outputImage() const override;
    // The sizes of the small images the passes make from a width x height input.
    static std::vector<base::Size> passSizes(double width, double height, double radius);

    // A colour matrix as the colour-matrix filter takes it: red, green and blue vectors and a bias
    // (alpha kept).
    struct ChannelMatrix {
        imaging::Vector red, green, blue, bias;
        // The colour-matrix filter's image of `image`.
        imaging::Image appliedTo(const imaging::Image& image) const;
    };
    // The smoothing at `radius` of the matrix's image of `image` (what the colour-matrix filter gives),
    // with the matrix applied as the first level reads the input: its full-size image is never drawn.
    // Leaves the filter's inputs as they are.
    imaging::Image smoothedThroughMatrix(const imaging::Image& image, const ChannelMatrix& matrix,
                                         double radius) const;

private:
    imaging::Image smoothed(const imaging::Image& image, double radius, const ChannelMatrix* matrix) const;
};

class ZOVDehazeFilter : public imaging::Filter {
public:
    ZOVDehazeFilter();
    imaging::Image outputImage() const override;
};
