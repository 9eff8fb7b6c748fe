/*
 * Turns an input picture or a RAW filter, plus a document of filter settings, into an output image
 * by running a fixed chain of stages. Geometry, scale and region come first, then the colour and
 * effect stages, then focus, mask, vignette and overlays. Geometry, masking and focus results can
 * be cached between chains, and the setters drop the caches their change makes stale. RAW develops
 * and lighting tone maps can be prepared on workers and handed back, and histograms are made by a
 * second manager on its own queue. The render contexts are shared by the whole process.
 */
#include "editmodel/core/ZOVFilterManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/GeometryHelpers.h"
#include "decorations/core/FrameDrawingMetrics.h"
#include "decorations/core/ZOVFrameConfiguration.h"
#include "editmodel/core/ZOVFilterManagerDetail.h"
#include "editmodel/core/ZOVImageHistogram.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/ZOVBlendFilter.h"
#include "engine/core/ZOVColorCubeFilter.h"
#include "engine/core/ZOVCreativeEffectFilters.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVDetailFilters.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "engine/core/ZOVEmojiFilter.h"
#include "engine/core/ZOVFocusFilter.h"
#include "engine/core/ZOVGradientFilter.h"
#include "engine/core/ZOVLightingFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "engine/core/ZOVWhiteBalanceUtil.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawFilterImage.h"

using imaging::Image;
using namespace filtermanager;

namespace {

// Texture-backed copies are limited to this many pixels per side.
constexpr double kMaximumTextureBackedSide = 4096;
constexpr unsigned kGLRGBA16F = 0x881A;
constexpr unsigned kGLRGBA = 0x1908;

// The process-wide render contexts: a standard and a half-float one per share group (the plain pair
// renders in the group current when it was made, or a private one). Made once, never released.
struct ContextPair {
    std::shared_ptr<imaging::Context> standard, halfFloat;
    std::shared_ptr<gl::ShareGroup> group;  // keeps the key's address from being reused
};
std::mutex gContextsMutex;  // guards gPlainPair and gGroupPairs
ContextPair gPlainPair;
std::map<const gl::ShareGroup*, ContextPair> gGroupPairs;

// The framework's default working format (half float): 8-bit intermediates would posterise the
// shadows once the working space is linear. Reductions are averaged (high-quality downsampling).
imaging::ContextOptions standardOptions() {
    imaging::ContextOptions options;
    options.workingFormat = imaging::PixelFormat::RGBAh;
    options.highQualityDownsampling = true;
    return options;
}

// The plain pair's half-float context sets the working format and nothing else.
imaging::ContextOptions halfFloatOptions(bool highQualityDownsampling = true) {
    imaging::ContextOptions options;
    options.workingFormat = imaging::PixelFormat::RGBAh;
    options.highQualityDownsampling = highQualityDownsampling;
    return options;
}

ContextPair makePair(const std::shared_ptr<gl::Context>& glContext) {
    ContextPair pair;
    pair.standard = imaging::Context::create(standardOptions(), glContext);
    // Only the plain pair, made with no GL context, turns high-quality downsampling off for its
    // half-float context.
    pair.halfFloat = imaging::Context::create(halfFloatOptions(glContext != nullptr), glContext);
    if (pair.standard) pair.group = pair.standard->shareGroup();
    return pair;
}

const ContextPair& plainPair() {
    std::lock_guard lock(gContextsMutex);
    // A pair whose standard context could not be made is tried again on the next call. Once made
    // it is not assigned again, so the returned reference can be read after the lock is released.
    if (!gPlainPair.standard) gPlainPair = makePair(nullptr);
    return gPlainPair;
}

const ContextPair& pairForGLContext(const std::shared_ptr<gl::Context>& context) {
    std::lock_guard lock(gContextsMutex);
    const gl::ShareGroup* key = context->shareGroup().get();
    // The key is the share group, not the context, so all contexts of one group use one pair. An
    // entry whose standard context failed is replaced, and references to other entries stay valid
    // because a map does not move its nodes. The context passed in must not be null.
    auto found = gGroupPairs.find(key);
    if (found == gGroupPairs.end() || !found->second.standard)
        found = gGroupPairs.insert_or_assign(key, makePair(context)).first;
    return found->second;
}

std::mutex gHooksMutex;  // guards the two installed hooks
ZOVFilterManager::FilterSplashRenderer gFilterSplashRenderer;
// The histogram of the rendered output; callers may install another builder.
ZOVFilterManager::HistogramBuilder gHistogramBuilder = &ZOVImageHistogram::imageHistogramFromCIImage;

}  // namespace

void ZOVFilterManager::setFilterSplashRenderer(FilterSplashRenderer renderer) {
    std::lock_guard lock(gHooksMutex);
    gFilterSplashRenderer = std::move(renderer);
}

ZOVFilterManager::FilterSplashRenderer ZOVFilterManager::filterSplashRenderer() {
    // Returns a copy taken under the lock, so the caller can run it while another thread installs
    // a new one.
    std::lock_guard lock(gHooksMutex);
    return gFilterSplashRenderer;
}

void ZOVFilterManager::setHistogramBuilder(HistogramBuilder builder) {
    std::lock_guard lock(gHooksMutex);
    gHistogramBuilder = std::move(builder);
}

// Creation --------------------------------------------------------------------------------------------

ZOVFilterManager::ZOVFilterManager() {
    commonSetUp();
}

ZOVFilterManager::~ZOVFilterManager() {
    // Tone maps may still be computed for this manager's lighting filter: stop them before it goes.
    if (lightingFilter_) lightingFilter_->stopBackgroundPreprocessing();
}

void ZOVFilterManager::commonSetUp() {
    // An empty region means the whole picture, and a scale of 1 means full size.
    renderROI_ = base::Rect();
    renderScale_ = 1.0;
    config_ = std::make_shared<FilterConfigurationSet>();
    histogramQueue_ = std::make_unique<base::Queue>("ZOVFilterManager.Histogram");
    wideColorEnabled_ = false;
    // Makes the shared plain contexts now if no manager has made them yet, so the first render
    // does not have to.
    plainPair();
}

std::shared_ptr<ZOVFilterManager> ZOVFilterManager::create() {
    return std::make_shared<ZOVFilterManager>();
}

std::shared_ptr<ZOVFilterManager> ZOVFilterManager::createWithEaglContext(
    std::shared_ptr<gl::Context> context) {
    auto manager = std::make_shared<ZOVFilterManager>();
    manager->eaglContext_ = std::move(context);
    // The group's pair is made here for the same reason. With a null context the manager simply
    // stays on the plain pair.
    if (manager->eaglContext_) pairForGLContext(manager->eaglContext_);
    return manager;
}

std::shared_ptr<ZOVFilterManager> ZOVFilterManager::createWithMetalDevice(const std::shared_ptr<void>&) {
    // Gives null whatever the device, so a caller has to be ready for no manager.
    return nullptr;
}

// Contexts and colour spaces --------------------------------------------------------------------------

std::shared_ptr<imaging::Context> ZOVFilterManager::ciContext() const {
    // The pair and the member of it are chosen anew on each call, because the input, RAW mode or
    // wide colour may have changed. The result is null when the context could not be made.
    const ContextPair& pair = eaglContext_ ? pairForGLContext(eaglContext_) : plainPair();
    return needHalfFloatFormat() ? pair.halfFloat : pair.standard;
}

imaging::ContextOptions ZOVFilterManager::contextOptions() const {
    return needHalfFloatFormat() ? halfFloatOptions() : standardOptions();
}

imaging::ContextOptions ZOVFilterManager::standardContextOptions() {
    return standardOptions();
}

bool ZOVFilterManager::needHalfFloatFormat() const {
    if (isRawMode() || wideColorEnabled_) return true;
    // Only an image that gives access to its bitmap can report a float format here; for others,
    // RAW mode and the wide-colour flag decide alone.
    const imaging::Bitmap* bitmap = inputImage_ ? inputImage_.bitmap() : nullptr;
    return bitmap &&
           (bitmap->format == imaging::PixelFormat::RGBAh || bitmap->format == imaging::PixelFormat::RGBAf);
}

