/*
 * Models a white light as a colour that depends on a temperature and a tint, and inverts that
 * model by search. A temperature goes through Planck's law and the observer table to a
 * chromaticity, then through the selected colour system's matrix and transfer function to an RGB
 * whose largest component is 1. The tint adds a simple green or magenta factor. The search divides
 * each colour by its luma, so only hue and saturation are compared, and tries the temperature and
 * tint pairs inside the limits. Results depend on the colour system and limits held at the time of
 * the call, so set both first.
 */
#include "engine/core/CColorSpectra.h"

#include <algorithm>
#include <cmath>

namespace {

// The position in this table is the `type` callers pass, so reordering or inserting rows changes
// what existing numbers select. Row 5 is also the fallback for a type out of range.
const colourSystem kColourSystems[] = {
    {"NTSC", 0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.3101, 0.3162, 1},
    {"EBU (PAL/SECAM)", 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.312713, 0.329016, 1},
    {"SMPTE", 0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.312713, 0.329016, 1},
    {"HDTV", 0.67, 0.33, 0.21, 0.71, 0.15, 0.06, 0.312713, 0.329016, 1},
    {"CIE", 0.7355, 0.2645, 0.2658, 0.7243, 0.1669, 0.0085, 0.33333333, 0.33333333, 1},
    {"CIE REC 709", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.312713, 0.329016, CColorSpectra::kGammaSRGB},
    {"ADOBE RGB", 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.312713, 0.329016, 1},
    {"CIE RGB", 0.735, 0.265, 0.274, 0.717, 0.167, 0.009, 0.33333333, 0.33333333, 1},
    {"WIDE GAMUT RGB", 0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177, 0.3457, 0.3585, 1},
    {"ProPhoto", 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585, 1},
    {"Generic RGB", 0.6385, 0.3404, 0.1594, 0.8406, 0.0362, 0.0958, 0.312713, 0.329016, 1},
};

// Illuminants B, C, D50, D65, E, A, D55.
const double kWhitePoints[7][2] = {{0.348, 0.3516},      {0.3101, 0.3162},         {0.3457, 0.3585},
                                   {0.312713, 0.329016}, {0.33333333, 0.33333333}, {0.4476, 0.4074},
                                   {0.3324, 0.3474}};

// The weights add up to 1, so a grey's luma is its own value. They stay the same whichever colour
// system is selected.
double luma(double r, double g, double b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

// The search's temperature step, chosen anew at each temperature.
int nextTemperatureStep(int temperature, int step) {
    // With the default limits the walk goes 1920, 1970 and so on to 2520, then by 10 up to 12000,
    // where the coarser steps begin. The cases match exact temperatures only: a walk that steps
    // over 12000 keeps the step it had, so the lowest temperature decides which cases are met.
    if (temperature >= 2500 && temperature < 7800) return 10;
    switch (temperature) {
        case 12000:
            return 500;
        case 21000:
            return 1000;
        case 30000:
            return 2000;
        case 40000:
            return 5000;
        default:
            return step;
    }
}

}  // namespace

// Row i belongs to the wavelength 380 + 5 * i nm, with the x, y and z weights in that order;
// blackbodyChromaticity relies on this spacing.
const std::array<std::array<double, 3>, 81>& CColorSpectra::colourMatch() {
    static const std::array<std::array<double, 3>, 81> table = {{
        {0.0014, 0.0000, 0.0065}, {0.0022, 0.0001, 0.0105}, {0.0042, 0.0001, 0.0201},
        {0.0076, 0.0002, 0.0362}, {0.0143, 0.0004, 0.0679}, {0.0232, 0.0006, 0.1102},
        {0.0435, 0.0012, 0.2074}, {0.0776, 0.0022, 0.3713}, {0.1344, 0.0040, 0.6456},
        {0.2148, 0.0073, 1.0391}, {0.2839, 0.0116, 1.3856}, {0.3285, 0.0168, 1.6230},
        {0.3483, 0.0230, 1.7471}, {0.3481, 0.0298, 1.7826}, {0.3362, 0.0380, 1.7721},
        {0.3187, 0.0480, 1.7441}, {0.2908, 0.0600, 1.6692}, {0.2511, 0.0739, 1.5281},
        {0.1954, 0.0910, 1.2876}, {0.1421, 0.1126, 1.0419}, {0.0956, 0.1390, 0.8130},
        {0.0580, 0.1693, 0.6162}, {0.0320, 0.2080, 0.4652}, {0.0147, 0.2586, 0.3533},
        {0.0049, 0.3230, 0.2720}, {0.0024, 0.4073, 0.2123}, {0.0093, 0.5030, 0.1582},
        {0.0291, 0.6082, 0.1117}, {0.0633, 0.7100, 0.0782}, {0.1096, 0.7932, 0.0573},
        {0.1655, 0.8620, 0.0422}, {0.2257, 0.9149, 0.0298}, {0.2904, 0.9540, 0.0203},
        {0.3597, 0.9803, 0.0134}, {0.4334, 0.9950, 0.0087}, {0.5121, 1.0000, 0.0057},
        {0.5945, 0.9950, 0.0039}, {0.6784, 0.9786, 0.0027}, {0.7621, 0.9520, 0.0021},
        {0.8425, 0.9154, 0.0018}, {0.9163, 0.8700, 0.0017}, {0.9786, 0.8163, 0.0014},
        {1.0263, 0.7570, 0.0011}, {1.0567, 0.6949, 0.0010}, {1.0622, 0.6310, 0.0008},
        {1.0456, 0.5668, 0.0006}, {1.0026, 0.5030, 0.0003}, {0.9384, 0.4412, 0.0002},
        {0.8544, 0.3810, 0.0002}, {0.7514, 0.3210, 0.0001}, {0.6424, 0.2650, 0.0000},
        {0.5419, 0.2170, 0.0000}, {0.4479, 0.1750, 0.0000}, {0.3608, 0.1382, 0.0000},
        {0.2835, 0.1070, 0.0000}, {0.2187, 0.0816, 0.0000}, {0.1649, 0.0610, 0.0000},
        {0.1212, 0.0446, 0.0000}, {0.0874, 0.0320, 0.0000}, {0.0636, 0.0232, 0.0000},
        {0.0468, 0.0170, 0.0000}, {0.0329, 0.0119, 0.0000}, {0.0227, 0.0082, 0.0000},
        {0.0158, 0.0057, 0.0000}, {0.0114, 0.0041, 0.0000}, {0.0081, 0.0029, 0.0000},
        {0.0058, 0.0021, 0.0000}, {0.0041, 0.0015, 0.0000}, {0.0029, 0.0010, 0.0000},
        {0.0020, 0.0007, 0.0000}, {0.0014, 0.0005, 0.0000}, {0.0010, 0.0004, 0.0000},
        {0.0007, 0.0002, 0.0000}, {0.0005, 0.0002, 0.0000}, {0.0003, 0.0001, 0.0000},
        {0.0002, 0.0001, 0.0000}, {0.0002, 0.0001, 0.0000}, {0.0001, 0.0000, 0.0000},
        {0.0001, 0.0000, 0.0000}, {0.0001, 0.0000, 0.0000}, {0.0000, 0.0000, 0.0000},
    }};
    return table;
}

CColorSpectra::CColorSpectra() {
    // Starts with the CIE primaries, the D50 white and the sRGB encoding.
    copyColorSystem(m_cs, 4, 2, 2);
}

void CColorSpectra::copyColorSystem(colourSystem& destination, int type, int whiteIndex, int gammaKind) {
    // The whole record is copied first because the white and gamma overrides below replace parts
    // of it.
    destination = kColourSystems[type >= 0 && type <= 10 ? type : 5];
    if (whiteIndex >= 0 && whiteIndex <= 6) {
        destination.xWhite = kWhitePoints[whiteIndex][0];
        destination.yWhite = kWhitePoints[whiteIndex][1];
    }
    // Any other kind leaves the gamma from the table, which is sRGB for row 5 and Rec. 709 for the
    // other rows.
    if (gammaKind == 1) destination.gamma = kGammaRec709;
    if (gammaKind == 2) destination.gamma = kGammaSRGB;
}

void CColorSpectra::selectColorSystem(int type, int whiteIndex, int gammaKind) {
    copyColorSystem(m_cs, type, whiteIndex, gammaKind);
}

// The limits are stored as given and both ends are included in the search. With a lowest value
// above its highest, the search visits no pair and returns the two lowest values.
void CColorSpectra::setLimits(int lowestTemperature, int highestTemperature, int lowestTint,
                              int highestTint) {
    m_nTempMin = lowestTemperature;
    m_nTempMax = highestTemperature;
    m_nTintMin = lowestTint;
    m_nTintMax = highestTint;
}

// Rows: the cross products of the other two primaries, each scaled so the white maps to 1.
std::array<std::array<double, 3>, 3> CColorSpectra::xyzToRgbMatrix() const {
    // A chromaticity's z is what x and y leave of 1, so two numbers for each primary are enough.
    const std::array<double, 3> red{m_cs.xRed, m_cs.yRed, 1 - m_cs.xRed - m_cs.yRed};
    const std::array<double, 3> green{m_cs.xGreen, m_cs.yGreen, 1 - m_cs.xGreen - m_cs.yGreen};
    const std::array<double, 3> blue{m_cs.xBlue, m_cs.yBlue, 1 - m_cs.xBlue - m_cs.yBlue};
    const std::array<double, 3> white{m_cs.xWhite, m_cs.yWhite, 1 - m_cs.xWhite - m_cs.yWhite};
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]};
    };
    // The cross product of two primaries is perpendicular to both, so the red row gives 0 for pure
    // green and pure blue, and likewise for the other rows.
    std::array<std::array<double, 3>, 3> matrix{cross(green, blue), cross(blue, red), cross(red, green)};
    for (auto& row : matrix) {
        // Dividing by the white's y takes the white at Y = 1: D50 (0.3457, 0.3585) becomes about
        // (0.964, 1, 0.825), and each row then gives 1 for it.
        const double scale = (row[0] * white[0] + row[1] * white[1] + row[2] * white[2]) / white[1];
        for (double& value : row) value /= scale;
    }
    return matrix;
}

