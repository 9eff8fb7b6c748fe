#include "engine/core/ZOVLightingMixFilter.h"

#include <cmath>
#include <thread>

#include "engine/core/CIImageUtil.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/EngineFilter.h"
#include "engine/core/LCELocalToneMaps.h"
#include "engine/core/PerThreadRenderContext.h"
#include "engine/core/UIImagePixelData.h"
#include "platform/base/ConcurrentRanges.h"
#include "platform/base/Log.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/Queue.h"
#include "platform/imaging/UIImageConversion.h"

using imaging::Image;

namespace {

constexpr const char* kLightingMixFilterClassName = "ZOVLightingMixFilter";

const std::shared_ptr<const imaging::Kernel>& lightingMixKernel() {
    static const std::shared_ptr<const imaging::Kernel> kernel = [] {
        auto loaded = CIKernelEncryption::kernelForOwner(kLightingMixFilterClassName);
        if (!loaded) base::log("Failed to load CIKernel for ZOVLightingMixFilter");
        return loaded;
    }();
    return kernel;
}

}  // namespace

// One background job: finished once, its waiters woken.
struct ZOVLightingMixFilter::Job {
    std::mutex mutex;  // guards finished
    std::condition_variable done;
    bool finished = false;

    void finish() {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
    void wait(std::source_location caller = std::source_location::current()) {
        base::mainthread::noteBlockingWait("ZOVLightingMixFilter job wait", caller);
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
};

ZOVLightingMixFilter::ZOVLightingMixFilter() : imaging::Filter(kLightingMixFilterClassName) {
    lightingMixKernel();
    setValue("inputMixAmount", 0.0f);
    setValue("inputRadius", 0.5f);
}

ZOVLightingMixFilter::~ZOVLightingMixFilter() {
    stopBackgroundPreprocessing();
}

std::vector<imaging::InputAttributes> ZOVLightingMixFilter::inputAttributes() const {
    using EngineFilter::attribute;
    return {
        attribute("inputMixAmount", "MixAmount", {-1, 1, -1, 0}, 0.0, 0.0),
        attribute("inputRadius", "Radius", {0.01, 1, 0.01, 1}, 0.5, {}),
    };
}

void ZOVLightingMixFilter::setCiContext(std::shared_ptr<imaging::Context> context) {
    setPerThreadRenderContext(kLightingMixFilterClassName, std::move(context));
}

std::shared_ptr<imaging::Context> ZOVLightingMixFilter::ciContext() const {
    return perThreadRenderContext(kLightingMixFilterClassName);
}

void ZOVLightingMixFilter::setCachingEnabled(bool enabled) {
    cachingEnabled_ = enabled;
    if (!enabled) clearCache();
}

void ZOVLightingMixFilter::clearCache() {
    stopBackgroundPreprocessing();
    std::lock_guard lock(masksMutex_);
    baseMask_ = Image();
    litMask_ = Image();
}

bool ZOVLightingMixFilter::hasCachedMasks() const {
    std::lock_guard lock(masksMutex_);
    return baseMask_ || litMask_;
}

Image ZOVLightingMixFilter::maskFromImage(const Image& image, const imaging::Context& context) const {
    if (!image || image.extent().isInfinite() || image.extent().isEmpty()) return {};
    const Image half = image.transformed(base::AffineTransform::scale(0.5, 0.5));
    auto bitmap =
        CIImageUtil::createCGImageWithContext(half, context, colorSpace_, imaging::PixelFormat::RGBA8);
    if (!bitmap) {
        base::log("ZOVLightingMixFilter: CGImage is nil");
        return {};
    }
    UIImagePixelData::Bytes planes[3];
    if (!UIImagePixelData::pixelRedData(ui::Image(imaging::qimageFromBitmap(*bitmap)), planes[0], planes[1],
                                        planes[2]))
        return {};
    const std::shared_ptr<std::atomic<bool>> stop = stopFlag_;
    if (*stop) return {};
    const int width = bitmap->width, height = bitmap->height;
    const auto goOn = [stop](float) { return !*stop; };
    std::vector<std::uint8_t> blurred[3];
    for (int c = 0; c < 3; ++c) {
        auto plane = buildEdgeAwareBlurPyramid(planes[c].data(), width, height, 4, goOn,
                                               floatForKey("inputRadius", 0.5f));
        if (!plane || *stop) return {};
        blurred[c] = std::move(*plane);
    }
    imaging::Bitmap mask =
        imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8, bitmap->colorSpace);
    base::concurrentRanges(static_cast<std::size_t>(height), [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end; ++y) {
            std::uint8_t* row = mask.row(static_cast<int>(y));
            for (int x = 0; x < width; ++x) {
                const std::size_t index = y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                row[x * 4] = blurred[0][index];
                row[x * 4 + 1] = blurred[1][index];
                row[x * 4 + 2] = blurred[2][index];
                row[x * 4 + 3] = 255;
            }
        }
    });
    return Image::fromBitmap(std::move(mask));
}

