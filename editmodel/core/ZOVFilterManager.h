// ZOVFilterManager: turns an edit document and an input image into one lazily evaluated filter graph
// (geometry, adjustments, effects, focus, mask, vignette, overlays), with render scale and region,
// frame-aware sizes and point conversion, grey-point white balance, histograms and tone-map
// preprocessing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decorations/core/FrameDrawingMetrics.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Geometry.h"
#include "platform/base/Queue.h"
#include "platform/base/Value.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"

namespace gl {
class Context;
}
namespace imageio {
class RawFilter;
}

class ZOVImageHistogram;
class ZOVLightingFilter;
class ZOVDevelopFilter;
class ZOVPresenceFilter;
class ZOVDenoiseFilter;
class ZOVColorCubeFilter;
class ZOVBlurFilter;
class ZOVSharpenFilter;
class ZOVGradientFilter;
class ZOVFocusFilter;
class ZOVRadialWavesFilter;
class ZOVEmojiFilter;
class ZOVWhiteBalanceUtil;

class ZOVFilterManager : public std::enable_shared_from_this<ZOVFilterManager> {
public:
    // Sticker-and-frame and text overlays are drawn by the overlay stages (ZOVFilterManagerOverlays.cpp).

    // The filter-splash stage: the effects side installs the renderer at start-up (it lives above this
    // subsystem). Arguments: image, effect identifier, strength, render context, intermediate space.
    using FilterSplashRenderer =
        std::function<imaging::Image(const imaging::Image&, const std::string& effectId, double strength,
                                     const std::shared_ptr<imaging::Context>&, imaging::ColorSpace)>;
    static void setFilterSplashRenderer(FilterSplashRenderer renderer);
    static FilterSplashRenderer filterSplashRenderer();

    // The histogram of a rendered image (installed by the histogram types; none gives no histogram).
    using HistogramBuilder = std::function<std::shared_ptr<const ZOVImageHistogram>(const imaging::Image&,
                                                                                    const imaging::Context*)>;
    static void setHistogramBuilder(HistogramBuilder builder);

    // Creation. Managers are shared: queued work (histograms, tone maps) holds them weakly.
    static std::shared_ptr<ZOVFilterManager> create();
    static std::shared_ptr<ZOVFilterManager> createWithEaglContext(std::shared_ptr<gl::Context> context);
    // There is no Metal here: always null, and callers fall back to the other initialisers.
    static std::shared_ptr<ZOVFilterManager> createWithMetalDevice(const std::shared_ptr<void>& device);
    ZOVFilterManager();
    ~ZOVFilterManager();
    ZOVFilterManager(const ZOVFilterManager&) = delete;
    ZOVFilterManager& operator=(const ZOVFilterManager&) = delete;

    // Backend and render contexts.
    const std::shared_ptr<gl::Context>& eaglContext() const { return eaglContext_; }
    std::shared_ptr<imaging::Context> ciContext() const;
    imaging::ContextOptions contextOptions() const;
    // The options a manager renders a picture with when it needs no half floats (a photo file's).
    static imaging::ContextOptions standardContextOptions();
    bool needHalfFloatFormat() const;
    imaging::ColorSpace intermediateColorSpace() const;
    static imaging::ColorSpace intermediateColorSpaceForDevice();

    // Document and input.
    FilterConfigurationSet& config() { return *config_; }
    const FilterConfigurationSet& config() const { return *config_; }
    void setConfig(std::shared_ptr<FilterConfigurationSet> config);
    const std::shared_ptr<FilterConfigurationSet>& sharedConfig() const { return config_; }
    const imaging::Image& inputImage() const { return inputImage_; }
    void setInputImage(const imaging::Image& image);
    void setInputImage(const imaging::Image& image, bool clearCaches);
    const std::shared_ptr<imageio::RawFilter>& inputRawFilter() const { return inputRawFilter_; }
    void setInputRawFilter(std::shared_ptr<imageio::RawFilter> filter);
    bool isRawMode() const { return inputRawFilter_ != nullptr; }

