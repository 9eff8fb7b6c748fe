/*
 * Tone-maps an image through a small look-up table indexed by channel value and local tone. A
 * background run, begun by launch, renders a reduced copy, builds a model and its tone maps from
 * it, and installs both in the shared State under its mutex. outputImage hands the input through
 * until maps exist, then gives the kernel the input, the maps and a table that lceLUTImage builds
 * from the model and the sliders. Changing a slider drops just the table, while a new run replaces
 * model, maps and table together. Stopping a run and installing its result take the same lock,
 * which decides which of the two wins.
 */
#include "engine/core/ZOVLightingFilter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/CIImageUtil.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/GLStatus.h"
#include "engine/core/PerThreadRenderContext.h"
#include "platform/base/Log.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/KernelFilter.h"

// Tracks one background run for those who stop it, wait for it or want to be told of its end. The
// run and the filter both hold it by shared pointer, so it stays valid whichever lets go first.
struct ZOVLightingFilter::Job {
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards finished and listeners
    std::condition_variable ended;
    bool finished = false;
    std::vector<std::function<void()>> listeners;

    // Once: a stop ends the job for its waiters at once, the run itself ends it again later.
    void finish() {
        // The listeners are moved out under the lock and called after it is released, so a
        // listener may use this job again without a deadlock. The finished flag makes a second
        // call return early, so no listener runs twice.
        std::vector<std::function<void()>> told;
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            told.swap(listeners);
            ended.notify_all();  // every waiter, not one
        }
        for (auto& listener : told) listener();
    }
    // `then` runs when the job ends, or at once when it has.
    void whenFinished(std::function<void()> then) {
        {
            // The test and the push share one lock. Otherwise finish() could slip in between them
            // and the listener would never be called.
            std::lock_guard lock(mutex);
            if (!finished) {
                listeners.push_back(std::move(then));
                return;
            }
        }
        then();
    }
    // False when the time-out passed first.
    bool wait(double seconds, std::source_location caller = std::source_location::current()) {
        base::mainthread::noteBlockingWait("ZOVLightingFilter job wait", caller);
        std::unique_lock lock(mutex);
        // The predicate covers a job that finished before the wait began, as well as spurious
        // wake-ups.
        return ended.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return finished; });
    }
};

namespace {

constexpr const char* kLightingFilterClassName = "ZOVLightingFilter";
constexpr double kRequestedScale = 0.5;

const char* kLCEVertexShader = R"(attribute vec4 position;
attribute vec4 inputImageCoordinate;
attribute vec4 inputTonemapCoordinate;
varying vec2 ic;
varying vec2 tc;
void main() {
    gl_Position = position;
    ic = inputImageCoordinate.xy;
    tc = inputTonemapCoordinate.xy;
})";

// Each colour channel picks the table column by its own value, while all three share the row given
// by the tone at that pixel. The result is read from the table's blue channel, and the input's
// alpha passes through unchanged.
const char* kLCEFragmentShader = R"(precision mediump float;
varying vec2 ic;
varying vec2 tc;
uniform sampler2D i0;
uniform sampler2D i1;
uniform sampler2D i2;
uniform vec2 lutCoordOffset;
uniform vec2 lutCoordMultiplier;
void main() {
    vec4 c = texture2D(i0, ic);
    float tone = texture2D(i1, tc).r;
    c.r = texture2D(i2, lutCoordOffset + lutCoordMultiplier * vec2(c.r, tone)).b;
    c.g = texture2D(i2, lutCoordOffset + lutCoordMultiplier * vec2(c.g, tone)).b;
    c.b = texture2D(i2, lutCoordOffset + lutCoordMultiplier * vec2(c.b, tone)).b;
    gl_FragColor = c;
})";

using State = ZOVLightingFilter::State;
using Job = ZOVLightingFilter::Job;

// No job counts as not stopped.
bool stopped(const std::shared_ptr<Job>& job) {
    return job && job->stop.load();
}

// Waits (on a worker) for a run to end; a run that outlasts the time-out is logged and left to finish
// on its own.
bool waitFor(const std::shared_ptr<Job>& job, const char* what,
             std::source_location caller = std::source_location::current()) {
    // No job means there is nothing to wait for, which counts as success.
    if (!job || job->wait(ZOVLightingFilter::kPreprocessingWaitSeconds, caller)) return true;
    base::logf("ZOVLightingFilter: gave up waiting for background preprocessing to %s", what);
    return false;
}

