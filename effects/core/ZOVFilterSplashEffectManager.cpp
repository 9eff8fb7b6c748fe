/*
 * Applies one named effect to an image, at a strength and through an optional mask, by building a
 * graph of imaging filters. A constant table ties identifiers to filter names and flags; the
 * constructor turns it into a map of filter instances that later calls reuse. imageWithEffect
 * copies the settings, writes the inputs that depend on strength and size, takes the output from
 * the cache or from effectOutput, then blends. The instances keep their inputs between calls, so
 * writing inputs and reading the output happen under one lock.
 */
#include "effects/core/ZOVFilterSplashEffectManager.h"

#include "engine/core/ZOVEngineFilters.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/imaging/Parameter.h"

#include <algorithm>
#include <cmath>

namespace {

struct EffectRow {
    const char* identifier;
    const char* displayName;
    const char* filterName;  // null: drawn by a filter made for each computation
    bool inverse;
    bool matched;  // the filter runs on the input converted into the intermediate colour space
};

// The table of effects; identifiers are stored in edit documents and never change.
constexpr EffectRow kEffects[] = {
    {"ColorSplash", "Color Splash", "ZOVDevelopFilter", true, true},
    {"Noir", "Noir", "CIPhotoEffectNoir", true, true},
    {"Fade", "Fade", "CIPhotoEffectFade", true, true},
    {"Sepia", "Sepia", "CISepiaTone", true, false},
    {"Cyanotype", "Cyanotype", "CIColorMonochrome", true, false},
    {"Duotone", "Rust", "CIFalseColor", true, false},
    {"DotScreen", "Dot Screen", "CIDotScreen", true, false},
    {"HatchedScreen", "Hatched Screen", "CIHatchedScreen", true, false},
    {"LineScreen", "Line Screen", "CILineScreen", true, false},
    {"Blur", "Blur", "ZOVBlurFilter", false, false},
    {"Smooth", "Smooth", "ZOVPresenceFilter", false, false},
    {"Sharpen", "Sharpen", "ZOVSharpenFilter", false, false},
    {"Brighten", "Brighten", "ZOVDevelopFilter", false, false},
    {"Darken", "Darken", "ZOVDevelopFilter", false, false},
    {"Collage", "Collage", "ZOVImageCollageFilter", true, false},
    {"StainedGlass", "Stained Glass", nullptr, true, false},
    {"RadialWaves", "Radial Waves", "ZOVRadialWavesFilter", true, false},
    {"Pixellate", "Pixellate", "CIPixellate", false, false},
};

const EffectRow* rowForEffect(const std::string& effectId) {
    for (const EffectRow& row : kEffects)
        if (effectId == row.identifier) return &row;
    return nullptr;
}

imaging::Color rgb(double red, double green, double blue) {
    return imaging::Color{red, green, blue, 1, imaging::ColorSpace::SRGB};
}

}  // namespace

ZOVFilterSplashEffectManager::ZOVFilterSplashEffectManager(std::shared_ptr<imaging::Context> ciContext,
                                                           imaging::ColorSpace intermediateColorSpace)
    : ciContext_(std::move(ciContext)), intermediateColorSpace_(intermediateColorSpace) {
    // The effects are made by filter name: the engine's own filters are there whether or not start-up
    // registered them (a name registered already keeps its filter).
    registerEngineFilters();
    blurFilter_ = imaging::Filter::create("ZOVBlurFilter");
    sharpenFilter_ = imaging::Filter::create("ZOVSharpenFilter");
    developFilter_ = imaging::Filter::create("ZOVDevelopFilter");
    presenceFilter_ = imaging::Filter::create("ZOVPresenceFilter");
    radialWavesFilter_ = imaging::Filter::create("ZOVRadialWavesFilter");
    imageCollageFilter_ = imaging::Filter::create("ZOVImageCollageFilter");

    for (const EffectRow& row : kEffects) {
        // Building a std::string from a null pointer is undefined, so the row without a filter
        // name, StainedGlass, has to be left out before the next line.
        if (!row.filterName) continue;
        std::string filterName = row.filterName;
        std::shared_ptr<imaging::Filter> filter;
        // Rows naming an engine filter share the member's instance: ColorSplash, Brighten and
        // Darken all point at developFilter_. What one of them writes into it is still there when
        // the next one runs.
        if (filterName == "ZOVDevelopFilter")
            filter = developFilter_;
        else if (filterName == "ZOVBlurFilter")
            filter = blurFilter_;
        else if (filterName == "ZOVSharpenFilter")
            filter = sharpenFilter_;
        else if (filterName == "ZOVPresenceFilter")
            filter = presenceFilter_;
        else if (filterName == "ZOVRadialWavesFilter")
            filter = radialWavesFilter_;
        else if (filterName == "ZOVImageCollageFilter")
            filter = imageCollageFilter_;
        else
            filter = imaging::Filter::create(filterName);
        // An effect whose filter could not be made gets no map entry; filterForEffect then returns
        // null and imageWithEffect the null image.
        if (filter)
            effectFilters_[row.identifier] = filter;
        else
            base::logf("ZOVFilterSplashEffectManager: no filter named %s, the effect %s shows nothing",
                       filterName.c_str(), row.identifier);
    }
    if (auto filter = filterForEffect("Cyanotype")) filter->setValue("inputColor", rgb(0.031, 0.153, 0.671));
    if (auto filter = filterForEffect("Duotone")) {
        filter->setValue("inputColor0", rgb(0.331, 0, 0));
        filter->setValue("inputColor1", rgb(1, 1, 0.6));
    }
    for (const char* screen : {"DotScreen", "HatchedScreen", "LineScreen"})
        if (auto filter = filterForEffect(screen)) filter->setValue("inputWidth", 1.5);
    if (radialWavesFilter_) radialWavesFilter_->setValue("inputStrength", 0.5);

    effectPageFilterIDs_ = {
        {"ColorSplash", "Noir", "Sepia", "Pixellate", "Blur", "Smooth", "Sharpen", "Collage", "RadialWaves"}};
}