imaging::ColorSpace ZOVFilterManager::intermediateColorSpace() const {
    // Colour matching into and out of the intermediate space must both use this one answer within
    // a chain, so the mode must not change while a chain is being assembled.
    return isRawMode() || wideColorEnabled_ ? imaging::ColorSpace::DisplayP3 : imaging::ColorSpace::SRGB;
}

imaging::ColorSpace ZOVFilterManager::intermediateColorSpaceForDevice() {
    // Desktop screens are taken as sRGB.
    return imaging::ColorSpace::SRGB;
}

// Document and input ----------------------------------------------------------------------------------

void ZOVFilterManager::setConfig(std::shared_ptr<FilterConfigurationSet> config) {
    // A null document becomes a fresh one, so config_ can be dereferenced without a check
    // throughout the chain.
    config_ = config ? std::move(config) : std::make_shared<FilterConfigurationSet>();
}

void ZOVFilterManager::setInputImage(const Image& image) {
    // The same image again changes nothing and keeps the caches. The test is identity, not a
    // comparison of pixels.
    if (image.isSameImage(inputImage_)) return;
    Image stored = image;
    // The overlay belongs to a picture of one size, so a picture of another size drops it, while
    // one of equal size keeps it.
    if (stored && inputImage_ && !(stored.extent().size == inputImage_.extent().size)) overlayImage_ = {};
    // Moves the picture so that its lower corner is at the origin: an extent of (10, 20, 100, 50)
    // becomes (0, 0, 100, 50). The crops and sizes later in the chain count from zero. Infinite
    // and empty extents have no corner to move and are stored as they are.
    if (stored && !stored.extent().isInfinite() && !stored.extent().isEmpty() &&
        (stored.extent().minX() != 0 || stored.extent().minY() != 0))
        stored = stored.transformed(
            base::AffineTransform::translation(-stored.extent().minX(), -stored.extent().minY()));
    inputImage_ = stored;
    clearGeometryCache();
    if (histogramManager_) {
        std::weak_ptr<ZOVFilterManager> weak = histogramManager_;
        // The histogram manager does its work on this queue, so its input is changed there and not
        // under a running histogram. The weak pointer keeps queued work from prolonging that
        // manager's life.
        histogramQueue_->async([weak, stored] {
            if (auto histogram = weak.lock()) histogram->setInputImage(stored);
        });
    }
}

void ZOVFilterManager::setInputImage(const Image& image, bool clearCaches) {
    if (image.isSameImage(inputImage_)) return;
    // Unlike the other overload, this one stores the image where it lies and keeps the overlay, so
    // the caller has to pass a picture that already starts at the origin.
    inputImage_ = image;
    // Without clearCaches the old geometry, focus, masking and tone-map results stay in use, and
    // the histogram manager is not told either. That suits only an image those results still fit.
    if (!clearCaches) return;
    clearGeometryCache();
    clearFocusCache();
    clearMaskingCache();
    clearLightingPreprocessingCaches();
    if (histogramManager_) {
        std::weak_ptr<ZOVFilterManager> weak = histogramManager_;
        histogramQueue_->async([weak, image] {
            if (auto histogram = weak.lock()) histogram->setInputImage(image, true);
        });
    }
}

void ZOVFilterManager::setInputRawFilter(std::shared_ptr<imageio::RawFilter> filter) {
    if (filter == inputRawFilter_) return;
    // Taking the parked develop out here means it outlives just one change. Going from filter A to
    // none parks A's develop; going back to A restores it, while going to B drops it.
    std::optional<ParkedDevelop> parked = std::exchange(parkedDevelop_, std::nullopt);
    if (!filter && inputRawFilter_ && rawDevelop_)
        parkedDevelop_ = ParkedDevelop{inputRawFilter_, *rawDevelop_, rawDevelopImage_};
    inputRawFilter_ = std::move(filter);
    rawDevelop_.reset();
    rawDevelopImage_ = {};
    // The parked record holds its filter weakly, so it does not keep a closed photo's filter
    // alive. If that filter is gone, lock gives null and nothing is restored.
    if (parked && inputRawFilter_ && parked->filter.lock() == inputRawFilter_) {
        rawDevelop_ = parked->develop;
        rawDevelopImage_ = std::move(parked->image);
    }
    // The flag is only switched on here. When the RAW filter is taken away, wide colour stays on,
    // and with it Display P3 and the half-float context.
    if (inputRawFilter_) wideColorEnabled_ = true;
}

// RAW parameters ---------------------------------------------------------------------------------------

// Records the RAW parameters the chain sees: a change drops the geometry cache, which holds a develop.
void ZOVFilterManager::setRawFilterParametersWithConfig(const FilterConfigurationSet& config) {
    if (!inputRawFilter_) return;
    // These four are what rawDevelopOf reads from the document. They lie outside the geometry
    // settings, so the chain's own settings comparison would not notice a change in them.
    const std::pair<const char*, const char*> parameters[] = {
        {"Highlights", "Tune.Lighting.Highlights"},
        {"AbsoluteTemperature", "Tune.WhiteBalance.AbsoluteTemperature"},
        {"AbsoluteTint", "Tune.WhiteBalance.AbsoluteTint"},
        {"Exposure", "Tune.Exposure"}};
    for (const auto& [name, path] : parameters) {
        const ParameterValue value = valueAt(config, path);
        const base::Value plain = value.plain() ? *value.plain() : base::Value();
        auto recorded = rawParameterRecord_.find(name);
        // A parameter seen for the first time counts as changed. A value that is not a plain one
        // is recorded as the null value, so the record always has something to compare with.
        if (recorded == rawParameterRecord_.end() || !(recorded->second == plain)) {
            rawParameterRecord_[name] = plain;
            clearGeometryCache();
        }
    }
}

namespace {

ZOVFilterManager::RawDevelop rawDevelopOf(const imageio::RawFilter* filter, const FilterConfigurationSet& config,
                                          double scale) {
    // The result also serves as a key: a finished develop is reused only if it equals what the
    // chain asks for. Anything that alters the developed picture therefore has to be a field here.
    ZOVFilterManager::RawDevelop develop;
    develop.filter = filter;
    develop.highlights = doubleAt(config, "Tune.Lighting.Highlights", 1);
    develop.temperature = doubleAt(config, "Tune.WhiteBalance.AbsoluteTemperature", 6500);
    develop.tint = doubleAt(config, "Tune.WhiteBalance.AbsoluteTint", 0);
    develop.exposure = doubleAt(config, "Tune.Exposure", 0);
    // A develop is never enlarged: 0.25 stays 0.25, and 2 becomes 1.
    develop.scale = scale <= 1 ? scale : 1;
    return develop;
}

// Develops under the RAW filter's lock, on the calling thread.
Image developRaw(imageio::RawFilter& raw, const ZOVFilterManager::RawDevelop& develop,
                 const std::shared_ptr<imaging::Context>& context) {
    // The filter is one object whose settings change in place. One lock covers setting it up and
    // taking its output, so two develops cannot mix their settings.
    std::lock_guard rawLock(raw.lock());
    if (develop.defaults) {
        raw.setDefaults();
    } else {
        // The amount runs from 0.2 at highlights 0, through 0.6 at 0.5, towards 1 at highlights 1,
        // where the filter is left out altogether.
        if (develop.highlights < 1) {
            // The highlight-shadow filter as the decoder's linear-space filter: bright tones pulled down
            // by the amount, every channel of a pixel by the same ratio (the hue stays).
            raw.setLinearSpaceFilter(imageio::linearSpaceFilterFromImagingFilter(
                "CIHighlightShadowAdjust", {{"inputHighlightAmount", develop.highlights * 0.8 + 0.2}}, context));
        } else {
            // The RAW filter keeps what it was last given, so an earlier develop's highlight
            // filter has to be taken off explicitly.
            raw.setLinearSpaceFilter(nullptr);
        }
        raw.setValue(imageio::RawFilter::kInputBoostKey, base::Value(develop.highlights));
        raw.setValue(imageio::RawFilter::kInputNeutralTemperatureKey, base::Value(develop.temperature));
        raw.setValue(imageio::RawFilter::kInputNeutralTintKey, base::Value(develop.tint));
        raw.setValue(imageio::RawFilter::kInputEVKey, base::Value(develop.exposure));
    }
    // Set after both branches, so that a develop with the decoder's defaults is still made at the
    // size asked for.
    raw.setValue(imageio::RawFilter::kInputScaleFactorKey, base::Value(develop.scale));
    return imageio::rawFilterOutputImage(raw);
}

}  // namespace

