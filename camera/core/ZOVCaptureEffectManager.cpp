/*
 * Holds the table of camera effects and renders an image through a chosen one. The table pairs
 * each identifier with a display name and a recipe for its filter. The first rendered image runs
 * the recipes and caches the filters, which later images reuse. Rendering sets the inputs, takes
 * the output and clears the image again, all under one mutex, because the filters are shared. The
 * same mutex guards the scanlines angle, whereas lookups by identifier read just the table.
 */
#include "camera/core/ZOVCaptureEffectManager.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "engine/core/ZOVCreativeEffectFilters.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "engine/core/ZOVGrainFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "platform/base/Clock.h"
#include "platform/base/Localized.h"
#include "platform/imaging/Parameter.h"

namespace {

using FilterFactory = std::function<std::shared_ptr<imaging::Filter>()>;

std::shared_ptr<imaging::Filter> captureEffectNamedFilter(const char* name,
                                                          std::map<std::string, imaging::Parameter> inputs = {}) {
    auto filter = imaging::Filter::create(name);
    // An unknown filter name gives null and its inputs are dropped; makeFilters then leaves that
    // effect out of the cache.
    if (filter)
        for (auto& [key, value] : inputs) filter->setValue(key, std::move(value));
    return filter;
}

std::shared_ptr<imaging::Filter> captureEffectMonochrome(double amount, double hue, double saturation) {
    auto filter = std::make_shared<ZOVDevelopFilter>();
    filter->setValue("inputMonochromeAmount", amount);
    filter->setValue("inputMonochromeHue", hue);
    filter->setValue("inputMonochromeSaturation", saturation);
    return filter;
}

imaging::Color captureEffectRGB(double red, double green, double blue) {
    // Opaque and tagged as sRGB, so the numbers are read in that space whatever the working space
    // is.
    return imaging::Color{red, green, blue, 1, imaging::ColorSpace::SRGB};
}

}  // namespace

// One row of the table. Keeping a recipe rather than a filter lets the same row serve the cached
// filter and the separate ones handed out by filterForEffect.
struct ZOVCaptureEffectManager::Entry {
    std::string identifier;
    std::string displayName;  // the localisation key (the English text)
    FilterFactory makeFilter;   // null for "None"
};