std::optional<std::string> ZOVFilterSplashEffectManager::displayNameForEffect(
    const std::string& effectId) const {
    const EffectRow* row = rowForEffect(effectId);
    if (!row) return std::nullopt;
    return base::localized(row->displayName);
}

std::shared_ptr<imaging::Filter> ZOVFilterSplashEffectManager::filterForEffect(
    const std::string& effectId) const {
    auto found = effectFilters_.find(effectId);
    return found == effectFilters_.end() ? nullptr : found->second;
}

std::vector<std::string> ZOVFilterSplashEffectManager::allEffectIDs() const {
    std::vector<std::string> identifiers;
    for (const EffectRow& row : kEffects) identifiers.emplace_back(row.identifier);
    return identifiers;
}

bool ZOVFilterSplashEffectManager::isInverseEffect(const std::string& effectId) const {
    const EffectRow* row = rowForEffect(effectId);
    return row && row->inverse;
}

// Runs with graphMutex_ held by imageWithEffect, since it writes into a shared filter instance.
// Inputs that depend on strength must be set before the call, because the output is read here.
imaging::Image ZOVFilterSplashEffectManager::effectOutput(const imaging::Image& image,
                                                          const std::string& effectId,
                                                          const std::shared_ptr<imaging::Filter>& filter) {
    const EffectRow* row = rowForEffect(effectId);
    if (!row) return {};
    if (filter) {
        // Matched rows are converted into the intermediate space here and back out of it below;
        // doing one without the other would shift the colours.
        imaging::Image input =
            row->matched ? image.colorMatchedFromWorkingSpace(intermediateColorSpace_) : image;
        filter->setValue("inputImage", input);
        imaging::Image output = filter->outputImage();
        if (output && effectId == "Pixellate") output = output.cropped(image.extent());
        if (output && row->matched) output = output.colorMatchedToWorkingSpace(intermediateColorSpace_);
        return output;
    }
    if (effectId == "StainedGlass") {
        if (auto stainedGlass = imaging::Filter::create("ZOVStainedGlassFilter")) {
            stainedGlass->setValue("inputImage", image);
            return stainedGlass->outputImage();
        }
    }
    return {};
}

double ZOVFilterSplashEffectManager::strength() const {
    std::lock_guard lock(settingsMutex_);
    return strength_;
}

void ZOVFilterSplashEffectManager::setStrength(double strength) {
    std::lock_guard lock(settingsMutex_);
    strength_ = strength;
}

imaging::Image ZOVFilterSplashEffectManager::maskImage() const {
    std::lock_guard lock(settingsMutex_);
    return maskImage_;
}

void ZOVFilterSplashEffectManager::setMaskImage(imaging::Image mask) {
    std::lock_guard lock(settingsMutex_);
    maskImage_ = std::move(mask);
}

std::size_t ZOVFilterSplashEffectManager::graphsBuiltOn(std::thread::id thread) const {
    std::lock_guard lock(graphMutex_);
    auto found = graphsBuilt_.find(thread);
    return found == graphsBuilt_.end() ? 0 : found->second;
}