void ZOVLightingMixFilter::startBackgroundPreprocessingWithBaseImage(const Image& base, const Image& lit,
                                                                     std::shared_ptr<gl::Context> glContext,
                                                                     std::function<void(bool)> completion) {
    stopBackgroundPreprocessing();
    auto job = std::make_shared<Job>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    job_ = job;
    stopFlag_ = stop;
    base::Queue::global().async([this, job, stop, base, lit, glContext, completion] {
        auto context = imaging::Context::create({}, glContext);
        Image baseMask, litMask;
        if (context) {
            baseMask = maskFromImage(base, *context);
            if (!*stop) litMask = maskFromImage(lit, *context);
        }
        const bool finished = !*stop;
        {
            std::lock_guard lock(masksMutex_);
            baseMask_ = finished ? baseMask : Image();
            litMask_ = finished ? litMask : Image();
        }
        if (completion) base::Queue::main().async([completion, finished] { completion(finished); });
        job->finish();
    });
}

void ZOVLightingMixFilter::stopBackgroundPreprocessing() {
    if (!job_) return;
    *stopFlag_ = true;
    job_->wait();
}

void ZOVLightingMixFilter::waitForBackgroundPreprocessingCompletion() {
    if (job_) job_->wait();
}

Image ZOVLightingMixFilter::mask(bool lit) const {
    Image& cached = lit ? litMask_ : baseMask_;
    {
        std::lock_guard lock(masksMutex_);
        if (cached) return cached;
    }
    if (job_) job_->wait();
    {
        std::lock_guard lock(masksMutex_);
        if (cached) return cached;
    }
    std::shared_ptr<imaging::Context> context = ciContext();
    if (!context) context = imaging::Context::create();
    if (!context) return {};
    const Image made = maskFromImage(imageForKey(lit ? "inputLitImage" : "inputBaseImage"), *context);
    std::lock_guard lock(masksMutex_);
    cached = made;
    return made;
}

Image ZOVLightingMixFilter::baseMask() const {
    return mask(false);
}

Image ZOVLightingMixFilter::litMask() const {
    return mask(true);
}

Image ZOVLightingMixFilter::outputImage() const {
    const auto& kernel = lightingMixKernel();
    if (!kernel) return {};
    const Image base = imageForKey("inputBaseImage"), lit = imageForKey("inputLitImage");
    if (!base || !lit) return {};
    const Image baseLow = CIImageUtil::imageByScalingToSize(baseMask(), base.extent().size);
    const Image litLow = CIImageUtil::imageByScalingToSize(litMask(), lit.extent().size);
    if (!baseLow || !litLow) return {};
    const Image output =
        kernel->apply(base.extent(), {base, baseLow, lit, litLow, doubleForKey("inputMixAmount")});
    if (!cachingEnabled_) {
        std::lock_guard lock(masksMutex_);
        baseMask_ = Image();
        litMask_ = Image();
    }
    return output;
}
