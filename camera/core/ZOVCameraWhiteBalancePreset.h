// ZOVCameraWhiteBalancePreset: the camera's white-balance presets (manual, automatic, five light
// sources and the custom preset the user stores) with their temperature, tint and icon.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"

enum ZOVCameraWhiteBalancePresetType : std::int64_t {
    ZOVCameraWhiteBalancePresetCustom = -1,
    ZOVCameraWhiteBalancePresetManual = 0,
    ZOVCameraWhiteBalancePresetAuto = 1,
    ZOVCameraWhiteBalancePresetDaylight = 2,
    ZOVCameraWhiteBalancePresetCloudy = 3,
    ZOVCameraWhiteBalancePresetShade = 4,
    ZOVCameraWhiteBalancePresetTungsten = 5,
    ZOVCameraWhiteBalancePresetFluorescent = 6,
};

// Immutable after creation.
class ZOVCameraWhiteBalancePreset {
public:
    static constexpr const char* kCustomPresetKey = "Camera.CustomWhiteBalancePreset";
    static constexpr double kDefaultCustomTemperature = 5500;
    static constexpr double kDefaultCustomTint = 0;

    // A preset of `type`; temperature and tint are absent for the manual and automatic presets.
    // `iconImageName` names the bundle image of its icon.
    ZOVCameraWhiteBalancePreset(std::int64_t type, std::optional<double> temperature,
                                std::optional<double> tint, std::string iconImageName);

    static std::shared_ptr<ZOVCameraWhiteBalancePreset> manualPreset();
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> autoPreset();
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> daylightPreset();
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> cloudyPreset();
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> shadePreset();
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> tungstenPreset();
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> fluorescentPreset();
    // The stored custom preset: "Camera.CustomWhiteBalancePreset" when it is an array of two numbers,
    // else 5500 K with tint 0.
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> customPreset();
    // The preset of a type through the accessors above; none for a type outside the table.
    static std::shared_ptr<ZOVCameraWhiteBalancePreset> presentWithType(std::int64_t type);
    // Stores [temperature, tint] as two doubles under "Camera.CustomWhiteBalancePreset".
    static void storeCustomPresetWithTemperature(double temperature, double tint);

    std::int64_t type() const { return type_; }
    std::optional<double> temperature() const { return temperature_; }
    std::optional<double> tint() const { return tint_; }
    const std::string& iconImageName() const { return iconImageName_; }
    ui::Image iconImage() const;

private:
    std::int64_t type_;
    std::optional<double> temperature_;
    std::optional<double> tint_;
    std::string iconImageName_;
};