// Renders `source` at the tone-map scale, builds a new model from it and, unless the run was stopped,
// installs the model and its tone maps (dropping the cached table). True when it installed them.
bool createLocalToneMaps(const std::shared_ptr<State>& state, const imaging::Image& source,
                         const imaging::Context& context, double scale, const std::shared_ptr<Job>& job) {
    const double effective = ZOVLightingFilter::toneMapScale(source.extent().size, scale, maxGLTextureSize());
    const imaging::Image scaled = CIImageUtil::imageByApplyingScale(source, {effective, effective}, true);
    auto bitmap = CIImageUtil::createCGImageWithContext(scaled, context, imaging::ColorSpace::SRGB,
                                                        imaging::PixelFormat::RGBA8);
    // A stop is looked for here because the model's preprocessing comes next; no model is built
    // for a run that nobody wants any more.
    if (!bitmap || stopped(job)) return false;
    auto model = std::make_shared<LCEImageModel>();
    model->setInputImage(std::make_shared<const imaging::Bitmap>(std::move(*bitmap)));
    // The progress callback answers false once the job is stopped, so a stop can be noticed during
    // this long step and not only between steps.
    model->preprocessUsingProgressBlock([job](float) { return !stopped(job); }, nullptr);
    const std::shared_ptr<const LCELocalToneMaps> maps = model->localToneMaps();
    const imaging::Image toneMaps =
        maps ? imaging::Image::fromBitmap(maps->localToneMapsImage()) : imaging::Image();
    // The model stays behind in the state to build tables, so its input bitmap is let go before it
    // is installed.
    model->setInputImage(nullptr);
    std::lock_guard lock(state->mutex);
    if (stopped(job)) return false;
    // The three change under one lock, so lceLUTImage cannot cache a table of the old model beside
    // the new maps. The table is emptied because it was computed from the model being replaced.
    state->model = std::move(model);
    state->toneMaps = toneMaps;
    state->table = {};
    return true;
}

// Starts a run of the tone maps of `source` on a global queue (see startBackgroundPreprocessing); the
// state's job is the new run's.
void launch(const std::shared_ptr<State>& state, const imaging::Image& source,
            const std::shared_ptr<gl::Context>& glContext, std::shared_ptr<imaging::Context> context,
            std::function<void(bool)> completion) {
    auto job = std::make_shared<Job>();
    {
        // The job is published before the run is queued. If it came later, a quick run could end
        // first, find nothing to clear, and leave a finished job in the state that looks as if it
        // were still running.
        std::lock_guard lock(state->mutex);
        state->job = job;
    }
    // The run's own context is made by the run (making one costs the caller's thread tens of
    // milliseconds on a software driver).
    std::shared_ptr<gl::ShareGroup> group = glContext ? glContext->shareGroup() : nullptr;
    // The lambda is mutable so that the run can empty its captures before it reports its end.
    gl::renderWork().async(base::Queue::global(), [state, job, source = imaging::Image(source), group,
                                                   context, completion = std::move(completion)]() mutable {
        bool installed = false;
        // The graph uses the kernel once tone maps are installed: it is loaded before any are.
        ZOVLightingFilter::kernel();
        // A run stopped while still in the queue does not pay for a GL context.
        std::shared_ptr<gl::Context> ownGL = group && !stopped(job) ? gl::Context::create(group) : nullptr;
        group.reset();
        {
            const imaging::ColorSpace space =
                context ? context->workingColorSpace() : imaging::ColorSpace::None;
            std::shared_ptr<imaging::Context> renderer = context;
            // The renderer is chosen in order: a new one on the run's own GL context, the caller's
            // context, then a new one without GL. The working colour space comes from the caller's
            // context in each case, so the choice of renderer does not change it.
            if (ownGL && ownGL->makeCurrent())
                renderer = imaging::Context::create({imaging::PixelFormat::RGBAh, space, space}, ownGL);
            if (!renderer) renderer = imaging::Context::create({imaging::PixelFormat::RGBAh, space, space});
            if (renderer && !stopped(job))
                installed = createLocalToneMaps(state, source, *renderer, kRequestedScale, job);
            // The flag tells only whether the run was stopped; it is true even when no bitmap
            // could be made and nothing was installed. The state's job is cleared further down, so
            // backgroundPreprocessingIsInProgress can still answer true inside the completion.
            if (completion) completion(!job->stop.load());
            if (ownGL) gl::Context::clearCurrent();
        }
        // Everything the run holds goes before anyone is told it ended (a waiter may then end the
        // process).
        source = {}, ownGL.reset(), context.reset(), completion = nullptr;
        // The handler is copied under the lock and called outside it, because it leads the owner
        // back into the filter, whose methods take the same non-recursive mutex.
        std::function<void()> handler;
        {
            std::lock_guard lock(state->mutex);
            // After a stop, the state may already hold the job of a newer run, which must stay.
            if (state->job == job) state->job.reset();
            // A stop that arrives after the installation still silences the handler.
            if (installed && !job->stop.load()) handler = state->installed;
        }
        // Unless a stop has already released them, waiters wake only after the handler has
        // returned.
        if (handler) handler();
        job->finish();
    });
}

}  // namespace

