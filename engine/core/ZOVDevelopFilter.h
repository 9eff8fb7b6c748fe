// ZOVDevelopFilter: every tone and colour develop adjustment in one step — the settings are baked
// into a colour cube on the CPU (kept until an input changes) and applied with the colour-cube filter.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ZOVAdvancedColorLUTGenerator.h"
#include "platform/imaging/Filter.h"

class ZOVDevelopFilter : public imaging::Filter {
public:
    ZOVDevelopFilter();

    // Registers "ZOVDevelopFilter" with the filter registry.
    static void registerFilter();

    // Every input key but the image, in declaration order.
    static const std::vector<std::string>& developInputKeys();

    // The 46 published attributes (the published inputs and "inputAdvancedColorMode").
    std::vector<imaging::InputAttributes> inputAttributes() const override;
    std::vector<imaging::InputAttributes> customAttributes() const { return inputAttributes(); }

    // Whether any input departs from identity.
    bool isActive() const;
    // The input image itself at identity; otherwise the image through the current cube.
    imaging::Image outputImage() const override;
    // Regenerates the cube when an input changed since it was made.
    void updateColorCubeData() const;

    const std::optional<base::Data>& colorCubeData() const { return colorCubeData_; }
    std::optional<int> colorCubeDimension() const { return colorCubeDimension_; }
    const std::map<std::string, imaging::Parameter>& colorCubeInputValues() const { return colorCubeInputValues_; }
    // The generator, made on first use (null before).
    const ZOVAdvancedColorLUTGenerator* lutGenerator() const { return lutGenerator_.get(); }
    const imaging::Filter* colorCubeFilter() const { return colorCubeFilter_.get(); }
    // How many cubes this filter has generated.
    int generationCount() const { return generations_; }

    // The generator settings the inputs stand for (absent numbers read as 0, warnings as false).
    DevelopSettings settingsFromInputs() const;

private:
    mutable std::map<std::string, imaging::Parameter> colorCubeInputValues_;
    mutable std::optional<base::Data> colorCubeData_;
    mutable std::optional<int> colorCubeDimension_;
    mutable std::unique_ptr<ZOVAdvancedColorLUTGenerator> lutGenerator_;
    mutable std::shared_ptr<imaging::Filter> colorCubeFilter_;
    mutable int generations_ = 0;
};