std::shared_ptr<FilterConfigurationSet> ZOVFilterManager::rawDevelopDocumentOf(const FilterConfigurationSet& config) {
    // The Tune parameters rawDevelopOf reads.
    auto document = std::make_shared<FilterConfigurationSet>();
    // If rawDevelopOf comes to read another parameter, its group has to be added to this list.
    // Geometry and frame settings, which the chain also uses to work out the develop's scale, are
    // not carried over.
    document->copyFilterParameterValuesForFilterNamed("Tune", {"Lighting", "WhiteBalance", "Exposure"}, config);
    return document;
}

ZOVFilterManager::RawDevelop ZOVFilterManager::rawDevelopForChain() const {
    // This must work out the same key as the geometry step of the chain, or a develop made ahead
    // on a worker would not be recognised and the chain would make it again.
    return rawDevelopOf(inputRawFilter_.get(), *config_, unframedRenderScale());
}

ZOVFilterManager::RawDevelop ZOVFilterManager::rawDevelopForChainAtScale(double scale) const {
    // Develops are matched by exact equality, so the rounding through float matters: 0.1 becomes
    // about 0.1000000015, which differs from the double 0.1.
    const double stored = double(std::min(float(scale), 1.0f));  // as `setRenderScale` stores it
    return rawDevelopOf(inputRawFilter_.get(), *config_, unframedScaleOf(stored));
}

std::function<Image()> ZOVFilterManager::developJob(std::shared_ptr<imageio::RawFilter> raw, const RawDevelop& develop,
                                                  std::shared_ptr<imaging::Context> context,
                                                  std::shared_ptr<RawDevelopLog> log) {
    // The job owns everything it needs and does not touch the manager, so it can run on a worker
    // and outlast the manager.
    return [raw = std::move(raw), develop, context = std::move(context), log = std::move(log)]() -> Image {
        if (!raw) return {};
        {
            // Counted per thread under the log's own lock, because jobs for one manager may run on
            // several threads.
            std::lock_guard lock(log->mutex);
            ++log->develops[std::this_thread::get_id()];
        }
        return developRaw(*raw, develop, context);
    };
}

std::function<Image()> ZOVFilterManager::rawDevelopJob(const RawDevelop& develop) const {
    // The filter and the context are read now, on the calling thread, not when the job runs.
    return developJob(inputRawFilter_, develop, ciContext(), rawDevelopLog_);
}

void ZOVFilterManager::setRawDevelop(const RawDevelop& develop, const Image& image) {
    // A develop that arrives after the photo was changed belongs to another filter and is dropped.
    if (develop.filter != inputRawFilter_.get()) return;
    rawDevelop_ = develop;
    rawDevelopImage_ = image;
}

const Image* ZOVFilterManager::rawDevelopInHand(const RawDevelop& develop) const {
    // The manager's own develop is looked at first, then those held for a plan in progress. The
    // pointer leads into the manager's storage, so copy the image before anything changes the
    // develops.
    if (rawDevelop_ && *rawDevelop_ == develop) return &rawDevelopImage_;
    for (const HeldDevelop& held : heldDevelops_)
        if (held.develop == develop) return &held.image;
    return nullptr;
}

bool ZOVFilterManager::hasRawDevelop(const RawDevelop& develop) const {
    return rawDevelopInHand(develop) != nullptr;
}

void ZOVFilterManager::afterRawDevelopsOf(const std::function<void()>& build, std::function<void()> then) {
    std::vector<HeldDevelop> lacked;
    if (build) {
        // While this list exists, a chain that lacks a develop notes it here and comes out empty
        // instead of developing on the calling thread. `build` is run once just to find out what
        // is missing, so its images are not to be used, and it must not call this method itself.
        lackedDevelops_.emplace();
        build();
        lacked = std::move(*lackedDevelops_);
        lackedDevelops_.reset();
    }
    // If the manager is gone when the develops are ready, `then` still runs, just without any
    // develops being held for it.
    std::weak_ptr<ZOVFilterManager> weak = weak_from_this();
    auto deliver = [weak, then = std::move(then)](std::vector<HeldDevelop> developed) {
        auto self = weak.lock();
        if (!self) {
            if (then) then();
            return;
        }
        // Positions are kept rather than iterators, since `then` may make the vector grow. With 2
        // develops already held and 3 delivered, first is 2 and count is 3, and the entries from 2
        // up to 5 are erased afterwards.
        const std::size_t first = self->heldDevelops_.size();
        for (auto& held : developed) self->heldDevelops_.push_back(std::move(held));
        const std::size_t count = self->heldDevelops_.size() - first;
        if (then) then();
        // Only these develops go: `then` may have started other plans, whose develops come later.
        auto& held = self->heldDevelops_;
        held.erase(held.begin() + std::ptrdiff_t(first), held.begin() + std::ptrdiff_t(first + count));
    };
    // With nothing to develop, `then` is still posted to the main queue, so callers see the same
    // order of events in both cases.
    if (lacked.empty()) {
        base::Queue::main().async([deliver] { deliver({}); });
        return;
    }
    std::vector<std::function<Image()>> jobs;
    // The jobs are built here because ciContext reads the manager's state, which the worker must
    // not do.
    for (const HeldDevelop& held : lacked) jobs.push_back(developJob(held.filter, held.develop, ciContext(), rawDevelopLog_));
    gl::renderWork().async(base::Queue::global(), [lacked = std::move(lacked), jobs = std::move(jobs), deliver]() mutable {
        // Each image goes back into the entry with the same index, so develop and image stay
        // paired when they are delivered.
        for (std::size_t index = 0; index < lacked.size(); ++index) lacked[index].image = jobs[index]();
        base::Queue::main().async([lacked = std::move(lacked), deliver]() mutable { deliver(std::move(lacked)); });
    });
}

std::size_t ZOVFilterManager::rawDevelopsOn(std::thread::id thread) const {
    std::lock_guard lock(rawDevelopLog_->mutex);
    auto found = rawDevelopLog_->develops.find(thread);
    return found == rawDevelopLog_->develops.end() ? 0 : found->second;
}

namespace {
std::mutex gAssembliesMutex;
std::map<std::thread::id, std::size_t> gAssemblies;
}  // namespace

std::size_t ZOVFilterManager::chainsAssembledOn(std::thread::id thread) {
    // The count covers chains of all managers. It goes up once for each outputImageUsingCIContext
    // call that has an input, even if the chain then comes out empty.
    std::lock_guard lock(gAssembliesMutex);
    auto found = gAssemblies.find(thread);
    return found == gAssemblies.end() ? 0 : found->second;
}

// The chain --------------------------------------------------------------------------------------------

Image ZOVFilterManager::outputImage() {
    return outputImageUsingCIContext(ciContext());
}

Image ZOVFilterManager::runStage(const char* name, const Image& image,
                                 const std::function<Image(const Image&)>& stage) {
    Image result = stage(image);
    // A failed stage is passed over, so one filter that gives nothing does not cost the whole
    // picture.
    if (!result) {
        base::logf("ZOVFilterManager: the %s stage gave no image; its input goes on", name);
        return image;
    }
    // A stage counts as applied only if it returned a different image object. A stage with nothing
    // to do should therefore return its very input, which also lets the chain skip its colour
    // matching.
    if (!result.isSameImage(image)) lastAppliedStages_.push_back(name);
    return result;
}