ZOVLightingFilter::ZOVLightingFilter()
    : imaging::Filter(kLightingFilterClassName), state_(std::make_shared<State>()) {
    loadKernelInBackground();
    registerPrograms();
    // lceLUTImage uses the model without a null check, so one has to exist before the first run.
    // It also supplies the table when the maps come through setLceToneMapsImage instead of a run.
    state_->model = std::make_shared<LCEImageModel>();
    state_->model->setBrighteningLevel(0);
}

ZOVLightingFilter::~ZOVLightingFilter() {
    stopBackgroundPreprocessing();  // the run holds the state, not the filter
    // A run that is still ending and has not yet copied the handler will find none here.
    std::lock_guard lock(state_->mutex);
    state_->installed = nullptr;
}

namespace {

// The process-wide result of the one attempt to load the kernel. The thread id and the kernel are
// written before the atomic flag is set, so a reader that sees the flag also sees both.
struct KernelSlot {
    std::once_flag once;
    std::shared_ptr<const imaging::Kernel> kernel;
    std::atomic<bool> loaded{false};
    std::atomic<bool> loading{false};
    std::thread::id loadedOn;  // written before `loaded`
};

KernelSlot& kernelSlot() {
    static KernelSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<const imaging::Kernel> ZOVLightingFilter::kernel() {
    KernelSlot& slot = kernelSlot();
    // A caller that arrives while another thread is loading blocks here until that load ends. A
    // null result is kept and not tried again, which is why outputImage tests the pointer.
    std::call_once(slot.once, [&slot] {
        slot.kernel = CIKernelEncryption::loadOwnerKernel(kLightingFilterClassName,
                                                          "Failed to load CIKernel for ZOVLightingFilter");
        slot.loadedOn = std::this_thread::get_id();
        slot.loaded.store(true);
    });
    return slot.kernel;
}

void ZOVLightingFilter::loadKernelInBackground() {
    KernelSlot& slot = kernelSlot();
    // The exchange lets one caller through. The flag is never reset, so many filters made at once
    // queue a single load between them.
    if (slot.loaded.load() || slot.loading.exchange(true)) return;
    // Compiled in the driver: part of the process's render work, which the exit waits for.
    gl::renderWork().async(base::Queue::global(base::Queue::Priority::High), [] { kernel(); });
}

bool ZOVLightingFilter::kernelLoaded() {
    return kernelSlot().loaded.load();
}

std::optional<std::thread::id> ZOVLightingFilter::kernelLoadedOn() {
    const KernelSlot& slot = kernelSlot();
    if (!slot.loaded.load()) return std::nullopt;
    return slot.loadedOn;
}

void ZOVLightingFilter::registerPrograms() {
    static std::once_flag once;
    // Every filter's constructor comes here, but the program is registered once per process.
    std::call_once(once, [] {
        GLProgramManager::registerProgram("LCEShader", kLCEVertexShader, kLCEFragmentShader,
                                          {"position", "inputImageCoordinate", "inputTonemapCoordinate"});
    });
}

std::vector<imaging::InputAttributes> ZOVLightingFilter::inputAttributes() const {
    auto shadows = imaging::scalarInput("inputShadows", "Shadow Enhancement", 0.0, 0, 1, 0);
    auto highlights = imaging::scalarInput("inputHighlights", "Highlight Enhancement", 1.0, 0, 1, 1);
    for (auto* a : {&shadows, &highlights}) a->sliderMinimum = 0, a->sliderMaximum = 1;
    return {shadows, highlights};
}

// As in the other slider setters, an unchanged value keeps the cached table and a new one drops
// only the table. The tone maps do not depend on the sliders, so moving one starts no new run. The
// lock covers just the table because a background run never reads the slider members.
void ZOVLightingFilter::setInputShadows(float value) {
    if (value == shadows_) return;
    shadows_ = value;
    std::lock_guard lock(state_->mutex);
    state_->table = {};
}

void ZOVLightingFilter::setInputHighlights(float value) {
    if (value == highlights_) return;
    highlights_ = value;
    std::lock_guard lock(state_->mutex);
    state_->table = {};
}

void ZOVLightingFilter::setInputDehaze(float value) {
    if (value == dehaze_) return;
    dehaze_ = value;
    std::lock_guard lock(state_->mutex);
    state_->table = {};
}

void ZOVLightingFilter::setInputBrilvaneBands(std::optional<std::vector<float>> bands) {
    // An unset optional and a list of zeros compare as different, so going from one to the other
    // drops the table although isIdentity treats both as flat.
    if (bands == bands_) return;
    bands_ = std::move(bands);
    std::lock_guard lock(state_->mutex);
    state_->table = {};
}

void ZOVLightingFilter::setCiContext(std::shared_ptr<imaging::Context> context) {
    // The key is the class name, not the instance, so filters of this class on one thread share
    // the context.
    setPerThreadRenderContext(kLightingFilterClassName, std::move(context));
}

std::shared_ptr<imaging::Context> ZOVLightingFilter::ciContext() const {
    return perThreadRenderContext(kLightingFilterClassName);
}

imaging::Image ZOVLightingFilter::lceToneMapsImage() const {
    std::lock_guard lock(state_->mutex);
    return state_->toneMaps;
}

void ZOVLightingFilter::setLceToneMapsImage(const imaging::Image& image) {
    std::lock_guard lock(state_->mutex);
    // Setting the image already held keeps the table, sparing a rebuild.
    if (image.isSameImage(state_->toneMaps)) return;
    state_->toneMaps = image;
    state_->table = {};
}

std::shared_ptr<LCEImageModel> ZOVLightingFilter::lceModel() const {
    std::lock_guard lock(state_->mutex);
    // A run puts a new model in place rather than preprocessing this one again, so the pointer
    // handed out stays valid after a later run.
    return state_->model;
}

double ZOVLightingFilter::toneMapScale(base::Size source, double requested, int maxTextureSize) {
    // The limits can only lower the requested scale. For a 12000 by 4000 source, a request of 0.5
    // and a limit of 4096, the result is 4096 / 12000, about 0.341, and the maps' source is about
    // 4096 by 1365.
    return std::min({requested, maxTextureSize / source.width, maxTextureSize / source.height});
}

bool ZOVLightingFilter::isIdentity() const {
    const bool flatBands =
        !bands_ || std::all_of(bands_->begin(), bands_->end(), [](float b) { return b == 0; });
    // Highlights are neutral at 1, not 0, because lceLUTImage turns them into a darkening of 1 -
    // highlights. An empty list of bands also counts as flat.
    return shadows_ <= 0 && highlights_ >= 1 && dehaze_ <= 0 && flatBands;
}

void ZOVLightingFilter::startBackgroundPreprocessing(const imaging::Image& source,
                                                     std::shared_ptr<gl::Context> glContext,
                                                     std::shared_ptr<imaging::Context> context,
                                                     std::function<void(bool)> completion) {
    // The old run is stopped first, so it cannot install its maps over those of the new one.
    stopBackgroundPreprocessing();
    launch(state_, source, glContext, std::move(context), std::move(completion));
}

void ZOVLightingFilter::stopBackgroundPreprocessing() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(state_->mutex);
        job.swap(state_->job);
        // Under the state's lock: a run either installed before this or sees the stop and installs nothing.
        if (job) job->stop.store(true);
    }
    // Called with the state's lock released, since finish() runs listeners and these may call
    // methods of the filter that take that lock.
    if (job) job->finish();
}

