// ZOVFilterSplashEffectManager: the eighteen filter-splash effects and their application to an image at a
// strength, optionally through a mask.
#pragma once

#include "effects/core/ZOVEffectPickerSourceProtocol.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Image.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {
class Context;
}

class ZOVFilterSplashEffectManager : public ZOVEffectPickerSourceProtocol {
public:
    // Not safe to share between threads: every call writes the shared filter instances and the cache.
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

    // Every identifier, in table order.
    std::vector<std::string> allEffectIDs() const override;
    // The picker's one page of nine.
    const std::vector<std::vector<std::string>>& effectPageFilterIDs() const override {
        return effectPageFilterIDs_;
    }
    // Whether the painted mask reveals the unfiltered input rather than the effect.
    bool isInverseEffect(const std::string& effectId) const;

    double strength() const { return strength_; }
    void setStrength(double strength) { strength_ = strength; }
    const imaging::Image& maskImage() const { return maskImage_; }
    void setMaskImage(imaging::Image mask) { maskImage_ = std::move(mask); }
    imaging::ColorSpace intermediateColorSpace() const { return intermediateColorSpace_; }
    const std::shared_ptr<imaging::Context>& ciContext() const { return ciContext_; }

private:
    imaging::Image effectOutput(const imaging::Image& image, const std::string& effectId,
                                const std::shared_ptr<imaging::Filter>& filter);

    std::shared_ptr<imaging::Context> ciContext_;
    imaging::ColorSpace intermediateColorSpace_;
    double strength_ = 1;
    imaging::Image maskImage_;
    std::map<std::string, std::shared_ptr<imaging::Filter>> effectFilters_;
    std::vector<std::vector<std::string>> effectPageFilterIDs_;
    std::map<std::string, imaging::Image> outputImageCache_;
    std::shared_ptr<imaging::Filter> blurFilter_, sharpenFilter_, developFilter_, presenceFilter_,
        radialWavesFilter_, imageCollageFilter_;
};