Image ZOVFilterManager::outputImageUsingCIContext(const std::shared_ptr<imaging::Context>& context) {
    if (!inputImage_ && !inputRawFilter_) return {};
    {
        std::lock_guard counted(gAssembliesMutex);
        ++gAssemblies[std::this_thread::get_id()];
    }
    // Held until the whole chain is assembled. The stages and helpers called below must not take
    // this lock again.
    std::lock_guard lock(mutex_);
    lastAppliedStages_.clear();
    const FilterConfigurationSet& config = *config_;
    // Has to come before the geometry step, which would otherwise return a cached picture made
    // from the old RAW parameters.
    if (isRawMode()) setRawFilterParametersWithConfig(config);

    // Needed even when the masking cache is filled, because the mask stage below takes it as its
    // base picture.
    const Image geometry = outputImageWithGeometryAppliedUsingCIContext(context, config);
    if (!geometry) return {};
    const bool matchColors = context && context->workingColorSpace() != imaging::ColorSpace::None;
    const imaging::ColorSpace intermediate = intermediateColorSpace();
    Image image;
    // The cache stands for all stages from lighting to sharpness. It is not compared with the
    // document here, so whoever changes one of those stages' settings has to clear it.
    if (maskingCache_) {
        image = maskingCache_;
    } else {
        image = geometry;
        if (matchColors) image = image.colorMatchedFromWorkingSpace(intermediate);
        // Kept so that the test after filterSplash can tell whether any stage changed the picture
        // at all.
        const Image matched = image;
        image = stagesBeforeEffect(image, config, context);
        // This picture is valid for one chain only. It is emptied before the effect stage, which
        // may ask for it, and again afterwards, so a later chain with other settings cannot pick
        // it up.
        wholePictureBeforeEffect_ = {};
        image = runStage("effect", image,
                         [&](const Image& i) { return effectFilteredImage(i, config, context); });
        wholePictureBeforeEffect_ = {};
        image =
            runStage("texturize", image, [&](const Image& i) { return texturizeFilteredImage(i, config); });
        image = runStage("filterSplash", image,
                         [&](const Image& i) { return filterSplashEffectFilteredImage(i, config, context); });
        // Nothing changed in the intermediate space: skip the round trip of colour matching.
        if (matchColors)
            image = image.isSameImage(matched) ? geometry : image.colorMatchedToWorkingSpace(intermediate);
        image =
            runStage("sepiaTone", image, [&](const Image& i) { return sepiaToneFilteredImage(i, config); });
        image = runStage("blur", image, [&](const Image& i) { return blurFilteredImage(i, config); });
        image = runStage("sharpness", image,
                         [&](const Image& i) { return sharpnessFilteredImage(i, config, context); });
        // Stored after the return to the working space, so a later chain can go straight from the
        // cache to the focus stage.
        if (maskingCachingEnabled_) maskingCache_ = intermediateTextureBackedImageFromImage(image);
    }

    // For an ordinary photo the geometry image has no edits to its tones yet. In RAW mode it
    // already contains the edited temperature, tint, highlights and exposure, so an active mask
    // gets a second develop made with the decoder's defaults.
    Image base = geometry;
    if (isRawMode() && !config.maskFilterConfiguration()->isDefault())
        base = outputImageWithOnlyGeometryApplied();
    image = runStage("focus", image, [&](const Image& i) { return focusFilteredImage(i, config, context); });
    image = runStage("mask", image, [&](const Image& i) { return maskFilteredImage(i, config, base); });
    image = runStage("vignette", image,
                     [&](const Image& i) { return vignetteFilteredImage(i, config, context); });
    // With overlays disabled, sizes and scales also ignore the frame, so the stage and the
    // measurements have to be switched by the same flag.
    if (!overlaysDisabled_) {
        image = runStage("stickersAndFrame", image,
                         [&](const Image& i) { return imageWithStickersAndFrameApplied(i, config); });
        image = runStage("text", image, [&](const Image& i) { return textFilteredImage(i, config); });
    }
    return image;
}

Image ZOVFilterManager::stagesBeforeEffect(const Image& input, const FilterConfigurationSet& config,
                                          const std::shared_ptr<imaging::Context>& context) {
    // Both the normal chain and wholePictureBeforeEffect run these stages. Keeping them in one
    // place makes the whole picture match the region render up to the effect.
    Image image = input;
    image = runStage("lighting", image,
                     [&](const Image& i) { return lightingFilteredImage(i, config, context); });
    image = runStage("denoise", image,
                     [&](const Image& i) { return denoiseFilteredImage(i, config, context); });
    image = runStage("tune", image, [&](const Image& i) { return tuneFilteredImage(i, config, context); });
    image = runStage("presence", image,
                     [&](const Image& i) { return presenceFilteredImage(i, config, context); });
    image = runStage("colorCube", image, [&](const Image& i) { return colorCubeFilteredImage(i, config); });
    return image;
}

Image ZOVFilterManager::wholePictureBeforeEffect(const Image& region, const FilterConfigurationSet& config,
                                                const std::shared_ptr<imaging::Context>& context) {
    // Without a region the picture passed in is already the whole one.
    if (renderROI_.isEmpty() || !region) return region;
    // Several requests within one chain share the first result.
    if (wholePictureBeforeEffect_) return wholePictureBeforeEffect_;
    // The chain up to the effect once more, on the whole picture: the region is set aside for it (the
    // caches hold region renders, so they are not used), and the stages it runs are not counted again.
    const base::Rect roi = renderROI_;
    const bool caching = geometryCachingEnabled_;
    const std::size_t counted = lastAppliedStages_.size();
    // The field is set directly because setRenderROI would clear the geometry and focus caches,
    // which the running chain still needs. With caching off, the whole picture can neither be
    // replaced by the cached region nor be stored in its place.
    renderROI_ = {};
    geometryCachingEnabled_ = false;
    Image whole = outputImageWithGeometryAppliedUsingCIContext(context, config);
    if (whole) {
        if (context && context->workingColorSpace() != imaging::ColorSpace::None)
            whole = whole.colorMatchedFromWorkingSpace(intermediateColorSpace());
        whole = stagesBeforeEffect(whole, config, context);
    }
    renderROI_ = roi;
    geometryCachingEnabled_ = caching;
    // Cuts off the names that the second run added: with 0 names counted before and 3 added, the
    // list goes back to 0.
    lastAppliedStages_.resize(counted);
    // If the second run gives nothing, the region extended to the whole picture stands in for it.
    wholePictureBeforeEffect_ = whole ? whole : extendedToWholePicture(region);
    return wholePictureBeforeEffect_;
}

