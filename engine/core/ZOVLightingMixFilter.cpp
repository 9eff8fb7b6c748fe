/*
 * Blends a base and a lit picture with a kernel that also reads a blurred mask of each. makeMask
 * produces a mask on the CPU from a half-size copy, blurring each colour channel with an
 * edge-aware pyramid. The masks come from a background job started ahead of time or, when none is
 * running, from mask() on the thread that asks for the output. Both ways store them in the shared
 * Masks under its mutex. Masks outlives the filter if a job still holds it, and a stopped job
 * leaves it untouched.
 */
#include "engine/core/ZOVLightingMixFilter.h"

#include <cmath>
#include <thread>

#include "engine/core/CIImageUtil.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/EngineFilter.h"
#include "engine/core/LCELocalToneMaps.h"
#include "engine/core/PerThreadRenderContext.h"
#include "engine/core/UIImagePixelData.h"
#include "platform/gl/RenderWork.h"
#include "platform/base/ConcurrentRanges.h"
#include "platform/base/Log.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/Queue.h"
#include "platform/imaging/UIImageConversion.h"

using imaging::Image;

namespace {

constexpr const char* kLightingMixFilterClassName = "ZOVLightingMixFilter";

// Loaded once, by the first caller. A failure is logged that one time and the null pointer is
// kept, so mixed and outputImage return an empty image from then on.
const std::shared_ptr<const imaging::Kernel>& lightingMixKernel() {
    static const std::shared_ptr<const imaging::Kernel> kernel = [] {
        auto loaded = CIKernelEncryption::kernelForOwner(kLightingMixFilterClassName);
        if (!loaded) base::log("Failed to load CIKernel for ZOVLightingMixFilter");
        return loaded;
    }();
    return kernel;
}

}  // namespace

// One background job: finished once, its waiters woken; stopped by its flag, which is set under the
// masks' lock so that a stopped job never writes them.
struct ZOVLightingMixFilter::Job {
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards finished
    std::condition_variable done;
    bool finished = false;

    void finish() {
        // The flag changes under the mutex, so a waiter that has just tested it cannot fall asleep
        // and miss the wake-up.
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
    // False when the time-out passed first.
    bool wait(double seconds, std::source_location caller = std::source_location::current()) {
        base::mainthread::noteBlockingWait("ZOVLightingMixFilter job wait", caller);
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finished; });
    }
};

// The masks and the running job: what a background job shares with the filter, which it outlives.
struct ZOVLightingMixFilter::Masks {
    std::mutex mutex;  // guards every member
    Image base, lit;
    std::shared_ptr<Job> job;
};

ZOVLightingMixFilter::ZOVLightingMixFilter()
    : imaging::Filter(kLightingMixFilterClassName), masks_(std::make_shared<Masks>()) {
    // Brings the load forward to the making of the first filter, so that the first output does not
    // pay for it.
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
    // Turning the cache off also stops a running job, since clearCache does.
    if (!enabled) clearCache();
}

void ZOVLightingMixFilter::clearCache() {
    // Stopped before the masks are emptied, or a job could store its masks right after the
    // clearing.
    stopBackgroundPreprocessing();
    std::lock_guard lock(masks_->mutex);
    masks_->base = Image();
    masks_->lit = Image();
}

bool ZOVLightingMixFilter::hasCachedMasks() const {
    std::lock_guard lock(masks_->mutex);
    return masks_->base || masks_->lit;
}

Image ZOVLightingMixFilter::cachedMask(bool lit) const {
    std::lock_guard lock(masks_->mutex);
    return lit ? masks_->lit : masks_->base;
}

Image ZOVLightingMixFilter::maskFromImage(const Image& image, const imaging::Context& context) const {
    // With no stop flag this runs to its end on the calling thread.
    return makeMask(image, context, colorSpace_, floatForKey("inputRadius", 0.5f), nullptr);
}