    // RAW mode: what the decoder develops for a chain (its RAW parameters and scale), so that a view
    // can develop on a worker and hand the result to the manager, whose chain then takes it instead of
    // developing on the thread that builds it.
    struct RawDevelop {
        const imageio::RawFilter* filter = nullptr;
        bool defaults = false;  // the decoder's defaults instead of the parameters below
        double highlights = 1, temperature = 6500, tint = 0, exposure = 0, scale = 1;
        bool operator==(const RawDevelop&) const = default;
    };
    // The develop the next chain of the current document and render scale takes.
    RawDevelop rawDevelopForChain() const;
    // The develop a chain at render scale `scale` would take (the render scale itself left as it is).
    RawDevelop rawDevelopForChainAtScale(double scale) const;
    // Whether the develop in hand is `develop`'s (the view's, or one made for a build in progress).
    bool hasRawDevelop(const RawDevelop& develop) const;
    // A job that develops `develop` on the thread that runs it (a worker), under the RAW filter's lock;
    // it holds the RAW filter and the render context of now, nothing of the manager.
    std::function<imaging::Image()> rawDevelopJob(const RawDevelop& develop) const;
    // Hands over a develop made by such a job: chains that take `develop` use `image`.
    void setRawDevelop(const RawDevelop& develop, const imaging::Image& image);
    // Develops made on a thread so far (for the tests of what runs where).
    std::size_t rawDevelopsOn(std::thread::id thread) const;
    // Chains assembled on a thread so far, by every manager of the process (for the tests of what runs
    // where).
    static std::size_t chainsAssembledOn(std::thread::id thread);
    // Main thread. Runs `build` once as a plan: a chain it makes whose RAW develop is not in hand notes
    // the develop (with its RAW filter) and comes out empty instead of developing on this thread. The
    // develops noted are then made on a worker, and `then` runs on the main queue with them in hand
    // (the chains it builds take them); they are let go after it. `then` runs once, on the main queue,
    // also when nothing was lacking (and, without them, when the manager has gone meanwhile).
    void afterRawDevelopsOf(const std::function<void()>& build, std::function<void()> then);
    // A document that develops the RAW as `config` does and holds nothing else (no geometry, frame, text
    // or effect): a plan of the develops of a picture of the whole photo builds its chain through it.
    static std::shared_ptr<FilterConfigurationSet> rawDevelopDocumentOf(const FilterConfigurationSet& config);
    const base::Dictionary& metadata() const { return metadata_; }
    void setMetadata(base::Dictionary metadata) { metadata_ = std::move(metadata); }
    bool wideColorEnabled() const { return wideColorEnabled_; }
    void setWideColorEnabled(bool enabled) { wideColorEnabled_ = enabled; }

    // Output.
    imaging::Image outputImage();
    imaging::Image outputImageUsingCIContext(const std::shared_ptr<imaging::Context>& context);
    imaging::Image outputImageWithGeometryAppliedUsingCIContext(
        const std::shared_ptr<imaging::Context>& context, const FilterConfigurationSet& config);
    imaging::Image outputImageWithOnlyGeometryApplied();
    imaging::Image intermediateTextureBackedImageFromImage(const imaging::Image& image);
    // The storage intermediateTextureBackedImageFromImage renders `image` into (a GL format and a colour
    // space), so that a worker renders it on a context of its own; none when it would keep the image
    // as it is (too large for a texture, no GL).
    struct IntermediateStorage {
        unsigned format = 0;
        imaging::ColorSpace colorSpace = imaging::ColorSpace::None;
    };
    std::optional<IntermediateStorage> intermediateStorageFor(const imaging::Image& image);

    // Region, scale and frame-aware sizes.
    double renderScale() const { return renderScale_; }
    void setRenderScale(double scale);
    const base::Rect& renderROI() const { return renderROI_; }
    void setRenderROI(const base::Rect& rect);
    double unframedRenderScale() const;
    // `renderScale` within the frame, as `unframedRenderScale` is the render scale's.
    double unframedScaleOf(double renderScale) const;
    base::Rect unframedRenderROI() const;
    base::Size outputImageSize() const;
    base::Size unframedOutputImageSize() const;
    base::Rect imageRectInsetByFrameAtRenderScale(double scale) const;
    // A point of the full-resolution output (bottom-left origin) to the input pixel it shows.
    base::Point convertPointFromFilteredImageToUnfilteredImage(base::Point point) const;
    // The reverse: an input pixel to where it shows in the full-resolution output.
    base::Point convertPointFromUnfilteredImageToFilteredImage(base::Point point) const;

