// ZOVWhiteBalanceUtil: RGB gains that neutralise a light of a colour temperature and tint, and the
// temperature and tint of a sampled colour (Rec. 709 primaries, D65 white, sRGB transfer).
#pragma once

#include "engine/core/CColorSpectra.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Parameter.h"

struct WhiteBalanceGains {
    double x = 1, y = 1, z = 1;  // red, green, blue
};

class ZOVWhiteBalanceUtil {
public:
    ZOVWhiteBalanceUtil();

    // Gains for a temperature in kelvin, a tint in -1..1 and a strength. Temperatures and tints
    // outside the utility's limits are held to them, and values that are not numbers count as the
    // neutral 6500 K, tint 0 and strength 1, so the gains are always finite.
    WhiteBalanceGains rgbMultipliersForTemperature(double temperature, double tint, double strength) const;
    // (temperature in kelvin, tint in -100..100), whole numbers.
    base::Point temperatureAndTintForReferenceColor(const imaging::Color& color) const;

    const CColorSpectra& spectra() const { return spectra_; }

private:
    CColorSpectra spectra_;
};
