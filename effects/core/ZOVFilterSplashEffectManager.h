// ZOVFilterSplashEffectManager: the eighteen filter-splash effects and their application to an image at a
// strength, optionally through a mask.
#pragma once

#include "effects/core/ZOVEffectPickerSourceProtocol.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Image.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace imaging {
class Context;
}

class ZOVFilterSplashEffectManager : public ZOVEffectPickerSourceProtocol {
public:
    // Any thread: the filter instances and the cache are used under one lock, held while a graph is built
    // (a filter's first graph loads and checks its kernel); the strength and the mask under another that
    // is never held across a build, so that setting them waits for no graph.
    ZOVFilterSplashEffectManager(std::shared_ptr<imaging::Context> ciContext,
                                 imaging::ColorSpace intermediateColorSpace);

    // The display name of an identifier ("Duotone" -> "Rust"); none for another string.
    std::optional<std::string> displayNameForEffect(const std::string& effectId) const override;
    // The filter object of an identifier; null for "StainedGlass", for unknown identifiers and for filters
    // that are not registered in this process.
    std::shared_ptr<imaging::Filter> filterForEffect(const std::string& effectId) const;
    // The input with the effect applied at the current strength, through the mask when one is set; the
    // null image when the effect cannot be drawn.
    imaging::Image imageWithEffect(const imaging::Image& image, const std::string& effectId) override;
    // How many effect graphs were built on a thread so far (for the tests of what runs where).
    std::size_t graphsBuiltOn(std::thread::id thread) const;

    // Every identifier, in table order.
    std::vector<std::string> allEffectIDs() const override;
    // The picker's one page of nine.
    const std::vector<std::vector<std::string>>& effectPageFilterIDs() const override {
        return effectPageFilterIDs_;
    }
    // Whether the painted mask reveals the unfiltered input rather than the effect.
    bool isInverseEffect(const std::string& effectId) const;

    double strength() const;
    void setStrength(double strength);
    imaging::Image maskImage() const;
    void setMaskImage(imaging::Image mask);
    imaging::ColorSpace intermediateColorSpace() const { return intermediateColorSpace_; }
    const std::shared_ptr<imaging::Context>& ciContext() const { return ciContext_; }

private:
    imaging::Image effectOutput(const imaging::Image& image, const std::string& effectId,
                                const std::shared_ptr<imaging::Filter>& filter);

    std::shared_ptr<imaging::Context> ciContext_;
    imaging::ColorSpace intermediateColorSpace_;
    mutable std::mutex settingsMutex_;  // strength_ and maskImage_
    double strength_ = 1;
    imaging::Image maskImage_;
    mutable std::mutex graphMutex_;  // the filters' inputs, the cache and the count of graphs built
    std::map<std::string, std::shared_ptr<imaging::Filter>> effectFilters_;  // fixed after construction
    std::vector<std::vector<std::string>> effectPageFilterIDs_;
    // An effect's output for the input it was made of (another input makes it again).
    struct CachedOutput {
        imaging::Image input, output;
    };
    std::map<std::string, CachedOutput> outputImageCache_;
    std::map<std::thread::id, std::size_t> graphsBuilt_;
    std::shared_ptr<imaging::Filter> blurFilter_, sharpenFilter_, developFilter_, presenceFilter_,
        radialWavesFilter_, imageCollageFilter_;
};
