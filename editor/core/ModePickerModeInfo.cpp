/*
 * Ties one mode to the document objects that its paths name. setFilterConfiguration() looks the
 * paths up once and keeps the results; hasAdjustments() and resetAdjustments() then work on those
 * kept objects without another lookup, so a change of document needs a new
 * setFilterConfiguration() call first.
 */
#include "editor/core/ModePickerModeInfo.h"

#include "editmodel/core/FilterConfigurationSet.h"

std::shared_ptr<ModePickerModeInfo> ModePickerModeInfo::modeInfoWithMode(ModePickerMode mode,
                                                                         std::string displayName,
                                                                         const std::string& imageName,
                                                                         std::vector<std::string> paths) {
    return std::make_shared<ModePickerModeInfo>(mode, std::move(displayName), imageName, std::move(paths));
}

ModePickerModeInfo::ModePickerModeInfo(ModePickerMode mode, std::string displayName,
                                       const std::string& imageName,
                                       std::vector<std::string> filterParameterPaths)
    : mode_(mode),
      displayName_(std::move(displayName)),
      image_(ui::Image::named(imageName)),
      filterParameterPaths_(std::move(filterParameterPaths)) {}

void ModePickerModeInfo::setFilterConfiguration(const FilterConfigurationSet* config) {
    if (!config || filterParameterPaths_.empty()) {
        // Unset differs from an empty list: unset means no document or no paths, while empty means
        // that no path resolved.
        filterParameterConfigs_.reset();
        return;
    }
    std::vector<std::shared_ptr<ConfigurationProtocol>> configs;
    for (const auto& path : filterParameterPaths_) {
        // Skipped paths leave no gap, so an index into the results need not match the index of its
        // path.
        if (auto resolved = config->configurationNamed(path)) configs.push_back(std::move(resolved));
    }
    filterParameterConfigs_ = std::move(configs);
}

bool ModePickerModeInfo::hasAdjustments() const {
    if (!filterParameterConfigs_) return false;
    // One changed object is enough: a single set colour marks Color EQ with its 24 paths.
    for (const auto& config : *filterParameterConfigs_) {
        if (config->isSet()) return true;
    }
    return false;
}

void ModePickerModeInfo::resetAdjustments() {
    if (!filterParameterConfigs_) return;
    for (const auto& config : *filterParameterConfigs_) config->resetToDefaults();
}