    // Caches.
    bool geometryCachingEnabled() const { return geometryCachingEnabled_; }
    void setGeometryCachingEnabled(bool enabled) { geometryCachingEnabled_ = enabled; }
    void clearGeometryCache();
    void imageGeometryChanged();
    bool maskingCachingEnabled() const { return maskingCachingEnabled_; }
    void setMaskingCachingEnabled(bool enabled);
    void clearMaskingCache();
    bool focusCachingEnabled() const;
    void setFocusCachingEnabled(bool enabled);
    void clearFocusCache();
    const imaging::Image& overlayImage() const { return overlayImage_; }
    void setOverlayImage(const imaging::Image& image) { overlayImage_ = image; }
    bool overlaysDisabled() const { return overlaysDisabled_; }
    void setOverlaysDisabled(bool disabled) { overlaysDisabled_ = disabled; }
    // True when the geometry cache holds an image (for the views and tests).
    bool hasGeometryCache() const { return static_cast<bool>(geometryCache_); }
    // The geometry cache a chain of the current state would render on the calling thread, planned but not
    // rendered, so that a worker renders it (on a context of its own, into `format` storage in
    // `colorSpace`) and hands it back; none when the cache is in hand or the chain would not cache.
    struct PlannedGeometryCache {
        imaging::Image image;
        unsigned format = 0;
        imaging::ColorSpace colorSpace = imaging::ColorSpace::None;
        std::uint64_t generation = 0;
    };
    std::optional<PlannedGeometryCache> plannedGeometryCache();
    // Takes a planned cache's render as the geometry cache, unless the cache was dropped since it was
    // planned (a new scale, region, input or geometry): then a stale render never reaches a chain. True
    // when taken.
    bool adoptGeometryCache(const PlannedGeometryCache& plan, const imaging::Image& rendered);
    bool hasMaskingCache() const { return static_cast<bool>(maskingCache_); }

    // Focus operations for the focus tool.
    imaging::Image focusMaskImage();
    imaging::Image focusBlurredImage(const imaging::Image& image);
    imaging::Image gradientMaskImage();

    // Sampling and grey-point white balance.
    std::optional<imaging::Color> unfilteredImageColorAtPoint(base::Point point, double sampleRadius) const;
    // Sets the white balance that makes the colour around `point` grey. A RAW photo is developed
    // neutral and measured on a worker: the values are set on the main queue, then `done` runs there
    // (at once for other photos); never once the manager has gone.
    void setWhiteBalanceWithReferenceGrayPoint(base::Point point, double sampleRadius,
                                               std::function<void()> done = nullptr);
    // The document values grey-point white balance writes for a measured temperature and tint.
    static double temperatureSliderValueForKelvin(double kelvin);

    // Histogram: computed on the histogram queue, delivered on the main queue (exactly once).
    void getImageHistogramWithCompletionHandler(
        std::function<void(std::shared_ptr<const ZOVImageHistogram>)> handler);
    // The render scale the histogram manager uses for an output of that size.
    static double histogramRenderScaleForSize(base::Size size);

    // Lighting preprocessing (local tone maps).
    void startLightingPreprocessingUsingSourceImage(const imaging::Image& image,
                                                    std::function<void(bool)> completion);
    void stopLightingPreprocessing();
    // For workers only (bounded; a stop ends it): the main thread uses whenLightingToneMapsReady.
    void waitForLightingPreprocessingCompletion();
    // `then` runs once on the main queue when no run of the tone maps is left to wait for: when the
    // running one ends (installed or stopped), or after ZOVLightingFilter::kPreprocessingWaitSeconds.
    // Missing tone maps are started from the input image first.
    void whenLightingToneMapsReady(std::function<void()> then);
    // Runs on the main queue whenever a run installs tone maps: graphs built before lack the lighting
    // stage and are to be built again.
    void setLightingToneMapsHandler(std::function<void()> handler);
    void clearLightingPreprocessingCaches();
    void applyCurrentGeometryTransformToLightingToneMaps();
    imaging::Image untransformedToneMaps() const;

    // Engine filters, made on first use and kept.
    std::shared_ptr<ZOVLightingFilter> lightingFilter();
    std::shared_ptr<ZOVDevelopFilter> developFilter();
    std::shared_ptr<ZOVPresenceFilter> presenceFilter();
    std::shared_ptr<ZOVDenoiseFilter> denoise2Filter();
    std::shared_ptr<ZOVColorCubeFilter> colorCubeFilter();
    std::shared_ptr<ZOVBlurFilter> blurFilter();
    std::shared_ptr<ZOVGradientFilter> gradientFilter();
    std::shared_ptr<ZOVFocusFilter> focusFilter();
    std::shared_ptr<ZOVRadialWavesFilter> radialWavesFilter();
    std::shared_ptr<ZOVEmojiFilter> emojiFilter();
    bool hasEmojiFilter() const { return emojiFilter_ != nullptr; }
    bool hasRadialWavesFilter() const { return radialWavesFilter_ != nullptr; }
    ZOVWhiteBalanceUtil& whiteBalanceUtil();