void CColorSpectra::xyzToRgb(double x, double y, double z, double& r, double& g, double& b) const {
    // The matrix is rebuilt on each call, so a newly selected colour system takes effect at once.
    const auto m = xyzToRgbMatrix();
    r = m[0][0] * x + m[0][1] * y + m[0][2] * z;
    g = m[1][0] * x + m[1][1] * y + m[1][2] * z;
    b = m[2][0] * x + m[2][1] * y + m[2][2] * z;
}

void CColorSpectra::gammaCorrect(double& value) const {
    // The gamma is a code compared exactly, so a record must hold the constants themselves. A code
    // of 1 therefore means the Rec. 709 curve, not a linear exponent.
    const double code = m_cs.gamma;
    if (code == 0) return;
    if (code == kGammaRec709) {
        // The slope is chosen so that both pieces meet at 0.018, where each gives about 0.0812.
        value = value < 0.018 ? 4.513774668618915 * value : 1.099 * std::pow(value, 0.45) - 0.099;
    } else if (code == kGammaSRGB) {
        value = value > 0.00304 ? 1.055 * std::pow(value, 1 / 2.4) - 0.055 : 12.92 * value;
    } else if (code == kGammaSRGBDecode) {
        value = value > 0.04045 ? std::pow((value + 0.055) / 1.055, 2.4) : value / 12.92;
    } else {
        // A negative value has no real power here and would give NaN, so callers lift negatives to
        // 0 beforehand.
        value = std::pow(value, 1 / code);
    }
}

