// FilterConfigurationSet: the edit document, thirteen named filters of parameters found by dotted paths.
#pragma once

#include "editmodel/core/FilterConfiguration.h"
#include "editmodel/core/FilterSettings.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class FilterConfigurationSet {
public:
    static constexpr std::int64_t kNotFound = FilterConfiguration::kNotFound;

    // A complete document with every parameter at its default.
    FilterConfigurationSet();

    // Look-up (failures give nothing and log the document's texts).
    FilterConfigurationPtr filterConfigurationNamed(std::string_view name) const;
    // One to three parts: a filter, its parameter or that parameter's sub-parameter.
    std::shared_ptr<ConfigurationProtocol> configurationNamed(std::string_view path) const;
    // Two or more parts: a parameter or sub-parameter at any depth.
    ParameterConfigurationPtr parameterConfigurationNamed(std::string_view path) const;

    std::size_t filterCount() const { return filterNames_.size(); }
    const std::vector<std::string>& filterNames() const { return filterNames_; }
    const std::map<std::string, FilterConfigurationPtr, std::less<>>& filterConfigurations() const {
        return filterConfigurations_;
    }
    FilterConfigurationPtr filterConfigurationAtIndex(std::uint64_t index) const;
    std::int64_t indexOfFilterNamed(std::string_view name) const;

    FilterConfigurationPtr tuneFilterConfiguration() const { return filterConfigurationNamed("Tune"); }
    FilterConfigurationPtr detailFilterConfiguration() const { return filterConfigurationNamed("Detail"); }
    FilterConfigurationPtr geometryFilterConfiguration() const {
        return filterConfigurationNamed("Geometry");
    }
    FilterConfigurationPtr vignetteFilterConfiguration() const {
        return filterConfigurationNamed("Vignette");
    }
    FilterConfigurationPtr focusFilterConfiguration() const { return filterConfigurationNamed("Focus"); }
    FilterConfigurationPtr colorCubeFilterConfiguration() const {
        return filterConfigurationNamed("ColorCube");
    }
    FilterConfigurationPtr texturizeFilterConfiguration() const {
        return filterConfigurationNamed("Texturize");
    }
    FilterConfigurationPtr effectFilterConfiguration() const { return filterConfigurationNamed("Effect"); }
    FilterConfigurationPtr filterSplashEffectConfiguration() const {
        return filterConfigurationNamed("FilterSplashEffect");
    }
    FilterConfigurationPtr maskFilterConfiguration() const { return filterConfigurationNamed("Mask"); }
    FilterConfigurationPtr stickersFilterConfiguration() const {
        return filterConfigurationNamed("Stickers");
    }
    FilterConfigurationPtr frameFilterConfiguration() const { return filterConfigurationNamed("Frame"); }
    FilterConfigurationPtr textFilterConfiguration() const { return filterConfigurationNamed("Text"); }
    ParameterConfigurationPtr whiteBalanceParameterConfiguration() const {
        return parameterConfigurationNamed("Tune.WhiteBalance");
    }

    // Settings out.
    FilterSettings filterSettingsFilteredNonDefaults(bool filtered) const;
    FilterSettings filterSettings() const { return filterSettingsFilteredNonDefaults(false); }
    FilterSettings activeFilterSettings() const { return filterSettingsFilteredNonDefaults(true); }
    FilterSettings filterSettingsForFilters(const std::vector<std::string>& names) const;

    // Settings in: a merge; names the document lacks and values of the wrong kind are logged and skipped.
    void applySettings(const FilterSettings& settings);
    void applySettings(const base::Value& settings);
    void setFilterSettings(const FilterSettings& settings);
    void copyFilterParameterValuesForFilterNamed(std::string_view name, const FilterConfigurationSet& source);
    void copyFilterParameterValuesForFilterNamed(std::string_view name,
                                                 const std::vector<std::string>& parameters,
                                                 const FilterConfigurationSet& source);

    // State.
    void resetToDefaults();
    bool allPararametersAreDefaults() const;
    void setAsShotWhiteBalanceTemperature(double temperature, double tint);
    void setFilterConfiguration(const FilterConfigurationPtr& filter);
    // Rewrites Stickers.StickerDefinitions so each sticker keeps its spot on the photo when the current
    // Geometry filter is replaced by `geometry` (none: the default geometry).
    void transformStickerDefinitionsWithGeometry(const FilterConfigurationPtr& geometry, double imageWidth,
                                                 double imageHeight);

    // A new document carrying this one's values (not its changed defaults).
    std::unique_ptr<FilterConfigurationSet> copy() const;

    // The frame definition of a new document: the empty frame's configuration property list.
    static base::Dictionary defaultFrameDefinition();

private:
    std::map<std::string, FilterConfigurationPtr, std::less<>> filterConfigurations_;
    std::vector<std::string> filterNames_;
};