Image ZOVFilterManager::outputImageWithGeometryAppliedUsingCIContext(
    const std::shared_ptr<imaging::Context>& context, const FilterConfigurationSet& config) {
    if (!inputImage_ && !inputRawFilter_) return {};
    const base::Dictionary settings = config.geometryFilterConfiguration()->settings();
    // Settings are compared by value, so editing the document in place is noticed without a
    // notification.
    const bool sameSettings = previousGeometrySettings_ && *previousGeometrySettings_ == settings;
    if (!sameSettings) clearGeometryCache();
    // The cache is not checked for scale, region or input: the setters of those clear it when they
    // change.
    if (geometryCachingEnabled_ && geometryCache_) return geometryCache_;

    const double u = unframedRenderScale();
    Image input = inputImage_;
    if (isRawMode()) {
        // The develop in hand when it is this chain's (a view made it on a worker), else one made here.
        RawDevelop develop = rawDevelopOf(inputRawFilter_.get(), config, u);
        // The flag is part of the key, so a develop with the decoder's defaults is not mistaken
        // for the edited one.
        develop.defaults = rawDefaultsForChain_;
        // Order matters: a finished develop is used even while planning, and only a missing one is
        // noted or made.
        if (const Image* held = rawDevelopInHand(develop)) {
            input = *held;
        } else if (lackedDevelops_) {
            // Planned only: the develop is noted for a worker, and the chain comes out empty.
            const bool noted = std::any_of(lackedDevelops_->begin(), lackedDevelops_->end(),
                                           [&](const HeldDevelop& held) { return held.develop == develop; });
            if (!noted) lackedDevelops_->push_back({develop, inputRawFilter_, {}});
            // Leaves before previousGeometrySettings_ is updated, so a planning run that lacks a
            // develop does not count as a first chain with these settings.
            return {};
        } else {
            input = rawDevelopJob(develop)();
        }
    }
    if (!input) return {};
    Image image = geometryFilteredImage(input, config);

    const bool matchColors = context && context->workingColorSpace() != imaging::ColorSpace::None;
    const imaging::ColorSpace intermediate = intermediateColorSpace();
    // The region is in full-size coordinates of the unframed picture, so it is scaled by u before
    // it is applied to a reduced picture.
    const base::Rect roi = unframedRenderROI();
    const bool cropToRegion = !roi.isEmpty() && !(roi.integral() == inputImage_.extent().integral());
    // A RAW develop was already reduced by the decoder, so only other pictures are scaled here.
    if (!isRawMode() && u < 1) {
        // Scale the whole picture, then take the region: a region render is then exactly the crop of
        // the whole render (neighbours outside the region are sampled, not the region's clamped edge).
        const base::Size size = image.extent().size;
        // Extends the edge pixels outwards, so that scaling blends the border with picture colours
        // and not with transparency. The picture is endless after this and has to be cropped
        // again: 4000 x 3000 at 0.25 is cut to 1000 x 750.
        Image scaled =
            image.applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}});
        if (matchColors) scaled = scaled.colorMatchedFromWorkingSpace(intermediate);
        scaled = scaled.transformed(base::AffineTransform::scale(u, u));
        if (matchColors) scaled = scaled.colorMatchedToWorkingSpace(intermediate);
        image = scaled.cropped({0, 0, roundHalfAway(u * size.width), roundHalfAway(u * size.height)});
        if (cropToRegion) {
            // At u = 0.5 a region of (100, 40, 200, 80) becomes (50, 20, 100, 40). It is widened
            // to whole pixels, kept inside the picture, and the result is moved to the origin.
            const base::Rect region = scaleRect(roi, u).integral().intersection(image.extent());
            image = image.cropped(region).transformed(
                base::AffineTransform::translation(-region.minX(), -region.minY()));
        }
    } else if (cropToRegion) {
        base::Rect region = roi;
        if (isRawMode() && u != 1) region = scaleRect(roi, u).integral();
        image = image.cropped(region).transformed(
            base::AffineTransform::translation(-region.minX(), -region.minY()));
    }

    // Caching starts with the second chain of the same geometry. While a setting changes on every
    // chain, as in a drag, no texture is rendered just to be thrown away. A planning run gets the
    // image in its own variable and leaves the cache empty.
    if (geometryCachingEnabled_ && sameSettings && plannedGeometryCache_) {
        *plannedGeometryCache_ = image;
    } else if (geometryCachingEnabled_ && sameSettings) {
        Image copy = intermediateTextureBackedImageFromImage(image);
        // If no copy could be made, the unrendered image is cached instead, which gives the same
        // picture but saves less work.
        image = copy ? copy : image;
        geometryCache_ = image;
    }
    previousGeometrySettings_ = settings;
    return image;
}

Image ZOVFilterManager::outputImageWithOnlyGeometryApplied() {
    // In RAW mode caching goes off so that the edited picture is not returned from the cache and
    // the default develop is not stored there. Region and scale still apply, so the result lines
    // up with the chain's picture. The chain calls this while holding its lock, so no lock is
    // taken here.
    const bool caching = geometryCachingEnabled_;
    if (isRawMode()) {
        geometryCachingEnabled_ = false;
        rawDefaultsForChain_ = true;
    }
    Image image = outputImageWithGeometryAppliedUsingCIContext(ciContext(), *config_);
    geometryCachingEnabled_ = caching;
    rawDefaultsForChain_ = false;
    return image;
}

namespace {
bool fitsATexture(const Image& image) {
    const base::Rect extent = image.extent();
    // A side of exactly 4096 still fits and 4097 does not. Infinite extents fail as well.
    return extent.width() <= kMaximumTextureBackedSide && extent.height() <= kMaximumTextureBackedSide;
}
unsigned intermediateFormatOf(const imaging::Context& context) {
    return context.workingFormat() == imaging::PixelFormat::RGBAh ? kGLRGBA16F : kGLRGBA;
}
}  // namespace

Image ZOVFilterManager::intermediateTextureBackedImageFromImage(const Image& image) {
    // An image that cannot be copied comes back unchanged, so callers can use the result either
    // way.
    if (!image || !fitsATexture(image) || !eaglContext_) return image;
    auto context = ciContext();
    return CIImageFromGLTexture::textureBackedImageFromImage(image, *context, intermediateColorSpace(),
                                                             intermediateFormatOf(*context));
}

std::optional<ZOVFilterManager::IntermediateStorage> ZOVFilterManager::intermediateStorageFor(
    const Image& image) {
    // These conditions have to agree with those of intermediateTextureBackedImageFromImage, or a
    // caller would plan a texture where the chain would make none.
    if (!image || !fitsATexture(image) || !eaglContext_ || !ciContext()) return std::nullopt;
    return IntermediateStorage{intermediateFormatOf(*ciContext()), intermediateColorSpace()};
}

std::optional<ZOVFilterManager::PlannedGeometryCache> ZOVFilterManager::plannedGeometryCache() {
    if (geometryCache_ || !eaglContext_ || (!inputImage_ && !inputRawFilter_)) return std::nullopt;
    // A chain caches only with the geometry it had before: the first chain of new settings notes them.
    const base::Dictionary settings = config_->geometryFilterConfiguration()->settings();
    if (!previousGeometrySettings_ || !(*previousGeometrySettings_ == settings)) return std::nullopt;
    std::optional<Image> planned;
    const bool caching = geometryCachingEnabled_;
    geometryCachingEnabled_ = true;
    // The chain writes its geometry image to this local variable instead of rendering it. The
    // pointer has to be reset before returning, because it would otherwise outlive the variable.
    plannedGeometryCache_ = &planned;
    outputImageWithGeometryAppliedUsingCIContext(ciContext(), *config_);
    plannedGeometryCache_ = nullptr;
    geometryCachingEnabled_ = caching;
    // The outer test means the chain did not reach the caching step; the inner one means it gave
    // an empty image.
    if (!planned || !*planned || !fitsATexture(*planned)) return std::nullopt;
    // The generation lets adoptGeometryCache tell whether the render, made later, still belongs to
    // the current state.
    return PlannedGeometryCache{*planned, intermediateFormatOf(*ciContext()), intermediateColorSpace(),
                                geometryCacheGeneration_};
}

bool ZOVFilterManager::adoptGeometryCache(const PlannedGeometryCache& plan, const Image& rendered) {
    // Each clearing of the cache raises the generation, so a render planned at 7 is refused once
    // the count is 8. A cache filled in the meantime also wins over the late render.
    if (!rendered || plan.generation != geometryCacheGeneration_ || geometryCache_) return false;
    geometryCache_ = rendered;
    return true;
}

// Region, scale and sizes ------------------------------------------------------------------------------

void ZOVFilterManager::setRenderScale(double scale) {
    // Scales above 1 are stored as 1. The rounding through float has to match
    // rawDevelopForChainAtScale, whose develops would not be recognised otherwise.
    const double stored = double(std::min(float(scale), 1.0f));
    if (stored == renderScale_) return;
    renderScale_ = stored;
    // Focus and geometry results are tied to the scale. The masking cache is left alone, so a
    // caller that uses it has to clear it.
    clearFocusCache();
    clearGeometryCache();
}

void ZOVFilterManager::setRenderROI(const base::Rect& rect) {
    if (rect == renderROI_) return;
    renderROI_ = rect;
    clearFocusCache();
    clearGeometryCache();
}

std::optional<FrameDrawingMetrics> ZOVFilterManager::frameMetricsForSize(base::Size size,
                                                                         bool requireNonDefault) const {
    auto frame = config_->frameFilterConfiguration();
    // requireNonDefault makes a default frame count as none. The render scale and region ask for
    // that, while sizes and point conversion accept a default frame as long as it draws something.
    if (!frame || (requireNonDefault && frame->isDefault())) return std::nullopt;
    const ParameterValue definition = valueAt(*config_, "Frame.FrameDefinition");
    if (!definition.plain() || !definition.plain()->dictionaryValue() ||
        definition.plain()->dictionaryValue()->empty())
        return std::nullopt;
    const ZOVFrameConfiguration configuration =
        ZOVFrameConfiguration::configurationWithPropertyList(*definition.plain());
    if (!configuration.drawsFrame()) return std::nullopt;
    FrameDrawingMetrics metrics;
    configuration.calculateFrameDrawingMetrics(metrics, size, size);
    // Callers divide by this scale, so zero, negative and infinite values mean no frame. Written
    // as a negated comparison, the test also catches NaN.
    if (!(metrics.scale > 0) || !std::isfinite(metrics.scale)) return std::nullopt;
    return metrics;
}