bool ZOVLightingFilter::waitForBackgroundPreprocessingCompletion() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(state_->mutex);
        job = state_->job;
    }
    // The wait happens without the state's lock. The run needs that lock to install its maps, so
    // holding it here would block both until the time-out.
    return waitFor(job, "finish");
}

bool ZOVLightingFilter::backgroundPreprocessingIsInProgress() const {
    std::lock_guard lock(state_->mutex);
    return state_->job != nullptr;
}

void ZOVLightingFilter::whenBackgroundPreprocessingEnds(std::function<void()> then) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(state_->mutex);
        job = state_->job;
    }
    // The run may end after the job was read above; whenFinished then calls back at once.
    if (job)
        job->whenFinished(std::move(then));
    else if (then)
        then();
}

void ZOVLightingFilter::setToneMapsInstalledHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    // Read when a run ends, so a handler set during a run already serves that run.
    state_->installed = std::move(handler);
}

void ZOVLightingFilter::clearPreproprocessCache() {
    // The stop comes first; in the other order a run could install its maps just after they were
    // cleared.
    stopBackgroundPreprocessing();
    setLceToneMapsImage({});
}

void ZOVLightingFilter::startToneMapsFromInputIfRequired() const {
    const imaging::Image input = imageForKey("inputImage");
    if (!input || input.extent().isInfinite() || input.extent().isEmpty()) return;
    {
        std::lock_guard lock(state_->mutex);
        // The graph may be built many times while a run is going, and this keeps each build from
        // starting another.
        if (state_->toneMaps || state_->job) return;
    }
    // There is no completion here: the owner learns of the maps through the installed handler. The
    // context is the one set on the thread that builds the output.
    launch(state_, input, nullptr, ciContext(), nullptr);
}