ZOVCaptureEffectManager::ZOVCaptureEffectManager() : scanlinesAngle_(std::numbers::pi / 2) {
    // Identifiers and names differ on purpose in places: "Sepia" is shown as Champagne. Rendering
    // compares identifiers such as "DotScreen" and "Rainbow" literally, and the pages below use
    // them too, so a rename must be made everywhere. No recipe runs here.
    entries_ = {
        {"None", "None", nullptr},
        {"Mono", "Mono", [] { return captureEffectNamedFilter("CIPhotoEffectMono"); }},
        {"Tonal", "Tonal", [] { return captureEffectNamedFilter("CIPhotoEffectTonal"); }},
        {"Noir", "Noir", [] { return captureEffectNamedFilter("CIPhotoEffectNoir"); }},
        {"Fade", "Fade", [] { return captureEffectNamedFilter("CIPhotoEffectFade"); }},
        {"Chrome", "Chrome", [] { return captureEffectNamedFilter("CIPhotoEffectChrome"); }},
        {"Process", "Process", [] { return captureEffectNamedFilter("CIPhotoEffectProcess"); }},
        {"Transfer", "Transfer", [] { return captureEffectNamedFilter("CIPhotoEffectTransfer"); }},
        {"Instant", "Instant", [] { return captureEffectNamedFilter("CIPhotoEffectInstant"); }},
        {"Sepia", "Champagne", [] { return captureEffectNamedFilter("CISepiaTone"); }},
        {"HalfSepia", "Warm", [] { return captureEffectNamedFilter("CISepiaTone", {{"inputIntensity", 0.5}}); }},
        {"Duotone", "Rust",
         [] {
             return captureEffectNamedFilter("CIFalseColor", {{"inputColor0", captureEffectRGB(0.331, 0, 0)},
                                                              {"inputColor1", captureEffectRGB(1, 1, 0.6)}});
         }},
        {"SilverPro", "Silver Pro",
         [] {
             auto filter = std::make_shared<ZOVDevelopFilter>();
             filter->setValue("inputSaturation", -1);
             return std::shared_ptr<imaging::Filter>(filter);
         }},
        {"MonoPink", "Rosé", [] { return captureEffectMonochrome(1.0, 0.92, 0.4); }},
        {"MonoGreen", "Greenland", [] { return captureEffectMonochrome(0.3, 1.0 / 3.0, 1.0); }},
        {"MonoBlue", "Cyanotype", [] { return captureEffectMonochrome(1.0, 0.55, 0.75); }},
        {"MonoPurple", "Bordeaux", [] { return captureEffectMonochrome(0.3, 0.85, 1.0); }},
        {"Orton", "Orton",
         [] {
             auto filter = std::make_shared<ZOVPresenceFilter>();
             filter->setValue("inputOrton", 1);
             return std::shared_ptr<imaging::Filter>(filter);
         }},
        {"DotScreen", "Halftone", [] { return captureEffectNamedFilter("CIDotScreen"); }},
        {"HDR", "HDR",
         [] {
             return captureEffectNamedFilter("CIHighlightShadowAdjust",
                                             {{"inputHighlightAmount", 1.0}, {"inputShadowAmount", 1.0}});
         }},
        {"XRay", "X-Ray", [] { return std::shared_ptr<imaging::Filter>(std::make_shared<ZOVXRayFilter>()); }},
        {"Predator", "Thermal",
         [] { return std::shared_ptr<imaging::Filter>(std::make_shared<ZOVPredatorFilter>()); }},
        {"Grain", "Grain", [] { return std::shared_ptr<imaging::Filter>(std::make_shared<ZOVGrainFilter>()); }},
        {"Kaleidoscope", "Kaleidoscope", [] { return captureEffectNamedFilter("CITriangleKaleidoscope"); }},
        {"Rainbow", "Rainbow",
         [] { return std::shared_ptr<imaging::Filter>(std::make_shared<ZOVRainbowFilter>()); }},
    };
    // Three pages of nine, with "None" fifth on each, the middle of a three by three grid. Every
    // other effect is on exactly one page, so a new table row also needs a place here.
    effectPageFilterIDs_ = {
        {"Mono", "Tonal", "Noir", "Fade", "None", "Chrome", "Process", "Transfer", "Instant"},
        {"SilverPro", "MonoGreen", "HalfSepia", "Duotone", "None", "MonoBlue", "Sepia", "MonoPurple", "MonoPink"},
        {"HDR", "Orton", "Grain", "DotScreen", "None", "Rainbow", "XRay", "Predator", "Kaleidoscope"},
    };
}

// Call with mutex_ held, as imageWithEffect does: it fills the shared cache.
void ZOVCaptureEffectManager::makeFilters() {
    // Made at the first image (on the preview's queue), not by the screen that makes the manager: a
    // filter's first making reads and compile-checks its kernels.
    if (filtersMade_) return;
    // Set before the loop and not per effect, so a recipe that gives null is not tried again for
    // each image.
    filtersMade_ = true;
    for (const Entry& entry : entries_)
        if (entry.makeFilter)
            if (auto filter = entry.makeFilter()) effectFilters_[entry.identifier] = std::move(filter);
}

// Defaulted here, where Entry is complete, because destroying the entries needs its definition.
ZOVCaptureEffectManager::~ZOVCaptureEffectManager() = default;

// The pointer refers into entries_, so it is valid only while the manager lives and the table is
// unchanged.
const ZOVCaptureEffectManager::Entry* ZOVCaptureEffectManager::entryForEffect(const std::string& effectId) const {
    for (const Entry& entry : entries_)
        if (entry.identifier == effectId) return &entry;
    return nullptr;
}

std::optional<std::string> ZOVCaptureEffectManager::displayNameForEffect(const std::string& effectId) const {
    const Entry* entry = entryForEffect(effectId);
    // An unknown identifier gives no name, while "None" has a row and gets its translated one.
    if (!entry) return std::nullopt;
    return base::localized(entry->displayName);
}

std::shared_ptr<imaging::Filter> ZOVCaptureEffectManager::filterForEffect(const std::string& effectId) const {
    const Entry* entry = entryForEffect(effectId);
    if (!entry || !entry->makeFilter) return nullptr;
    // Makes a new filter on each call, so the caller can set inputs without touching the cached
    // one. It carries the recipe's inputs alone; the angle, dot width and other per-image inputs
    // are not set. "None" and unknown identifiers both give null above.
    return entry->makeFilter();
}

std::vector<std::string> ZOVCaptureEffectManager::allEffectIDs() const {
    std::vector<std::string> identifiers;
    identifiers.reserve(entries_.size());
    // Table order, which differs from the order on the pages.
    for (const Entry& entry : entries_) identifiers.push_back(entry.identifier);
    return identifiers;
}