base::Size ZOVFilterManager::unframedOutputImageSize() const {
    base::Size input = inputImage_ ? inputImage_.extent().size : base::Size{};
    // A RAW photo without a preview image is measured by the decoder's native size.
    if (isRawMode() && !inputImage_)
        input = {double(inputRawFilter_->nativeWidth()), double(inputRawFilter_->nativeHeight())};
    return geometryPlan(*config_, input).outputSize;
}

base::Size ZOVFilterManager::outputImageSize() const {
    const base::Size unframed = unframedOutputImageSize();
    if (overlaysDisabled_) return unframed;
    auto metrics = frameMetricsForSize(unframed, false);
    // With a frame, the size is that of the framed picture; the photo inside it is smaller or
    // larger by the metrics' scale.
    return metrics ? metrics->size : unframed;
}

double ZOVFilterManager::unframedRenderScale() const {
    return unframedScaleOf(renderScale_);
}

double ZOVFilterManager::unframedScaleOf(double renderScale) const {
    if (overlaysDisabled_) return renderScale;
    auto metrics = frameMetricsForSize(unframedOutputImageSize(), true);
    // The photo is drawn at its own scale inside the frame, so the two multiply: a render scale of
    // 0.5 with a frame scale of 0.8 renders the photo at 0.4.
    return metrics ? renderScale * metrics->scale : renderScale;
}

base::Rect ZOVFilterManager::unframedRenderROI() const {
    if (overlaysDisabled_ || renderROI_.isEmpty()) return renderROI_;
    const base::Size unframed = unframedOutputImageSize();
    auto metrics = frameMetricsForSize(unframed, true);
    if (!metrics) return renderROI_;
    // Goes from the framed output back to the photo by taking off the border and then undoing the
    // scale. With a border of 50 and a scale of 0.8, (450, 250, 400, 400) moves to (400, 200, 400,
    // 400) and becomes (500, 250, 500, 500). The result is then cut to the photo and widened to
    // whole pixels.
    const base::Rect moved = renderROI_.offsetBy(-metrics->borderWidth, -metrics->borderWidth);
    return scaleRect(moved, 1 / metrics->scale)
        .intersection(base::Rect(0, 0, unframed.width, unframed.height))
        .integral();
}

base::Rect ZOVFilterManager::imageRectInsetByFrameAtRenderScale(double scale) const {
    const base::Size size = scaleSize(outputImageSize(), scale);
    auto metrics = frameMetricsForSize(size, false);
    // Without a frame the photo fills the scaled output, so 4000 x 3000 at 0.25 gives (0, 0, 1000,
    // 750).
    if (!metrics) return {0, 0, size.width, size.height};
    return {metrics->photoOrigin, metrics->photoSize};
}

base::Point ZOVFilterManager::convertPointFromFilteredImageToUnfilteredImage(base::Point point) const {
    const base::Size input = inputImage_ ? inputImage_.extent().size : base::Size{};
    const GeometryPlan plan = geometryPlan(*config_, input);
    // Undoes the steps of the output in reverse order: frame first, then geometry. With a border
    // of 50 and a scale of 0.8, x = 450 on the output is x = 500 on the unframed picture.
    if (auto metrics = frameMetricsForSize(plan.outputSize, false))
        point =
            scalePoint({point.x - metrics->borderWidth, point.y - metrics->borderWidth}, 1 / metrics->scale);
    // A point on the frame is moved to the nearest edge of the photo before the geometry is
    // undone.
    point.x = std::clamp(point.x, 0.0, std::max(plan.outputSize.width, 0.0));
    point.y = std::clamp(point.y, 0.0, std::max(plan.outputSize.height, 0.0));
    // A transform that squeezes the picture flat has no inverse, so the point stays in output
    // coordinates.
    if (!plan.transform.isInvertible()) return point;
    return plan.transform.inverted().apply(point);
}

base::Point ZOVFilterManager::convertPointFromUnfilteredImageToFilteredImage(base::Point point) const {
    const base::Size input = inputImage_ ? inputImage_.extent().size : base::Size{};
    const GeometryPlan plan = geometryPlan(*config_, input);
    // The reverse path, geometry first and frame last: x = 500 goes back to 500 * 0.8 + 50 = 450.
    // Points are not clamped here, so one that was cropped away lands outside the picture.
    point = plan.transform.apply(point);
    if (auto metrics = frameMetricsForSize(plan.outputSize, false))
        point = {point.x * metrics->scale + metrics->borderWidth,
                 point.y * metrics->scale + metrics->borderWidth};
    return point;
}

base::Size ZOVFilterManager::uncroppedSize() const {
    // Ignores the render region, so this stays the size of the whole photo as rendered, without
    // the frame.
    return scaleSize(unframedOutputImageSize(), unframedRenderScale());
}

// Caches -----------------------------------------------------------------------------------------------

void ZOVFilterManager::clearGeometryCache() {
    geometryCache_ = {};
    // Raised even when the cache was empty already, because a render planned earlier may still be
    // on its way.
    ++geometryCacheGeneration_;
}

void ZOVFilterManager::imageGeometryChanged() {
    clearGeometryCache();
    if (histogramManager_) {
        std::weak_ptr<ZOVFilterManager> weak = histogramManager_;
        histogramQueue_->async([weak] {
            if (auto histogram = weak.lock()) histogram->clearGeometryCache();
        });
    }
    // Tone maps have to lie over the picture as it is now cropped and turned, so they are made to
    // follow the new geometry. This reads the live document, which must already hold the new
    // values.
    applyCurrentGeometryTransformToLightingToneMaps();
    overlayImage_ = {};
}

void ZOVFilterManager::setMaskingCachingEnabled(bool enabled) {
    // Switching off also frees the picture. Switching on stores nothing until the next chain has
    // run.
    if (!enabled) maskingCache_ = {};
    maskingCachingEnabled_ = enabled;
}

void ZOVFilterManager::clearMaskingCache() {
    maskingCache_ = {};
}

bool ZOVFilterManager::focusCachingEnabled() const {
    // Reads the member directly, so that asking does not create a focus filter.
    return focusFilter_ && focusFilter_->cachingEnabled();
}

void ZOVFilterManager::setFocusCachingEnabled(bool enabled) {
    focusFilter()->setCachingEnabled(enabled);
}

void ZOVFilterManager::clearFocusCache() {
    if (focusFilter_) focusFilter_->clearCache();
}

// Focus operations -------------------------------------------------------------------------------------

Image ZOVFilterManager::focusMaskImage() {
    setFocusFilterInputPropertiesFromConfig(*config_);
    return focusFilter()->maskImage();
}

Image ZOVFilterManager::focusBlurredImage(const Image& image) {
    auto focus = focusFilter();
    focus->setInputImage(image);
    setFocusFilterInputPropertiesFromConfig(*config_);
    Image blurred = focus->blurredImage();
    // With caching off, the filter is not left holding results for a picture that was passed in
    // just for this call.
    if (!focus->cachingEnabled()) focus->clearCache();
    return blurred;
}

// Sampling and white balance ---------------------------------------------------------------------------

namespace {

std::optional<imaging::Color> averageColor(const Image& source, base::Point point, double radius,
                                           const imaging::Context& context, imaging::ColorSpace space) {
    if (!source) return std::nullopt;
    // Averages a square around the point: (100, 50) with radius 5 covers (95, 45, 10, 10). The
    // result is a single pixel, which is why one pixel is rendered.
    const Image average = source.applyingFilter(
        "CIAreaAverage", {{"inputExtent", imaging::Vector::fromRect({point.x - radius, point.y - radius,
                                                                     2 * radius, 2 * radius})}});
    auto pixel = context.render(average, base::Rect(0, 0, 1, 1), imaging::PixelFormat::RGBAh, space);
    if (!pixel) return std::nullopt;
    const std::array<float, 4> rgba = pixel->pixel(0, 0);
    const float alpha = rgba[3];
    // The render is premultiplied; the colour is straight.
    const float scale = alpha > 0 ? 1 / alpha : 0;
    return imaging::Color{rgba[0] * scale, rgba[1] * scale, rgba[2] * scale, alpha, space};
}

}  // namespace

