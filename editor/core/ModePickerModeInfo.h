// ModePickerModeInfo: one editor mode as the tool strip shows it, bound to the edit document it marks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editmodel/core/ConfigurationProtocol.h"
#include "editor/core/ModePickerMode.h"
#include "platform/ui/Image.h"

class FilterConfigurationSet;

class ModePickerModeInfo {
public:
    // The image is loaded by name from the bundle at once; the name is not kept.
    static std::shared_ptr<ModePickerModeInfo> modeInfoWithMode(
        ModePickerMode mode, std::string displayName, const std::string& imageName,
        std::vector<std::string> filterParameterPaths);
    ModePickerModeInfo(ModePickerMode mode, std::string displayName, const std::string& imageName,
                       std::vector<std::string> filterParameterPaths);

    ModePickerMode mode() const { return mode_; }
    const std::string& displayName() const { return displayName_; }
    const ui::Image& image() const { return image_; }
    const std::vector<std::string>& filterParameterPaths() const { return filterParameterPaths_; }
    // The document objects the paths resolve to (unresolvable paths skipped); none before a document is
    // given and none for a mode without paths.
    const std::optional<std::vector<std::shared_ptr<ConfigurationProtocol>>>& filterParameterConfigs() const {
        return filterParameterConfigs_;
    }

    // Resolves the paths in the document (none clears them).
    void setFilterConfiguration(const FilterConfigurationSet* config);
    // Some resolved object is away from its default.
    bool hasAdjustments() const;
    // Puts every resolved object back to its default (nothing is redrawn or recorded).
    void resetAdjustments();

private:
    ModePickerMode mode_;
    std::string displayName_;
    ui::Image image_;
    std::vector<std::string> filterParameterPaths_;
    std::optional<std::vector<std::shared_ptr<ConfigurationProtocol>>> filterParameterConfigs_;
};

using ModePickerModeInfoPtr = std::shared_ptr<ModePickerModeInfo>;