imaging::Image ZOVFilterSplashEffectManager::imageWithEffect(const imaging::Image& image,
                                                             const std::string& effectId) {
    if (!image) return {};
    // Both settings are copied before graphMutex_ is taken, so the two mutexes are never held
    // together, and a setter called during a build affects a later call.
    const double s = strength();
    const imaging::Image maskImage = this->maskImage();
    std::lock_guard lock(graphMutex_);
    // Counted ahead of the cache lookup, so a call answered from the cache adds one too; a null
    // input adds none.
    ++graphsBuilt_[std::this_thread::get_id()];
    const base::Rect extent = image.extent();
    const double w = extent.width(), h = extent.height();
    const float diagonal = std::sqrt(float(w * w + h * h));

    // The width follows the picture: 3000 by 4000 pixels has a diagonal of 5000 and gives 25. It
    // depends on the image alone, so a cached screen output stays right for that image.
    for (const char* screen : {"DotScreen", "HatchedScreen", "LineScreen"})
        if (auto filter = filterForEffect(screen)) filter->setValue("inputWidth", double(diagonal / 200));

    std::shared_ptr<imaging::Filter> filter = filterForEffect(effectId);
    if (filter) {
        if (effectId == "Blur")
            filter->setValue("inputNormalizedBlurRadius", 0.01 * s);
        else if (effectId == "Smooth")
            filter->setValue("inputClarity", -s);
        else if (effectId == "Sharpen")
            filter->setValue("inputAmount", s);
        else if (effectId == "Brighten" || effectId == "Darken") {
            // Strength 0.5 gives an exposure of 1 for Brighten and -1 for Darken. Saturation is
            // written as well, because ColorSplash leaves its own value in the shared develop
            // filter.
            filter->setValue("inputExposure", effectId == "Brighten" ? 2 * s : -2 * s);
            filter->setValue("inputSaturation", 0.0);
        } else if (effectId == "ColorSplash") {
            // Exposure goes back to zero for the same reason: an earlier Brighten would otherwise
            // lighten the colour splash.
            filter->setValue("inputSaturation", -s);
            filter->setValue("inputExposure", 0.0);
        } else if (effectId == "Pixellate") {
            // A diagonal of 5000 gives a scale of about 66.7 at full strength and 33.3 at half;
            // diagonals under 750 are held at 10 before the strength is applied.
            filter->setValue("inputScale", s * double(std::max(diagonal / 75.0f, 10.0f)));
        }
    }
    // Without the null test, the null filter of StainedGlass would equal an engine filter that
    // could not be made.
    const bool sharedInstance =
        filter && (filter == blurFilter_ || filter == sharpenFilter_ || filter == developFilter_);
    // These effects take the strength as a filter input, so an output kept for one strength would
    // be wrong at another. The dissolve below skips them too, as it would weaken them a second
    // time.
    const bool cacheable = !sharedInstance && effectId != "Pixellate";

    imaging::Image output;
    auto cached = outputImageCache_.find(effectId);
    // There is one entry per effect, used again for the image it was made from; another input
    // overwrites it.
    if (cached != outputImageCache_.end() && cached->second.input.isSameImage(image)) {
        output = cached->second.output;
    } else {
        output = effectOutput(image, effectId, filter);
        // A null output is not stored, so the next call tries again.
        if (!output) return {};
        if (cacheable) outputImageCache_[effectId] = {image, output};
    }

    // The cached image itself stays undissolved. Strength 0.25 gives a quarter of the effect over
    // three quarters of the input; at 1 or more the step falls away.
    if (cacheable && s < 1) {
        output =
            image.applyingFilter("CIDissolveTransition", {{"inputTargetImage", output}, {"inputTime", s}});
    }
    if (maskImage) {
        const base::Rect maskExtent = maskImage.extent();
        // Stretches the mask over the image: 1024 by 768 on 4096 by 3072 is scaled by 4. The
        // mask's sides are divisors and must not be zero.
        imaging::Image mask = maskImage.transformed(
            base::AffineTransform::scale(w / maskExtent.width(), h / maskExtent.height()));
        // CIBlendWithMask shows its input where the mask is white and the background where it is
        // black. Inverse effects therefore pass the untouched image as input and the effect as
        // background, the others the reverse.
        if (isInverseEffect(effectId))
            output = image.applyingFilter("CIBlendWithMask",
                                          {{"inputBackgroundImage", output}, {"inputMaskImage", mask}});
        else
            output = output.applyingFilter("CIBlendWithMask",
                                           {{"inputBackgroundImage", image}, {"inputMaskImage", mask}});
    }
    return output;
}