std::optional<imaging::Color> ZOVFilterManager::unfilteredImageColorAtPoint(base::Point point,
                                                                            double radius) const {
    auto context = ciContext();
    if (!context) return std::nullopt;
    // Measures the stored input before any filter. With no input image there is no colour.
    return averageColor(inputImage_, point, radius, *context, intermediateColorSpace());
}

double ZOVFilterManager::temperatureSliderValueForKelvin(double kelvin) {
    // The two halves have different ranges but meet at 0 for 6500 K. 30000 K gives 1 and 3000 K
    // gives -1, with values beyond them clamped. The square root gives finer steps near the
    // middle: 12375 K is 0.5 and 5625 K is -0.5.
    if (kelvin >= 6500) return std::sqrt((std::min(kelvin, 30000.0) - 6500) / 23500);
    return -std::sqrt((6500 - std::max(kelvin, 3000.0)) / 3500);
}

void ZOVFilterManager::setWhiteBalanceWithReferenceGrayPoint(base::Point point, double radius,
                                                             std::function<void()> done) {
    auto context = ciContext();
    if (!context) {
        if (done) done();
        return;
    }
    // For an ordinary photo everything happens before this method returns, `done` included. For a
    // RAW photo `done` comes later on the main queue, and not at all if the manager has gone by
    // then.
    if (!isRawMode()) {
        if (auto color = averageColor(inputImage_, point, radius, *context, imaging::ColorSpace::SRGB))
            applyWhiteBalanceForReferenceColor(*color);
        if (done) done();
        return;
    }
    // A RAW photo is measured developed neutral (the decoder's defaults at 6500 K and no tint): the
    // whole develop and its measure run on a worker, with a render context of its own.
    std::weak_ptr<ZOVFilterManager> weak = weak_from_this();
    // The worker owns the RAW filter, the options and the log, so it does not read the manager.
    // The manager is looked up again only on the main queue, where the document is changed.
    gl::renderWork().async(base::Queue::global(), [weak, raw = inputRawFilter_, point, radius, options = contextOptions(),
                                 log = rawDevelopLog_, done = std::move(done)] {
        std::optional<imaging::Color> color;
        {
            Image neutral;
            {
                // Set up and read under one lock, like an ordinary develop. The neutral values
                // stay in the filter, which is harmless because developRaw sets the ones it needs
                // again each time.
                std::lock_guard rawLock(raw->lock());
                raw->setDefaults();
                raw->setValue(imageio::RawFilter::kInputNeutralTintKey, base::Value(std::int64_t(0)));
                raw->setValue(imageio::RawFilter::kInputNeutralTemperatureKey, base::Value(std::int64_t(6500)));
                neutral = imageio::rawFilterOutputImage(*raw);
            }
            {
                std::lock_guard lock(log->mutex);
                ++log->develops[std::this_thread::get_id()];
            }
            // If no context can be made, the colour stays unset and the white balance is left as
            // it was, but `done` still runs.
            if (auto own = imaging::Context::create(options))
                color = averageColor(neutral, point, radius, *own, imaging::ColorSpace::SRGB);
        }
        base::Queue::main().async([weak, raw, color, done] {
            auto self = weak.lock();
            if (!self) return;
            // A measure of a photo since replaced sets nothing.
            if (color && self->inputRawFilter_ == raw) self->applyWhiteBalanceForReferenceColor(*color);
            if (done) done();
        });
    });
}

void ZOVFilterManager::applyWhiteBalanceForReferenceColor(const imaging::Color& color) {
    // The measured point carries the temperature in x and the tint in y.
    const base::Point measured = whiteBalanceUtil().temperatureAndTintForReferenceColor(color);
    const double kelvin = measured.x, tint = measured.y;
    auto set = [&](const char* path, double value) {
        if (auto found = parameter(*config_, path)) found->setValue(base::Value(value));
    };
    // A RAW develop takes kelvin and tint as measured. Other photos store slider positions, so
    // 12375 K is written as 0.5 and a tint of 50 also as 0.5. A path the document lacks is
    // skipped.
    if (isRawMode()) {
        set("Tune.WhiteBalance.AbsoluteTemperature", kelvin);
        set("Tune.WhiteBalance.AbsoluteTint", tint);
    } else {
        set("Tune.WhiteBalance.Temperature", temperatureSliderValueForKelvin(kelvin));
        set("Tune.WhiteBalance.Tint", tint / 100);
    }
}

ZOVWhiteBalanceUtil& ZOVFilterManager::whiteBalanceUtil() {
    if (!whiteBalanceUtil_) whiteBalanceUtil_ = std::make_unique<ZOVWhiteBalanceUtil>();
    return *whiteBalanceUtil_;
}

// Histogram --------------------------------------------------------------------------------------------

double ZOVFilterManager::histogramRenderScaleForSize(base::Size size) {
    // Written so that NaN sizes are caught along with empty ones; both give 1, which avoids
    // dividing by zero.
    if (!(size.width > 0 && size.height > 0)) return 1;
    // Fits the picture into a square of 256 without enlarging it: 4000 x 3000 gives min(0.064,
    // 0.085) = 0.064, which is 256 x 192.
    return std::min({256 / size.width, 256 / size.height, 1.0});
}

void ZOVFilterManager::getImageHistogramWithCompletionHandler(
    std::function<void(std::shared_ptr<const ZOVImageHistogram>)> handler) {
    if (!handler) return;
    // Made once and kept. Its geometry cache lets repeated histograms with unchanged geometry skip
    // that part of the chain.
    if (!histogramManager_) {
        histogramManager_ = create();
        histogramManager_->setInputImage(inputImage_);
        histogramManager_->setGeometryCachingEnabled(true);
        // Its GL context, in this manager's share group, is made on its queue before anything it does
        // there (making one holds the calling thread); a manager without a context of its own, or whose
        // context cannot be made, renders on the plain contexts rather than not at all (the callback
        // always runs).
        if (eaglContext_)
            histogramQueue_->async([weak = std::weak_ptr<ZOVFilterManager>(histogramManager_),
                                    group = eaglContext_->shareGroup()] {
                auto manager = weak.lock();
                if (!manager) return;
                if (auto context = gl::Context::create(group)) {
                    pairForGLContext(context);
                    manager->eaglContext_ = std::move(context);
                }
            });
    }
    // The queue works on a separate document, so the user can go on editing while the histogram is
    // made.
    auto document = std::make_shared<FilterConfigurationSet>();
    document->applySettings(config_->filterSettings());
    Image toneMaps = lightingFilter_ ? lightingFilter_->lceToneMapsImage() : Image();
    struct Snapshot {
        Image input;
        std::shared_ptr<imageio::RawFilter> raw;
        std::shared_ptr<FilterConfigurationSet> document;
        Image toneMaps, overlay;
    };
    // Everything the block needs is read here, on the calling thread. The block itself does not
    // touch the manager that asked.
    auto snapshot =
        std::make_shared<Snapshot>(Snapshot{inputImage_, inputRawFilter_, document, toneMaps, overlayImage_});
    std::weak_ptr<ZOVFilterManager> weakHistogram = histogramManager_;
    HistogramBuilder builder;
    {
        // The builder is copied, so the lock is not held during the render and a new builder can
        // be installed meanwhile.
        std::lock_guard lock(gHooksMutex);
        builder = gHistogramBuilder;
    }
    histogramQueue_->async([weakHistogram, snapshot, builder, handler = std::move(handler)] {
        std::shared_ptr<const ZOVImageHistogram> histogram;
        if (auto manager = weakHistogram.lock()) {
            // The queue holds its context only for the block: the manager may let it go from elsewhere.
            const std::shared_ptr<gl::Context> context = manager->eaglContext_;
            const bool current = context && context->makeCurrent();
            // Input, RAW filter and document come before the scale, which is computed from the
            // output size they determine.
            manager->setInputImage(snapshot->input);
            manager->setInputRawFilter(snapshot->raw);
            manager->setConfig(snapshot->document);
            if (snapshot->toneMaps && manager->lightingFilter_)
                manager->lightingFilter_->setLceToneMapsImage(snapshot->toneMaps);
            manager->setOverlayImage(snapshot->overlay);
            // The size comes from the snapshot's geometry and frame. If it works out to the same
            // scale as last time, setRenderScale keeps the caches.
            manager->setRenderScale(histogramRenderScaleForSize(manager->outputImageSize()));
            const Image output = manager->outputImage();
            auto renderContext = manager->ciContext();
            if (output && builder) histogram = builder(output, renderContext.get());
            // Released only if this block made it current, so the thread is not left tied to the
            // manager's context.
            if (current) gl::Context::clearCurrent();
        }
        // The handler runs on the main queue in every case, with null when no histogram could be
        // made.
        base::Queue::main().async([handler, histogram] { handler(histogram); });
    });
}