// Takes the colour space and radius as arguments rather than reading members, because a background
// job calls it and may outlive the filter. Failure and a stop both give an empty image, so callers
// that care must look at the flag themselves.
Image ZOVLightingMixFilter::makeMask(const Image& image, const imaging::Context& context,
                                     std::optional<imaging::ColorSpace> colorSpace, float radius,
                                     const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop && stop->load(); };
    if (!image || image.extent().isInfinite() || image.extent().isEmpty()) return {};
    // A 4000 by 3000 picture is blurred at 2000 by 1500, a quarter of the pixels; mixed scales the
    // mask back up.
    const Image half = image.transformed(base::AffineTransform::scale(0.5, 0.5));
    auto bitmap =
        CIImageUtil::createCGImageWithContext(half, context, colorSpace, imaging::PixelFormat::RGBA8);
    if (!bitmap) {
        base::log("ZOVLightingMixFilter: CGImage is nil");
        return {};
    }
    UIImagePixelData::Bytes planes[3];
    if (!UIImagePixelData::pixelRedData(ui::Image(imaging::qimageFromBitmap(*bitmap)), planes[0], planes[1],
                                        planes[2]))
        return {};
    if (stopped()) return {};
    const int width = bitmap->width, height = bitmap->height;
    // Ignores the progress value and answers only whether to go on, so a stop can end the blur
    // part way.
    const auto goOn = [stopped](float) { return !stopped(); };
    std::vector<std::uint8_t> blurred[3];
    // The three planes are blurred independently, and one failure gives up the whole mask rather
    // than leaving a channel out.
    for (int c = 0; c < 3; ++c) {
        auto plane = buildEdgeAwareBlurPyramid(planes[c].data(), width, height, 4, goOn, radius);
        if (!plane || stopped()) return {};
        blurred[c] = std::move(*plane);
    }
    imaging::Bitmap mask =
        imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8, bitmap->colorSpace);
    // Each worker writes only the rows of its own range, so the shared bitmap needs no lock.
    base::concurrentRanges(static_cast<std::size_t>(height), [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end; ++y) {
            std::uint8_t* row = mask.row(static_cast<int>(y));
            for (int x = 0; x < width; ++x) {
                // The blurred planes are packed without gaps, while mask rows are reached through
                // row(). At width 200, pixel (5, 3) is byte 605 of a plane and starts at byte 20
                // of its mask row.
                const std::size_t index = y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                row[x * 4] = blurred[0][index];
                row[x * 4 + 1] = blurred[1][index];
                row[x * 4 + 2] = blurred[2][index];
                // The mask is fully opaque; the picture's own alpha is not carried into it.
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
    {
        // Published before the work is queued, so a stop that follows at once finds the job, and
        // the job finds itself when it clears the entry at its end.
        std::lock_guard lock(masks_->mutex);
        masks_->job = job;
    }
    // The job holds what it reads, never the filter: a filter that goes away stops it and goes on.
    gl::renderWork().async(base::Queue::global(), [masks = masks_, job, base, lit, glContext, completion,
                                 colorSpace = colorSpace_, radius = floatForKey("inputRadius", 0.5f)] {
        // Colour space and radius were copied when the job was queued, so later changes to the
        // filter do not affect this run. If no context can be made, both masks stay empty, and
        // mask() makes them itself when next asked.
        auto context = imaging::Context::create({}, glContext);
        Image baseMask, litMask;
        if (context) {
            baseMask = makeMask(base, *context, colorSpace, radius, &job->stop);
            // A stop during the first mask skips the second.
            if (!job->stop) litMask = makeMask(lit, *context, colorSpace, radius, &job->stop);
        }
        bool finished = false;
        {
            std::lock_guard lock(masks->mutex);
            // True means that no stop came, not that both masks were made.
            finished = !job->stop;
            if (finished) {
                masks->base = baseMask;
                masks->lit = litMask;
            }
            // A newer job may have taken this place after a stop and must not be cleared.
            if (masks->job == job) masks->job.reset();
        }
        // Posted after the masks are stored and the job is cleared, so the completion finds the
        // masks in place. It is called with false after a stop. finish() does not wait for it, so
        // a waiter may wake before the completion has run.
        if (completion) base::Queue::main().async([completion, finished] { completion(finished); });
        job->finish();
    });
}

void ZOVLightingMixFilter::stopBackgroundPreprocessing() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(masks_->mutex);
        // The swap makes the filter idle at once, though the job itself runs on until it next
        // looks at its flag. Someone already waiting on that job wakes only when it reaches
        // finish().
        job.swap(masks_->job);
        if (job) job->stop = true;
    }
}

bool ZOVLightingMixFilter::waitForBackgroundPreprocessingCompletion() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(masks_->mutex);
        job = masks_->job;
    }
    // Waits on a copy of the pointer with the masks' lock released, since the job needs that lock
    // to store its results.
    if (!job || job->wait(kPreprocessingWaitSeconds)) return true;
    base::log("ZOVLightingMixFilter: gave up waiting for the masks");
    return false;
}

bool ZOVLightingMixFilter::backgroundPreprocessingIsInProgress() const {
    std::lock_guard lock(masks_->mutex);
    return masks_->job != nullptr;
}

// Looks for a cached mask, then for a running job, and renders one itself only when there is
// neither. That rendering happens on the calling thread.
Image ZOVLightingMixFilter::mask(bool lit) const {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(masks_->mutex);
        const Image& cached = lit ? masks_->lit : masks_->base;
        if (cached) return cached;
        job = masks_->job;
    }
    // A running job makes the mask: none until it is done (the owner shows the mix once it is).
    if (job) return {};
    std::shared_ptr<imaging::Context> context = ciContext();
    if (!context) context = imaging::Context::create();
    if (!context) return {};
    // Made without the lock, so other readers of the masks are not held up by the rendering. An
    // empty result is stored too, but it does not count as cached, and the next call tries again.
    const Image made = maskFromImage(imageForKey(lit ? "inputLitImage" : "inputBaseImage"), *context);
    std::lock_guard lock(masks_->mutex);
    (lit ? masks_->lit : masks_->base) = made;
    return made;
}

Image ZOVLightingMixFilter::baseMask() const {
    return mask(false);
}

Image ZOVLightingMixFilter::litMask() const {
    return mask(true);
}

Image ZOVLightingMixFilter::mixed(const Image& base, const Image& baseMask, const Image& lit,
                                  const Image& litMask, double amount) {
    const auto& kernel = lightingMixKernel();
    if (!kernel || !base || !lit) return {};
    // Masks are made at half size, so each is stretched to the size of its own picture before the
    // kernel reads picture and mask together.
    const Image baseLow = CIImageUtil::imageByScalingToSize(baseMask, base.extent().size);
    const Image litLow = CIImageUtil::imageByScalingToSize(litMask, lit.extent().size);
    if (!baseLow || !litLow) return {};
    // The result covers the base picture's extent, whatever the size of the lit one.
    return kernel->apply(base.extent(), {base, baseLow, lit, litLow, amount});
}

Image ZOVLightingMixFilter::outputImage() const {
    if (!lightingMixKernel()) return {};
    const Image base = imageForKey("inputBaseImage"), lit = imageForKey("inputLitImage");
    if (!base || !lit) return {};
    const Image output = mixed(base, baseMask(), lit, litMask(), doubleForKey("inputMixAmount"));
    // With caching off the masks serve this one output and are dropped, so the next output makes
    // both again.
    if (!cachingEnabled_) {
        std::lock_guard lock(masks_->mutex);
        masks_->base = Image();
        masks_->lit = Image();
    }
    return output;
}
