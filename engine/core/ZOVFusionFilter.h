// ZOVFusionFilter: fuses three exposures of one scene, each weighed by its local tone map (made once,
// on the CPU, at the size of the first images given, at most kDefaultMaskMaximumSide on the longest
// side), with brightness and contrast.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Kernel.h"

namespace gl {
class Context;
}

class ZOVFusionFilter : public imaging::Filter {
public:
    ZOVFusionFilter();

    void setInputImages(std::vector<imaging::Image> images) { inputImages_ = std::move(images); }
    const std::vector<imaging::Image>& inputImages() const { return inputImages_; }
    // The GL context the masks are rendered on (its share group), and the working colour space of
    // that render (none: no colour management).
    void setEaglContext(std::shared_ptr<gl::Context> context) { eaglContext_ = std::move(context); }
    void setColorSpace(std::optional<imaging::ColorSpace> space) { colorSpace_ = space; }
    // The longest side the masks are made at (larger exposures are scaled down first). The tone maps'
    // radii follow the image's size, so reduced masks fuse the same within a small bound, for a
    // fraction of the work.
    static constexpr double kDefaultMaskMaximumSide = 1024;
    void setMaskMaximumSide(double side) { maskMaximumSide_ = side; }
    double maskMaximumSide() const { return maskMaximumSide_; }
    // When set, mask computation stops and yields no masks.
    void setStopMaskPreprocessingFlag(bool stop) { stop_.store(stop); }

    // The loaded kernel, or null when it could not be loaded (then every output is none).
    static std::shared_ptr<const imaging::Kernel> kernel();
    // The three local tone maps, made on first use and kept.
    const std::vector<imaging::Image>& maskImages() const;
    // The tone-map image of one exposure scaled by `scale`, or none when stopped.
    imaging::Image localToneMapsFromImage(const imaging::Image& image, const imaging::Context& context,
                                          double scale) const;
    imaging::Image outputImage() const override;

private:
    std::vector<imaging::Image> inputImages_;
    std::shared_ptr<gl::Context> eaglContext_;
    std::optional<imaging::ColorSpace> colorSpace_;
    double maskMaximumSide_ = kDefaultMaskMaximumSide;
    std::atomic<bool> stop_{false};
    mutable std::optional<std::vector<imaging::Image>> maskImages_;
};