// Lighting preprocessing -------------------------------------------------------------------------------

void ZOVFilterManager::startLightingPreprocessingUsingSourceImage(const Image& image,
                                                                  std::function<void(bool)> completion) {
    auto lighting = lightingFilter();
    // The geometry the tone maps are to follow, read now on the caller's thread: the background
    // completion never reads the live document, which the main thread changes without a lock. Only the
    // geometry's values are taken: a copy of the whole document would encode its brush masks here.
    auto geometry = std::make_shared<FilterConfigurationSet>();
    geometry->copyFilterParameterValuesForFilterNamed("Geometry", *config_);
    std::weak_ptr<ZOVFilterManager> weak = weak_from_this();
    lighting->startBackgroundPreprocessing(
        image, eaglContext_, ciContext(),
        [weak, geometry, completion = std::move(completion)](bool finished) {
            // A run that was stopped or failed reports nothing, so `completion` is called only
            // after a finished run and must not be relied on for cleaning up.
            if (!finished) return;
            auto manager = weak.lock();
            if (!manager) return;
            {
                // Written under the tone-map lock (not the chain's: a chain being assembled may be waiting
                // for this run), and recorded before the run counts as ended, so a waiter finds them.
                std::lock_guard lock(manager->toneMapsMutex_);
                const Image untransformed = manager->lightingFilter_->lceToneMapsImage();
                // The maps as computed are kept beside the transformed ones, so that later
                // geometry changes can start from them again.
                manager->untransformedToneMaps_ = untransformed;
                if (untransformed && !geometry->geometryFilterConfiguration()->isDefault())
                    manager->lightingFilter_->setLceToneMapsImage(
                        manager->geometryFilteredImage(untransformed, *geometry));
            }
            if (completion)
                base::Queue::main().async([weak, completion] {
                    // Checked again on the main queue, because the manager may have gone between
                    // the end of the run and this call.
                    if (weak.lock()) completion(true);
                });
        });
}

void ZOVFilterManager::stopLightingPreprocessing() {
    lightingFilter()->stopBackgroundPreprocessing();
}

void ZOVFilterManager::waitForLightingPreprocessingCompletion() {
    lightingFilter()->waitForBackgroundPreprocessingCompletion();
}

void ZOVFilterManager::whenLightingToneMapsReady(std::function<void()> then) {
    auto lighting = lightingFilter();
    // Starts a run only if there are no maps, none is under way and there is a picture to make
    // them from.
    if (!lighting->lceToneMapsImage() && !lighting->backgroundPreprocessingIsInProgress() && inputImage_)
        startLightingPreprocessingUsingSourceImage(inputImage_, nullptr);
    // Covers both maps that are ready and a picture that is missing: waiting would not bring
    // anything, so `then` is simply posted.
    if (!lighting->backgroundPreprocessingIsInProgress()) {
        base::Queue::main().async(std::move(then));
        return;
    }
    // Whichever comes first, the run's end or the bound, runs `then`; the other finds it gone.
    struct Once {
        std::mutex mutex;
        std::function<void()> then;
        // Emptying the slot under the lock gives the function to just one of the two callers. It
        // is then called outside the lock.
        std::function<void()> take() {
            std::lock_guard lock(mutex);
            return std::exchange(then, nullptr);
        }
    };
    auto once = std::make_shared<Once>();
    once->then = std::move(then);
    lighting->whenBackgroundPreprocessingEnds([once] {
        base::Queue::main().async([once] {
            if (auto then = once->take()) then();
        });
    });
    // Bounds the wait, so that a run that hangs or is very slow delays the caller but does not
    // block it for good.
    base::Queue::main().after(ZOVLightingFilter::kPreprocessingWaitSeconds, [once] {
        if (auto then = once->take()) {
            base::log("ZOVFilterManager: the tone maps were not made in time; going on without them");
            then();
        }
    });
}

void ZOVFilterManager::setLightingToneMapsHandler(std::function<void()> handler) {
    *toneMapsHandler_ = std::move(handler);
}

void ZOVFilterManager::clearLightingPreprocessingCaches() {
    lightingFilter()->clearPreproprocessCache();
    std::lock_guard lock(toneMapsMutex_);
    // Without this, the next geometry change would bring back the maps of the previous photo.
    untransformedToneMaps_ = {};
}

void ZOVFilterManager::applyCurrentGeometryTransformToLightingToneMaps() {
    auto lighting = lightingFilter();
    std::lock_guard lock(toneMapsMutex_);
    // The first call takes the filter's current maps as the untransformed ones. Every later call
    // starts from that original and not from the last result, so turning to 90 and then to 180
    // degrees gives 180 and not 270.
    if (!untransformedToneMaps_) untransformedToneMaps_ = lighting->lceToneMapsImage();
    if (!untransformedToneMaps_) return;
    lighting->setLceToneMapsImage(geometryFilteredImage(untransformedToneMaps_, *config_));
}

Image ZOVFilterManager::untransformedToneMaps() const {
    // Locked because a background run may be writing the maps at this moment.
    std::lock_guard lock(toneMapsMutex_);
    return untransformedToneMaps_;
}

// Engine filters ---------------------------------------------------------------------------------------

namespace {
template <typename T>
const std::shared_ptr<T>& made(std::shared_ptr<T>& filter) {
    // Filters are made on first use, without a lock. The reference is to the manager's own member,
    // so every caller gets the same filter with its settings and caches.
    if (!filter) filter = std::make_shared<T>();
    return filter;
}
}  // namespace

std::shared_ptr<ZOVLightingFilter> ZOVFilterManager::lightingFilter() {
    // The installed handler is set up once, together with the filter, so the filter must be made
    // through this getter and not elsewhere.
    if (!lightingFilter_) {
        made(lightingFilter_);
        // Told on the run's thread; the handler is read on the main queue, where it is set.
        std::weak_ptr<std::function<void()>> handler = toneMapsHandler_;
        lightingFilter_->setToneMapsInstalledHandler([handler] {
            base::Queue::main().async([handler] {
                // The filter holds the handler weakly. If the manager is gone when the main queue
                // gets here, nothing is called, and a handler replaced in the meantime is the one
                // that runs.
                auto installed = handler.lock();
                if (installed && *installed) (*installed)();
            });
        });
    }
    return lightingFilter_;
}
std::shared_ptr<ZOVDevelopFilter> ZOVFilterManager::developFilter() {
    return made(developFilter_);
}
std::shared_ptr<ZOVPresenceFilter> ZOVFilterManager::presenceFilter() {
    return made(presenceFilter_);
}
std::shared_ptr<ZOVDenoiseFilter> ZOVFilterManager::denoise2Filter() {
    return made(denoise2Filter_);
}
std::shared_ptr<ZOVColorCubeFilter> ZOVFilterManager::colorCubeFilter() {
    return made(colorCubeFilter_);
}
std::shared_ptr<ZOVBlurFilter> ZOVFilterManager::blurFilter() {
    return made(blurFilter_);
}
std::shared_ptr<ZOVGradientFilter> ZOVFilterManager::gradientFilter() {
    return made(gradientFilter_);
}
std::shared_ptr<ZOVFocusFilter> ZOVFilterManager::focusFilter() {
    return made(focusFilter_);
}
std::shared_ptr<ZOVRadialWavesFilter> ZOVFilterManager::radialWavesFilter() {
    return made(radialWavesFilter_);
}
std::shared_ptr<ZOVEmojiFilter> ZOVFilterManager::emojiFilter() {
    return made(emojiFilter_);
}