const std::vector<std::vector<std::string>>& ZOVCaptureEffectManager::effectPageFilterIDs() const {
    return effectPageFilterIDs_;
}

double ZOVCaptureEffectManager::scanlinesAngle() const {
    std::lock_guard lock(mutex_);
    return scanlinesAngle_;
}

void ZOVCaptureEffectManager::setScanlinesAngle(double angle) {
    // Shares the mutex with rendering, so a change waits until the image in progress is done and
    // applies to a later one.
    std::lock_guard lock(mutex_);
    scanlinesAngle_ = angle;
}

imaging::Image ZOVCaptureEffectManager::imageWithEffect(const imaging::Image& image, const std::string& effectId) {
    if (!image) return {};
    const imaging::Image effect =
        imageWithEffect(image.colorMatchedFromWorkingSpace(kEffectColorSpace), effectId, scanlinesAngle());
    return effect ? effect.colorMatchedToWorkingSpace(kEffectColorSpace) : effect;
}

// Leaves colour conversion to the caller and takes the angle as given, without reading the stored
// one.
imaging::Image ZOVCaptureEffectManager::imageWithEffect(const imaging::Image& image, const std::string& effectId,
                                                        double scanlinesAngle) {
    if (!image) return {};
    const base::Rect extent = image.extent();
    const double w = extent.size.width, h = extent.size.height;
    // Sizes follow the diagonal, so a pattern keeps its proportion to the picture at any
    // resolution. For 3000 by 4000 the diagonal is 5000, giving a dot width of 25 and a
    // kaleidoscope size of 2500.
    const double diagonal = std::sqrt(static_cast<float>(w * w + h * h));

    // Held until the return: two callers at once would otherwise overwrite each other's inputs on
    // the same filter.
    std::lock_guard lock(mutex_);
    makeFilters();
    auto filterFor = [this](const char* identifier) -> imaging::Filter* {
        auto found = effectFilters_.find(identifier);
        return found == effectFilters_.end() ? nullptr : found->second.get();
    };
    // The per-image inputs, on every call whatever the effect.
    if (auto* dotScreen = filterFor("DotScreen")) dotScreen->setValue("inputWidth", diagonal / 200);
    // Each lookup is checked because a filter that could not be made is missing from the cache.
    if (auto* predator = filterFor("Predator")) predator->setValue("inputScanlinesAngle", scanlinesAngle);
    if (auto* rainbow = filterFor("Rainbow")) rainbow->setValue("inputAngle", scanlinesAngle);

    const double now = base::Clock::current().wallTime().unixTime();
    if (effectId == "Kaleidoscope") {
        if (auto* kaleidoscope = filterFor("Kaleidoscope")) {
            kaleidoscope->setValue("inputPoint", imaging::Vector{w * 0.5, h * 0.5});
            kaleidoscope->setValue("inputSize", diagonal * 0.5);
            // The wall clock drives the animation, so no frame state is needed: a full turn takes
            // 2 pi seconds, about 6.3.
            kaleidoscope->setValue("inputRotation", std::fmod(now, 2 * std::numbers::pi));
        }
    } else if (effectId == "Rainbow") {
        // Halving the seconds makes the hue go round once every 2 seconds; the remainder stays
        // below 1.
        if (auto* rainbow = filterFor("Rainbow")) rainbow->setValue("inputHueShift", std::fmod(now * 0.5, 1.0));
    }

    // Stays the result for "None", an unknown identifier or an effect whose filter could not be
    // made.
    imaging::Image output = image;
    if (auto found = effectFilters_.find(effectId); found != effectFilters_.end()) {
        imaging::Filter& filter = *found->second;
        filter.setValue("inputImage", image);
        output = filter.outputImage();
        // The cached filter would otherwise hold on to this image until its next use. The output
        // has to be taken first.
        filter.setValue("inputImage", imaging::Parameter());
        // A failed render gives an empty image, not the unfiltered one, so the caller can tell the
        // difference.
        if (!output) return {};
        if (effectId == "DotScreen") {
            // Time 0.25 is a quarter of the way to the halftone: a pixel of 0.8 under a black dot
            // becomes 0.6. The vibrance step then works on that blend.
            imaging::Image blend = image.applyingFilter(
                "CIDissolveTransition", {{"inputTargetImage", output}, {"inputTime", 0.25}});
            output = blend.applyingFilter("CIVibrance", {{"inputAmount", 0.75}});
        }
    }
    // Filters may draw beyond the picture, so the result is cut back to the input's extent.
    return output.cropped(extent);
}
