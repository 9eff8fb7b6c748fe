// CColorSpectra: colorimetry for white balance — the CIE 1931 observer, Planck's law, colour
// systems and their transfer functions, tint colours and the temperature/tint search.
#pragma once

#include <array>
#include <string>

struct colourSystem {
    std::string name;
    double xRed, yRed, xGreen, yGreen, xBlue, yBlue;
    double xWhite, yWhite;
    double gamma;  // transfer code: 0 none, 1 Rec. 709, 0.00304 sRGB encoding, -0.00304 decoding, else 1/g
};

class CColorSpectra {
public:
    static constexpr double kGammaRec709 = 1;
    static constexpr double kGammaSRGB = 0.00304;
    static constexpr double kGammaSRGBDecode = -0.00304;

    CColorSpectra();
    ~CColorSpectra() = default;

    // Colour system `type` (0..10, anything else 5), white `whiteIndex` (0..6 replaces the record's
    // white), gamma kind 1 (Rec. 709), 2 (sRGB) or any other (the record's own).
    void selectColorSystem(int type, int whiteIndex, int gammaKind);
    static void copyColorSystem(colourSystem& destination, int type, int whiteIndex, int gammaKind);
    void setLimits(int lowestTemperature, int highestTemperature, int lowestTint, int highestTint);

    std::array<std::array<double, 3>, 3> xyzToRgbMatrix() const;
    void xyzToRgb(double x, double y, double z, double& r, double& g, double& b) const;
    void gammaCorrect(double& value) const;
    void blackbodyChromaticity(double temperature, double& x, double& y, double& z) const;
    void rgbForTemperature(double temperature, double& r, double& g, double& b) const;
    static void rgbForTint(double tint, double& r, double& g, double& b);
    // Each component over the luma, scaled by strength / 100 (100: the colour divided by its luma).
    static void rgbMultipliers(double r, double g, double b, double strength, double& mr, double& mg,
                               double& mb);
    // The temperature (kelvin) and tint whose light colour is nearest the reference.
    void findTemperatureAndTint(double r, double g, double b, int& temperature, int& tint) const;

    const colourSystem& colorSystem() const { return m_cs; }
    int lowestTemperature() const { return m_nTempMin; }
    int highestTemperature() const { return m_nTempMax; }
    int lowestTint() const { return m_nTintMin; }
    int highestTint() const { return m_nTintMax; }

    // The CIE 1931 2-degree colour-matching functions, 380..780 nm in 5 nm steps.
    static const std::array<std::array<double, 3>, 81>& colourMatch();

private:
    int m_nTempMax = 50000;
    int m_nTempMin = 1920;
    int m_nTintMax = 150;
    int m_nTintMin = -150;
    colourSystem m_cs;
};