    // Stages, in chain order (each returns its input when its parameters ask for nothing).
    imaging::Image geometryFilteredImage(const imaging::Image& image,
                                         const FilterConfigurationSet& config) const;
    imaging::Image lightingFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                         const std::shared_ptr<imaging::Context>& context);
    imaging::Image denoiseFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                        const std::shared_ptr<imaging::Context>& context);
    imaging::Image tuneFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                     const std::shared_ptr<imaging::Context>& context);
    imaging::Image presenceFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                         const std::shared_ptr<imaging::Context>& context);
    imaging::Image colorCubeFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config);
    imaging::Image effectFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                       const std::shared_ptr<imaging::Context>& context);
    imaging::Image imageFilteredWithEffectWithName(const imaging::Image& image, const std::string& name,
                                                   const FilterConfigurationSet& config,
                                                   const std::shared_ptr<imaging::Context>& context);
    imaging::Image texturizeFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config);
    imaging::Image filterSplashEffectFilteredImage(const imaging::Image& image,
                                                   const FilterConfigurationSet& config,
                                                   const std::shared_ptr<imaging::Context>& context);
    imaging::Image sepiaToneFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config);
    imaging::Image blurFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config);
    imaging::Image sharpnessFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                          const std::shared_ptr<imaging::Context>& context);
    imaging::Image focusFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                      const std::shared_ptr<imaging::Context>& context);
    imaging::Image maskFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                     const imaging::Image& originalImage);
    imaging::Image vignetteFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                         const std::shared_ptr<imaging::Context>& context);
    // Overlay stages (ZOVFilterManagerOverlays.cpp).
    imaging::Image imageWithStickersAndFrameApplied(const imaging::Image& image,
                                                    const FilterConfigurationSet& config);
    imaging::Image textFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config);
    void updateOverlayImage();
    // What updateOverlayImage is to draw, drawn and matched into the working space by the returned work
    // on any thread (a worker's): the next update on this thread finds it made. None without overlays.
    // Until that update, a chain built without an overlay drawing goes without it rather than draw it.
    std::function<void()> overlayImageDrawing();
    // The stickers and frame are being drawn ahead: renders until then leave them out.
    bool overlayImagePending() const { return overlayDrawnAhead_ && overlayImage_.isNull(); }

    void setFocusFilterInputPropertiesFromConfig(const FilterConfigurationSet& config);
    void setGradientFilterInputPropertiesFromConfig(const FilterConfigurationSet& config);

    // Names of the stages that changed the image in the last chain assembly, in order (for the editor's
    // diagnostics and the tests).
    const std::vector<std::string>& lastAppliedStages() const { return lastAppliedStages_; }

    // The frame metrics of the document's Frame filter for a size, when a frame with a definition is set.
    std::optional<FrameDrawingMetrics> frameMetricsForSize(base::Size size, bool requireNonDefault) const;

    // Every name the "Effect" filter's recipes answer to.
    static const std::vector<std::string>& effectRecipeNames();

    // "07 14 '18" for the Exif date "2018:07:14 10:20:30"; none when the text is short or malformed.
    static std::optional<std::string> dateStampText(const std::string& exifDate);