// Sums the light's spectrum weighted by the observer, then keeps only the proportions. The
// temperature must be above 0: at 0 each exitance is 0 and the final division gives NaN.
void CColorSpectra::blackbodyChromaticity(double temperature, double& x, double& y, double& z) const {
    double X = 0, Y = 0, Z = 0;
    const auto& match = colourMatch();
    for (std::size_t i = 0; i < match.size(); ++i) {
        // Planck's law below takes the wavelength in metres, hence the factor 1e-9.
        const double wavelength = (380.0 + 5.0 * double(i)) * 1e-9;
        const double exitance = 3.74183e-16 * std::pow(wavelength, -5.0) /
                                (std::exp(0.014388 / (wavelength * temperature)) - 1.0);
        X += exitance * match[i][0];
        Y += exitance * match[i][1];
        Z += exitance * match[i][2];
    }
    // Dividing by the sum makes x + y + z = 1, which cancels the brightness and also the 5 nm
    // width left out of the sums.
    const double sum = X + Y + Z;
    x = X / sum, y = Y / sum, z = Z / sum;
}

void CColorSpectra::rgbForTemperature(double temperature, double& r, double& g, double& b) const {
    double x = 0, y = 0, z = 0;
    blackbodyChromaticity(temperature, x, y, z);
    xyzToRgb(x, y, z, r, g, b);
    // Including 0 leaves a colour without negative components untouched. Otherwise (0.8, 0.3,
    // -0.1) becomes (0.9, 0.4, 0). This must precede the gamma, which may take a power of the
    // value.
    const double lowest = std::min({0.0, r, g, b});
    if (lowest < 0) r -= lowest, g -= lowest, b -= lowest;  // into the gamut by adding white
    if (m_cs.gamma != 0) gammaCorrect(r), gammaCorrect(g), gammaCorrect(b);
    // Scaling comes after the gamma, so it is the encoded components whose largest becomes 1.
    const double highest = std::max({r, g, b});
    if (highest > 0) r /= highest, g /= highest, b /= highest;
}

