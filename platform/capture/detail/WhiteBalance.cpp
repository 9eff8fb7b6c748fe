/*
 * Converts between a light's temperature and tint and the gains that turn it grey. The forward way
 * goes from the black body's colour to the sensor's view of it and inverts that; the way back
 * searches the same forward model, so a change to the model carries over to both.
 */
#include "platform/capture/detail/WhiteBalance.h"

#include <algorithm>
#include <cmath>

namespace capture::detail {
namespace {

constexpr double kTintScale = 300.0;

}  // namespace

std::array<double, 3> blackBodyRGB(double kelvin) {
    double t = std::clamp(kelvin, kMinTemperature, kMaxTemperature);
    double t2 = t * t, t3 = t2 * t;
    // x and y are the CIE chromaticity of the black body, fitted by separate polynomials that
    // switch at 4000 K and, for y, also at 2222 K.
    double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                         : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    double x2 = x * x, x3 = x2 * x;
    double y = t <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
               : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                           : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    double X = x / y, Y = 1.0, Z = (1.0 - x - y) / y;
    double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
    // The warmest lights lie outside sRGB and their blue comes out negative; the floor keeps the
    // later square root and reciprocal finite.
    r = std::max(r, 1e-4);
    b = std::max(b, 1e-4);
    return {r / g, 1.0, b / g};
}

std::array<double, 3> lightRGB(double kelvin, double tint) {
    // A sensor's channels overlap more than sRGB's primaries: it sees the light's colour at half
    // strength (in logarithmic terms), which keeps the gains of 2200 K to 15000 K within the maximum.
    auto rgb = blackBodyRGB(kelvin);
    for (double& channel : rgb) channel = std::sqrt(channel);
    // Tint touches green alone: 150 multiplies it by exp(-0.5), about 0.61.
    rgb[1] *= std::exp(-tint / kTintScale);
    return rgb;
}

WhiteBalanceGains gainsForTemperatureAndTint(double kelvin, double tint) {
    auto light = lightRGB(kelvin, tint);
    double r = 1.0 / light[0], g = 1.0 / light[1], b = 1.0 / light[2];
    // Light of 2, 1, 0.5 has the reciprocals 0.5, 1, 2 and so the gains 1, 2, 4.
    double smallest = std::min({r, g, b});
    return {float(r / smallest), float(g / smallest), float(b / smallest)};
}

WhiteBalanceTemperatureAndTint temperatureAndTintForGains(WhiteBalanceGains gains) {
    // The ratios and the logarithm below need positive gains; other input yields the default 5000
    // K without tint.
    if (gains.redGain <= 0 || gains.greenGain <= 0 || gains.blueGain <= 0) return {};
    // The light is the inverse of the gains; its blue/red ratio grows with the temperature.
    double wanted = double(gains.redGain) / double(gains.blueGain);
    // Bisects on the logarithm of the temperature. Tint does not alter blue/red, so it can stay 0
    // here, and a ratio out of reach ends at the nearer limit.
    double low = std::log(kMinTemperature), high = std::log(kMaxTemperature);
    for (int i = 0; i < 60; ++i) {
        double middle = 0.5 * (low + high);
        auto rgb = lightRGB(std::exp(middle), 0);
        if (rgb[2] / rgb[0] < wanted)
            low = middle;
        else
            high = middle;
    }
    double kelvin = std::exp(0.5 * (low + high));
    auto rgb = lightRGB(kelvin, 0);
    double greenOverRed = double(gains.redGain) / double(gains.greenGain);
    // The green that the temperature does not explain is exp(-tint / kTintScale), so a scale of
    // 0.6065 gives a tint of 150.
    double scale = greenOverRed / (rgb[1] / rgb[0]);
    return {float(kelvin), float(-kTintScale * std::log(scale))};
}

}  // namespace capture::detail
