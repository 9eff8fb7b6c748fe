// ZOVLightingMixFilter: fuses a photo taken without flash (base) with the same scene taken with
// flash (lit). Each image's lighting is an edge-aware low-pass copy of its colour channels (the mask,
// made at half size on the CPU); the result carries the lit image's detail over the average of the
// two lightings, and a signed mix amount moves it towards the base (-1) or the lit image (+1).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/Geometry.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"

namespace gl {
class Context;
}

class ZOVLightingMixFilter : public imaging::Filter {
public:
    // How long a worker waits for the masks before it logs and goes on.
    static constexpr double kPreprocessingWaitSeconds = 30;

    ZOVLightingMixFilter();
    // Stops a running job without waiting for it (the job holds nothing of the filter).
    ~ZOVLightingMixFilter() override;

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    // The mix over the base image's extent; none without the kernel, an image or a mask.
    imaging::Image outputImage() const override;

    void setInputBaseImage(const imaging::Image& image) { setValue("inputBaseImage", image); }
    void setInputLitImage(const imaging::Image& image) { setValue("inputLitImage", image); }
    void setInputMixAmount(double amount) { setValue("inputMixAmount", amount); }
    void setInputRadius(double radius) { setValue("inputRadius", radius); }

    // The space the masks are rendered in and tagged with (none: sRGB).
    void setColorSpace(std::optional<imaging::ColorSpace> space) { colorSpace_ = space; }
    std::optional<imaging::ColorSpace> colorSpace() const { return colorSpace_; }
    // Off: the masks are dropped at once and after every render.
    void setCachingEnabled(bool enabled);
    bool cachingEnabled() const { return cachingEnabled_; }
    // Stops a running job and drops both masks.
    void clearCache();
    // Kept; they do not change the output.
    void setOriginalImageSize(base::Size size) { originalImageSize_ = size; }
    void setImageROI(const base::Rect& rect) { imageROI_ = rect; }

    // The calling thread's render context for masks made on demand.
    void setCiContext(std::shared_ptr<imaging::Context> context);
    std::shared_ptr<imaging::Context> ciContext() const;

    // Both masks made in the background in a context of `glContext`'s share group (a private one when
    // none); the completion runs on the main queue with true unless the job was stopped.
    void startBackgroundPreprocessingWithBaseImage(const imaging::Image& base, const imaging::Image& lit,
                                                   std::shared_ptr<gl::Context> glContext,
                                                   std::function<void(bool)> completion = {});
    // Stops the running job without waiting: it writes no masks and reports false.
    void stopBackgroundPreprocessing();
    // For workers: waits for the running job, at most kPreprocessingWaitSeconds; false when it gave up.
    bool waitForBackgroundPreprocessingCompletion();
    bool backgroundPreprocessingIsInProgress() const;

    // The cached mask; none while a job makes it; else made from the input image and cached.
    imaging::Image baseMask() const;
    imaging::Image litMask() const;
    bool hasCachedMasks() const;
    // The cached mask only (none while a job makes it); safe on any thread.
    imaging::Image cachedMask(bool lit) const;
    // One mask: the image at half size, each colour channel blurred with the edge-aware pyramid
    // (divisor 4, inputRadius), opaque. None when stopped or when the image does not render.
    imaging::Image maskFromImage(const imaging::Image& image, const imaging::Context& context) const;
    // The mix of two images by their masks (the output's graph; nothing rendered). None without the
    // kernel, an image or a mask.
    static imaging::Image mixed(const imaging::Image& base, const imaging::Image& baseMask,
                                const imaging::Image& lit, const imaging::Image& litMask, double amount);

private:
    struct Job;
    struct Masks;
    imaging::Image mask(bool lit) const;
    static imaging::Image makeMask(const imaging::Image& image, const imaging::Context& context,
                                   std::optional<imaging::ColorSpace> colorSpace, float radius,
                                   const std::atomic<bool>* stop);

    std::optional<imaging::ColorSpace> colorSpace_;
    bool cachingEnabled_ = true;
    base::Size originalImageSize_;
    base::Rect imageROI_;
    std::shared_ptr<Masks> masks_;
};