void CColorSpectra::rgbForTint(double tint, double& r, double& g, double& b) {
    // Tints from -255 to 255 keep the components within 0..1. For example, 51 gives (0.8, 1, 0.8)
    // and -51 gives (0.9, 0.8, 1).
    const double x = tint / 255.0;
    if (x > 0) {
        r = 1 - x, g = 1, b = 1 - x;  // green
    } else if (x < 0) {
        r = 1 - std::abs(x) / 2, g = 1 - std::abs(x), b = 1;  // magenta
    } else {
        r = g = b = 1;
    }
}

void CColorSpectra::rgbMultipliers(double r, double g, double b, double strength, double& mr, double& mg,
                                   double& mb) {
    // At strength 100, (1, 0.5, 0) has luma 0.5925 and gives about (1.69, 0.84, 0), whose own luma
    // is 1. At strength 0 all three multipliers are 1. The inputs are copies, so a caller may pass
    // the same variables as outputs.
    double l = luma(r, g, b);
    if (l == 0) l = 1e-6;
    mr = strength / 100 * (r / l - 1) + 1;
    mg = strength / 100 * (g / l - 1) + 1;
    mb = strength / 100 * (b / l - 1) + 1;
}

void CColorSpectra::findTemperatureAndTint(double r, double g, double b, int& temperature, int& tint) const {
    // A component that is not a number reads as 0, so every candidate's distance is a number.
    auto finite = [](double value) { return std::isfinite(value) ? value : 0.0; };
    double reference[3];
    rgbMultipliers(finite(r), finite(g), finite(b), 100, reference[0], reference[1], reference[2]);
    // A pair is taken only at a distance of 100 or less; if none qualifies, the lowest temperature
    // and tint set below are the answer.
    double best = 100;
    temperature = m_nTempMin, tint = m_nTintMin;
    int step = 50;
    for (int t = m_nTempMin; t <= m_nTempMax; t += step) {
        // The light depends on the temperature alone, so it is computed once outside the tint
        // loop. The default limits give 995 temperatures with 101 tints each.
        double light[3];
        rgbForTemperature(t, light[0], light[1], light[2]);
        rgbMultipliers(light[0], light[1], light[2], 100, light[0], light[1], light[2]);
        // The tint found is the lowest tint plus a multiple of 3, so 0 can be found only when the
        // lowest tint is itself a multiple of 3.
        for (int n = m_nTintMin; n <= m_nTintMax; n += 3) {
            double tone[3];
            rgbForTint(n, tone[0], tone[1], tone[2]);
            rgbMultipliers(tone[0], tone[1], tone[2], 100, tone[0], tone[1], tone[2]);
            double squares = 0;
            for (int c = 0; c < 3; ++c) {
                // Light and tint combine by multiplying their components, and the product is
                // compared with the reference.
                const double difference = light[c] * tone[c] - reference[c];
                squares += difference * difference;
            }
            const double distance = std::sqrt(squares / 3);
            if (distance <= best) best = distance, temperature = t, tint = n;  // later ones win ties
        }
        // The step is picked from the temperature just tried, before the loop adds it.
        step = nextTemperatureStep(t, step);
    }
}