private:
    void commonSetUp();
    // Under a region render: the stage image placed in the whole picture at the render scale (its edges
    // repeated outward), and back. Whole-picture effects (textures, vignette, flares) are laid out on
    // the former so a region shows what the whole render shows there. Identity without a region.
    imaging::Image extendedToWholePicture(const imaging::Image& image) const;
    imaging::Image croppedToRenderRegion(const imaging::Image& image) const;
    imaging::Image dateStampImage(const imaging::Image& image, double wholeWidth, double wholeHeight,
                                  base::Point regionOrigin) const;
    void setRawFilterParametersWithConfig(const FilterConfigurationSet& config);
    base::Size uncroppedSize() const;
    imaging::Image runStage(const char* name, const imaging::Image& image,
                            const std::function<imaging::Image(const imaging::Image&)>& stage);
    // Lighting, denoise, tune, presence and colour cube, in chain order.
    imaging::Image stagesBeforeEffect(const imaging::Image& image, const FilterConfigurationSet& config,
                                      const std::shared_ptr<imaging::Context>& context);
    // Under a region render: the whole picture at the render scale as the effect stage receives it (made once
    // per chain assembly), so that effects moving pixels read what lies outside the region; the region's
    // own image without a region.
    imaging::Image wholePictureBeforeEffect(const imaging::Image& region, const FilterConfigurationSet& config,
                                            const std::shared_ptr<imaging::Context>& context);
    imaging::Image wholePictureBeforeEffect_;

    std::recursive_mutex mutex_;  // held for the chain assembly (outputImageUsingCIContext) only
    mutable std::mutex
        toneMapsMutex_;  // untransformedToneMaps_ and the tone maps written to the lighting filter
    std::shared_ptr<FilterConfigurationSet> config_;
    imaging::Image inputImage_;
    std::shared_ptr<imageio::RawFilter> inputRawFilter_;
    base::Dictionary metadata_;
    double renderScale_ = 1.0;
    base::Rect renderROI_{};
    bool wideColorEnabled_ = false;
    bool maskingCachingEnabled_ = false;
    bool geometryCachingEnabled_ = false;
    bool overlaysDisabled_ = false;
    bool overlayDrawnAhead_ = false;  // a worker draws the overlay that updateOverlayImage takes next
    std::shared_ptr<gl::Context> eaglContext_;

    imaging::Image geometryCache_;
    // Counts the drops of the geometry cache: a planned cache rendered elsewhere is taken only in the
    // generation it was planned in.
    std::uint64_t geometryCacheGeneration_ = 0;
    // Set while a cache is planned: the chain notes the image it would cache instead of rendering it.
    std::optional<imaging::Image>* plannedGeometryCache_ = nullptr;
    std::optional<base::Dictionary> previousGeometrySettings_;
    std::map<std::string, base::Value> rawParameterRecord_;
    std::optional<RawDevelop> rawDevelop_;
    bool rawDefaultsForChain_ = false;  // the geometry-only chain develops at the decoder's defaults
    imaging::Image rawDevelopImage_;
    // The develop in hand when the RAW filter was taken off for a picture of its own (a tool's, Show
    // Original's): put back with the same filter, the picture comes without developing again.
    struct ParkedDevelop {
        std::weak_ptr<imageio::RawFilter> filter;
        RawDevelop develop;
        imaging::Image image;
    };
    std::optional<ParkedDevelop> parkedDevelop_;
    // Develops made on a worker for a build under way (withRawDevelops), each with its RAW filter.
    struct HeldDevelop {
        RawDevelop develop;
        std::shared_ptr<imageio::RawFilter> filter;
        imaging::Image image;
    };
    std::vector<HeldDevelop> heldDevelops_;
    // While afterRawDevelopsOf plans: the develops its chains lacked.
    std::optional<std::vector<HeldDevelop>> lackedDevelops_;
    const imaging::Image* rawDevelopInHand(const RawDevelop& develop) const;
    void applyWhiteBalanceForReferenceColor(const imaging::Color& color);
    struct RawDevelopLog {
        std::mutex mutex;
        std::map<std::thread::id, std::size_t> develops;
    };
    std::shared_ptr<RawDevelopLog> rawDevelopLog_ = std::make_shared<RawDevelopLog>();
    static std::function<imaging::Image()> developJob(std::shared_ptr<imageio::RawFilter> raw,
                                                      const RawDevelop& develop,
                                                      std::shared_ptr<imaging::Context> context,
                                                      std::shared_ptr<RawDevelopLog> log);
    imaging::Image maskingCache_;
    imaging::Image overlayImage_;
    // overlayImage_ already in the working space, and the overlay image it was made from.
    imaging::Image matchedOverlay_, matchedOverlaySource_;
    imaging::Image untransformedToneMaps_;
    std::shared_ptr<ZOVFilterManager> histogramManager_;
    std::unique_ptr<base::Queue> histogramQueue_;
    std::unique_ptr<ZOVWhiteBalanceUtil> whiteBalanceUtil_;

    std::shared_ptr<ZOVLightingFilter> lightingFilter_;
    std::shared_ptr<ZOVDevelopFilter> developFilter_;
    std::shared_ptr<ZOVPresenceFilter> presenceFilter_;
    std::shared_ptr<ZOVDenoiseFilter> denoise2Filter_;
    std::shared_ptr<ZOVColorCubeFilter> colorCubeFilter_;
    std::shared_ptr<ZOVBlurFilter> blurFilter_;
    std::shared_ptr<ZOVGradientFilter> gradientFilter_;
    std::shared_ptr<ZOVFocusFilter> focusFilter_;
    std::shared_ptr<ZOVRadialWavesFilter> radialWavesFilter_;
    std::shared_ptr<ZOVEmojiFilter> emojiFilter_;
    std::vector<std::string> lastAppliedStages_;
    std::shared_ptr<std::function<void()>> toneMapsHandler_ = std::make_shared<std::function<void()>>();
};
