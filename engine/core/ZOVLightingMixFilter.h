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
    ZOVLightingMixFilter();
    // Stops a running job and waits for it.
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
    // Stops a running job (waiting for it) and drops both masks.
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
    void stopBackgroundPreprocessing();
    void waitForBackgroundPreprocessingCompletion();

    // The cached mask; else, after a running job, made from the input image and cached.
    imaging::Image baseMask() const;
    imaging::Image litMask() const;
    bool hasCachedMasks() const;
    // One mask: the image at half size, each colour channel blurred with the edge-aware pyramid
    // (divisor 4, inputRadius), opaque. None when stopped or when the image does not render.
    imaging::Image maskFromImage(const imaging::Image& image, const imaging::Context& context) const;

private:
    struct Job;
    imaging::Image mask(bool lit) const;

    std::optional<imaging::ColorSpace> colorSpace_;
    bool cachingEnabled_ = true;
    base::Size originalImageSize_;
    base::Rect imageROI_;
    mutable std::mutex masksMutex_;  // guards baseMask_ and litMask_ (the job writes them)
    mutable imaging::Image baseMask_, litMask_;
    std::shared_ptr<std::atomic<bool>> stopFlag_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Job> job_;  // the running or last background job
};
