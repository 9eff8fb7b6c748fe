/*
 * Turns a temperature and tint into per-channel gains by computing the colour of that light,
 * scaling it to unit brightness and inverting it. The opposite direction, from a sampled colour to
 * a temperature and tint, is left to the spectra object, which the constructor must set up before
 * either query.
 */
#include "engine/core/ZOVWhiteBalanceUtil.h"

#include <algorithm>
#include <cmath>

namespace {

double luma(double r, double g, double b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

ZOVWhiteBalanceUtil::ZOVWhiteBalanceUtil() {
    spectra_.selectColorSystem(5, 3, 2);
    // rgbMultipliersForTemperature reads the temperature limits back from here for its clamp.
    spectra_.setLimits(2000, 30000, -100, 100);
}

WhiteBalanceGains ZOVWhiteBalanceUtil::rgbMultipliersForTemperature(double temperature, double tint,
                                                                    double strength) const {
    temperature = std::clamp(finiteOr(temperature, 6500), double(spectra_.lowestTemperature()),
                             double(spectra_.highestTemperature()));
    tint = std::clamp(finiteOr(tint, 0), -1.0, 1.0);
    strength = finiteOr(strength, 1);
    double light[3], tone[3];
    spectra_.rgbForTemperature(temperature, light[0], light[1], light[2]);
    CColorSpectra::rgbForTint(tint * 100, tone[0], tone[1], tone[2]);
    const double o = luma(light[0], light[1], light[2]) * luma(tone[0], tone[1], tone[2]);
    // Written as a negation so that a NaN brightness also returns the default gains of 1.
    if (!(o > 0)) return {};
    double gains[3];
    for (int c = 0; c < 3; ++c) {
        // Strength blends from no change to full correction. A channel 1.25 times the overall
        // brightness gets gain 0.8 at strength 1, about 0.89 at 0.5 and 1 at 0.
        const double denominator = (light[c] * tone[c] / o - 1) * strength + 1;
        // A light with no energy in a channel would ask for an infinite gain.
        gains[c] = std::abs(denominator) > 1e-6 ? 1 / denominator : 1e6;
    }
    return {gains[0], gains[1], gains[2]};
}

// The tint here is on the -100..100 scale, a hundred times the one rgbMultipliersForTemperature
// takes.
base::Point ZOVWhiteBalanceUtil::temperatureAndTintForReferenceColor(const imaging::Color& color) const {
    int temperature = 0, tint = 0;
    spectra_.findTemperatureAndTint(color.red, color.green, color.blue, temperature, tint);
    return {double(temperature), double(tint)};
}
