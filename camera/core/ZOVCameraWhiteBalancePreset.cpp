/*
 * Builds white-balance presets, each a small value object holding a type, an optional temperature
 * and tint, and an icon name. The built-in presets come from constants, while the custom one is
 * read from the user defaults each time it is asked for. A numeric type is turned into a preset by
 * a switch that hands over to the matching factory. Storing a custom preset changes only the
 * defaults, so objects handed out earlier keep their old numbers and a new one must be requested
 * to see the change.
 */
#include "camera/core/ZOVCameraWhiteBalancePreset.h"

#include "platform/base/UserDefaults.h"

// Stores the arguments as given, without checking that the numbers suit the type; the factories
// below keep that pairing right.
ZOVCameraWhiteBalancePreset::ZOVCameraWhiteBalancePreset(std::int64_t type, std::optional<double> temperature,
                                                         std::optional<double> tint,
                                                         std::string iconImageName)
    : type_(type), temperature_(temperature), tint_(tint), iconImageName_(std::move(iconImageName)) {}

// Each call makes a new object, here and in the other factories, so compare presets by type() and
// not by pointer. Both numbers are absent, which differs from a tint of 0: a caller must test the
// optionals before reading them.
std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::manualPreset() {
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetManual, std::nullopt,
                                                         std::nullopt, "WBManual");
}

std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::autoPreset() {
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetAuto, std::nullopt,
                                                         std::nullopt, "WBAuto");
}

// The tint of 0 is a real value here, so both optionals are set, as in the other light-source
// presets.
std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::daylightPreset() {
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetDaylight, 5200, 0,
                                                         "WBDaylight");
}

std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::cloudyPreset() {
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetCloudy, 6000, 0,
                                                         "WBCloudy");
}

std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::shadePreset() {
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetShade, 8000, 0,
                                                         "WBShade");
}

std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::tungstenPreset() {
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetTungsten, 3000, 0,
                                                         "WBTungsten");
}

// The one built-in light source with a tint other than 0.
std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::fluorescentPreset() {
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetFluorescent, 4000, 21,
                                                         "WBFluorescent");
}

// The two numbers are taken together or not at all. A stored [6500, 10] gives 6500 and 10, while
// [6500] alone gives 5500 and 0, not 6500 with a default tint.
std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::customPreset() {
    double temperature = kDefaultCustomTemperature, tint = kDefaultCustomTint;
    base::Value stored = base::UserDefaults::standard().objectForKey(kCustomPresetKey);
    // Anything but an array of two numbers is not a stored preset (a hand-edited or foreign value).
    if (const base::Array* values = stored.arrayValue();
        values && values->size() == 2 && (*values)[0].isNumber() && (*values)[1].isNumber()) {
        temperature = (*values)[0].toDouble();
        tint = (*values)[1].toDouble();
    }
    return std::make_shared<ZOVCameraWhiteBalancePreset>(ZOVCameraWhiteBalancePresetCustom, temperature, tint,
                                                         "WBCustom");
}

// Type -1 reads the user defaults through customPreset, so its result can change between calls;
// types 0 to 6 give fixed values. Any other number, such as 7, gives a null pointer that the
// caller must check for.
std::shared_ptr<ZOVCameraWhiteBalancePreset> ZOVCameraWhiteBalancePreset::presentWithType(std::int64_t type) {
    switch (type) {
        case ZOVCameraWhiteBalancePresetCustom:
            return customPreset();
        case ZOVCameraWhiteBalancePresetManual:
            return manualPreset();
        case ZOVCameraWhiteBalancePresetAuto:
            return autoPreset();
        case ZOVCameraWhiteBalancePresetDaylight:
            return daylightPreset();
        case ZOVCameraWhiteBalancePresetCloudy:
            return cloudyPreset();
        case ZOVCameraWhiteBalancePresetShade:
            return shadePreset();
        case ZOVCameraWhiteBalancePresetTungsten:
            return tungstenPreset();
        case ZOVCameraWhiteBalancePresetFluorescent:
            return fluorescentPreset();
        default:
            return nullptr;
    }
}

// The order matters, because customPreset tells the two numbers apart only by position, and it
// accepts exactly two elements.
void ZOVCameraWhiteBalancePreset::storeCustomPresetWithTemperature(double temperature, double tint) {
    base::UserDefaults::standard().setValue(kCustomPresetKey, base::Value(base::Array{temperature, tint}));
}

// Looks the image up by name on each call; the preset itself holds only the name.
ui::Image ZOVCameraWhiteBalancePreset::iconImage() const {
    return ui::Image::named(iconImageName_);
}
