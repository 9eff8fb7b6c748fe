// The devices' one conversion between white-balance gains and a light's temperature and tint: the
// light of a black body (tinted along green-magenta) in linear sRGB, and the gains that make it grey.
#pragma once

#include "platform/capture/Types.h"

#include <array>

namespace capture::detail {

inline constexpr float kMaxWhiteBalanceGain = 8.0f;
inline constexpr double kMinTemperature = 1667, kMaxTemperature = 25000;

// Linear sRGB of the light, green 1 (before the tint).
std::array<double, 3> blackBodyRGB(double kelvin);
// The light of that temperature and tint as the sensor sees it (positive tint: magenta, less green),
// green 1 before the tint.
std::array<double, 3> lightRGB(double kelvin, double tint);
// Gains that make the light grey; the smallest gain is 1.
WhiteBalanceGains gainsForTemperatureAndTint(double kelvin, double tint);
WhiteBalanceTemperatureAndTint temperatureAndTintForGains(WhiteBalanceGains gains);

}  // namespace capture::detail