bool ZOVLightingFilter::awaitingToneMaps() const {
    return !isIdentity() && !lceToneMapsImage();
}

imaging::Image ZOVLightingFilter::lceLUTImage() const {
    // The lock is held for the whole build, so a run cannot swap the model between setting its
    // levels and reading its table.
    std::lock_guard lock(state_->mutex);
    if (state_->table) return state_->table;
    LCEImageModel& model = *state_->model;
    model.setBrighteningLevel(shadows_);
    // Highlights of 0.25 become a darkening of 0.75, and 1 becomes none.
    model.setDarkeningLevel(1 - double(highlights_));
    model.setBrilvaneBands(bands_);
    model.setDehazeLevel(dehaze_);
    state_->table = model.lutCIImage();
    return state_->table;
}

imaging::Image ZOVLightingFilter::outputImage() const {
    const imaging::Image input = imageForKey("inputImage");
    if (!input) return {};
    // Neutral settings return before the maps are looked at, so an untouched filter never starts a
    // run.
    if (isIdentity()) return input;
    imaging::Image toneMaps = lceToneMapsImage();
    if (!toneMaps) {
        // Made in the background; the installed handler has the graph built again.
        startToneMapsFromInputIfRequired();
        return input;
    }
    if (!kernel()) return {};
    const imaging::Image table = lceLUTImage();
    if (!table) return {};
    // The kernel reads the tone values as stored.
    toneMaps = toneMaps.colorMatchedFromWorkingSpace(imaging::ColorSpace::GrayGamma22);
    if (!imageROI_.isEmpty() && originalImageSize_.width > 0 && originalImageSize_.height > 0) {
        const base::Size full = toneMaps.extent().size;
        // The maps cover the whole photo while the input may be just a region of it, so the same
        // fraction is cut from the maps. For a 4000 by 3000 photo with maps of 2000 by 1500, a
        // region of 800 by 400 at (1000, 600) becomes 400 by 200 at (500, 300).
        const base::Rect scaled{imageROI_.origin.x * full.width / originalImageSize_.width,
                                imageROI_.origin.y * full.height / originalImageSize_.height,
                                imageROI_.size.width * full.width / originalImageSize_.width,
                                imageROI_.size.height * full.height / originalImageSize_.height};
        toneMaps = CIImageUtil::imageTransformedToOrigin(toneMaps.cropped(scaled.integral()));
    }
    const base::Rect extent = input.extent();
    const base::Size toneSize = toneMaps.extent().size;
    // Tone-map pixels per input pixel, 0.5 when an 800-wide input has maps 400 wide.
    const imaging::Vector scale{toneSize.width / extent.size.width, toneSize.height / extent.size.height};
    // Maps 0..1 onto the centres of the first and last of 32 entries: 0 gives 0.5 / 32 and 1 gives
    // 31.5 / 32. Without this, values near either end would be sampled at the table's outer edge.
    const imaging::Vector multiplier{1 - 1.0 / 32, 1 - 1.0 / 32};
    const imaging::Vector offset{0.5 / 32, 0.5 / 32};
    const base::Rect tableExtent = table.extent();
    // The sampler numbers follow the argument list of apply below: 0 is the input, 1 the tone
    // maps, 2 the table. Reordering one means reordering the other. At scale 0.5, a request for 64
    // by 64 at (100, 40) needs 34 by 34 tone pixels at (49, 19).
    auto roi = [scale, tableExtent](int sampler, const base::Rect& d) -> base::Rect {
        if (sampler == 1)  // grown by a pixel for the filtering
            return base::Rect{d.origin.x * scale[0], d.origin.y * scale[1], d.size.width * scale[0],
                              d.size.height * scale[1]}
                .insetBy(-1, -1);
        // Any pixel may look up any entry, so the whole table is needed whatever area is drawn.
        if (sampler == 2) return tableExtent;
        return d;
    };
    // The input's channel values are looked up as they come: the filter chain hands this stage its
    // image already matched into the intermediate (display-encoded) space. Encoding them once more
    // here lifted every mid-tone up the table's steep end.
    return kernel()->apply(extent, roi,
                           {input, toneMaps.clampedToExtent(), table, scale, multiplier, offset});
}
