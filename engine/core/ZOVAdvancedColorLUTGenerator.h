// ZOVAdvancedColorLUTGenerator: bakes one set of develop settings into an N x N x N colour cube —
// tone steps on encoded values, colour steps in CIECAM02, toning steps on encoded values again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/ZOVWhiteBalanceUtil.h"
#include "platform/base/Value.h"

// The develop settings as the cube reads them (absent ones are 0; the warnings false).
struct DevelopSettings {
    bool preExposureWarning = false;
    bool postExposureWarning = false;
    float exposure = 0;
    float highlightEnhancement = 0;
    float contrast = 0;
    float fillLight = 0;
    float blackPoint = 0;
    float whitePoint = 1;
    float gamma = 1;
    float blacks = 0, darks = 0, lights = 0, whites = 0;
    float wbTemperature = 0, wbTint = 0;
    float crossProcess = 0;
    float saturation = 0, hue = 0, brightness = 0;
    float vibrance = 0;
    float monochromeAmount = 0, monochromeHue = 0, monochromeSaturation = 0;
    std::array<float, 8> saturationBands{}, hueBands{}, brightnessBands{};
    float splitToningShadowsHue = 0, splitToningShadowsSaturation = 0;
    float splitToningHilitesHue = 0, splitToningHilitesSaturation = 0;
    float splitToningBalance = 0.5f;
};

class ZOVAdvancedColorLUTGenerator {
public:
    // The cube edge of this device: 4 on the oldest device types, 8 elsewhere.
    static int cubeDimensionForPlatformType(unsigned platformType);

    ZOVAdvancedColorLUTGenerator();
    // A generator with a chosen edge length (2 or more), for measurements.
    explicit ZOVAdvancedColorLUTGenerator(int dimension);

    DevelopSettings& settings() { return settings_; }
    const DevelopSettings& settings() const { return settings_; }
    void setSettings(const DevelopSettings& settings) { settings_ = settings; }

    int colorCubeDimension() const { return dimension_; }
    // A new cube: N^3 entries of four floats R, G, B, A (red fastest, then green, then blue); A = 1.
    base::Data colorCubeData() const;
    // The colour the cube holds for one lattice colour, computed alone (a reference for tests and
    // measurements; the cube computes the shared parts once).
    std::array<float, 3> developedColor(float red, float green, float blue) const;
    // The D50 white, Y = 1.
    static std::array<float, 3> illuminant() { return {0.96422f, 1.0f, 0.82521f}; }

    // 256 bins over the band axis from eight band values (exposed for tests).
    static std::array<float, 256> buildBandCurve(const std::array<float, 8>& values);
    static void crossProcessColor(float& r, float& g, float& b, float amount);

private:
    // What one generation computes once (white-balance gains, band curves, the CIECAM02 model).
    std::shared_ptr<const void> prepare() const;
    static std::array<float, 3> developedColor(const void* prepared, float red, float green, float blue);

    int dimension_;
    DevelopSettings settings_;
    ZOVWhiteBalanceUtil whiteBalance_;
};
