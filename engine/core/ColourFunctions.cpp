/*
 * Converts colours between RGB and the hue models, and applies tone curves, on separate float
 * components. rgbToHsl and rgbToHsv both take the extremes first, return early for a grey and hand
 * the rest to hueOf, which relies on that early return because it divides by the spread.
 * applyToneBands sums four toneBandOffset results on top of its input. The functions share no
 * state, so their call order is free.
 */
#include "engine/core/ColourFunctions.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;
constexpr float kFiveSixths = 0.8333333f;
constexpr float kOneSixth = 0.16666667f;

struct Extremes {
    float maximum, minimum;
};

// Maximum and minimum taken in double, a NaN giving way to the other operands.
Extremes extremesOf(float red, float green, float blue) {
    double maximum = std::fmax(std::fmax(double(red), double(green)), double(blue));
    double minimum = std::fmin(std::fmin(double(red), double(green)), double(blue));
    return {float(maximum), float(minimum)};
}

// The hue of a colour whose maximum and minimum differ (d = max - min).
float hueOf(float red, float green, float blue, Extremes extremes) {
    float maximum = extremes.maximum, minimum = extremes.minimum;
    float sixD = 6 * (maximum - minimum);
    // The extremes pick one of six sectors, and the tests need the unrounded component values to
    // match. Red (1, 0, 0) takes the first case: 5/6 + 1/6 = 1. Green (0, 1, 0) gives 1/6 + 1/6 =
    // 1/3, and blue (0, 0, 1) gives 1/2 + 1/6 = 2/3.
    if (maximum == red)
        return minimum == green ? kFiveSixths + (maximum - blue) / sixD
                                : kOneSixth - (maximum - green) / sixD;
    if (maximum == green)
        return minimum == blue ? kOneSixth + (maximum - red) / sixD : 0.5f - (maximum - blue) / sixD;
    return minimum == red ? 0.5f + (maximum - green) / sixD : kFiveSixths - (maximum - red) / sixD;
}

float clampUnit(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

void hslToRgb(float hue, float saturation, float lightness, float& red, float& green, float& blue) {
    // q is the largest output component and p the smallest. The two forms keep q within 0..1, and
    // both give (1 + saturation) / 2 at lightness 0.5.
    float q =
        lightness > 0.5f ? saturation + lightness - saturation * lightness : (1 + saturation) * lightness;
    if (hue == -1 || saturation == 0) {
        red = green = blue = lightness;
        return;
    }
    float p = 2 * lightness - q;
    float hue6 = 6 * hue;
    // Truncated as a float: a hue far outside 0..1 (or NaN) must not overflow an integer conversion.
    float sextant = std::trunc(hue6);
    // Position within the sextant. Hue 0.25 at saturation 1 and lightness 0.5 has q = 1, p = 0 and
    // hue6 = 1.5, so sextant 1 with f = 0.5 gives (0.5, 1, 0).
    float f = hue6 - sextant;
    float rise = p + f * (q - p);
    float fall = q - f * (q - p);
    if (sextant == 1) {
        red = fall, green = q, blue = p;
    } else if (sextant == 2) {
        red = p, green = q, blue = rise;
    } else if (sextant == 3) {
        red = p, green = fall, blue = q;
    } else if (sextant == 4) {
        red = rise, green = p, blue = q;
    } else if (sextant == 5) {
        red = q, green = p, blue = fall;
    } else {  // 0, or 6 for hue 1
        red = q, green = rise, blue = p;
    }
}

void rgbToHsl(float red, float green, float blue, float& hue, float& saturation, float& lightness) {
    Extremes extremes = extremesOf(red, green, blue);
    float sum = extremes.maximum + extremes.minimum;
    lightness = sum * 0.5f;
    if (extremes.maximum == extremes.minimum) {
        hue = -1;
        saturation = 0;
        return;
    }
    float d = extremes.maximum - extremes.minimum;
    // For unequal components in 0..1 the sum lies strictly between 0 and 2, so neither divisor is
    // zero. (1, 0.5, 0.5) has lightness 0.75 and saturation 0.5 / (2 - 1.5) = 1.
    saturation = lightness <= 0.5f ? d / sum : d / (2 - sum);
    hue = hueOf(red, green, blue, extremes);
}

void rgbToHsv(float red, float green, float blue, float& hue, float& saturation, float& midRange) {
    Extremes extremes = extremesOf(red, green, blue);
    midRange = (extremes.maximum + extremes.minimum) * 0.5f;
    // Greys leave before hueOf, which would divide by zero. Their hue is 0 here, so a caller must
    // recognise a grey by saturation 0 and not by the -1 that rgbToHsl gives.
    if (extremes.maximum == extremes.minimum) {
        hue = 0;
        saturation = 0;
        return;
    }
    float d = extremes.maximum - extremes.minimum;
    saturation = d == 0 ? 0 : d / extremes.maximum;
    hue = hueOf(red, green, blue, extremes);
}

float exposureCurve(float value, float gain) {
    constexpr float kLog500 = 6.214608f;
    float gainCubed = gain * gain * gain;
    // With value and gain at or above 0 this is not negative, so the logarithm below is defined.
    // Value 1 with gain 0.5 gives 0.125 * 499 = 62.375, then ln(63.375) / ln(500) = 0.668, whose
    // cube root is 0.874.
    float scaled = 499.0f * gainCubed * (std::pow(500.0f, value * value * value) - 1.0f) / 499.0f;
    return std::cbrt(std::log(1.0f + scaled) / kLog500);
}

float contrastCurve(float value, float amount) {
    double c = value;
    // Amount 0 returns the value and amount 1 the full S-curve; 0.25 then becomes about 0.146. The
    // ends 0 and 1 stay put for every finite amount, as the curve meets the straight line there.
    return float(c + double(amount) * ((std::sin((c - 0.5) * kPi) + 1) / 2 - c));
}

float mixValues(float a, float b, float t) {
    // Exact at t = 0; at t = 1 float rounding of b - a can leave the result slightly off b.
    return (b - a) * t + a;
}

float lumaFromRgb(float red, float green, float blue) {
    return 0.299f * red + 0.587f * green + 0.114f * blue;
}

float toneBandOffset(float value, float low, float high, float amount) {
    float centre = (low + high) / 2;
    float half = (high - low) / 2;
    // Twice the square of half the band, which makes half the band one standard deviation: at low
    // and high the bump has fallen to e^-0.5, about 0.61 of its peak.
    float variance = float(2.0 * double(half) * double(half));
    auto bump = [&](float y) {
        double distance = double(y) - double(centre);
        return std::pow(kE, -(distance * distance) / double(variance)) * double(amount);
    };
    float width = high - low;
    // This equals 1 - value / width, while w1 climbs from 0 at low to 1 at high. For a band inside
    // 0..1 the weights are (1, 0) at value 0 and (0, 1) at value 1, so the subtraction below
    // cancels the bump exactly there. The band must have a width above 0.
    float w0 = clampUnit((high - value - low) / width);
    float w1 = clampUnit((value - low) / width);
    return float(bump(value) - double(w0) * bump(0) - double(w1) * bump(1));
}

float applyToneBands(float value, float blacks, float darks, float lights, float whites) {
    // The four offsets are measured from the original value, so no band sees another's effect. The
    // sum is not clamped.
    return value + toneBandOffset(value, 0.0f, 0.3f, float(0.15 * double(blacks))) +
           toneBandOffset(value, 0.0f, 0.6f, float(0.3 * double(darks))) +
           toneBandOffset(value, 0.4f, 1.0f, float(0.3 * double(lights))) +
           toneBandOffset(value, 0.7f, 1.0f, float(0.15 * double(whites)));
}

float srgbToLinear(float value) {
    // The straight toe also takes negative input, which keeps a negative base out of pow. It ends
    // at 0.04045 / 12.92 = 0.0031308, the limit linearToSrgb uses.
    if (value <= 0.04045f) return value / 12.92f;
    return std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float value) {
    if (value <= 0.0031308f) return 12.92f * value;
    // The constants are rounded to float before the arithmetic runs in double. Plain double
    // literals would change the last bits of results.
    constexpr double kExponent = double(float(1.0 / 2.4)), kScale = double(1.055f), kOffset = double(0.055f);
    return float(kScale * std::pow(double(value), kExponent) - kOffset);
}

void rgbToXyz(float red, float green, float blue, float& x, float& y, float& z) {
    double r = red, g = green, b = blue;
    // The rows sum to 0.964, 1 and 0.826, so white (1, 1, 1) gets Y = 1.
    x = float(0.454 * r + 0.353 * g + 0.157 * b);
    y = float(0.242 * r + 0.674 * g + 0.084 * b);
    z = float(0.015 * r + 0.091 * g + 0.72 * b);
}

void xyzToRgb(float x, float y, float z, float& red, float& green, float& blue) {
    double X = x, Y = y, Z = z;
    // The inverse of the matrix in rgbToXyz to about five digits, so the two must change together.
    // Nothing is clamped: an XYZ colour outside the RGB range gives components below 0 or above 1.
    red = float(3.02963 * X - 1.52151 * Y - 0.48312 * Z);
    green = float(-1.09721 * X + 2.05845 * Y - 0.0009 * Z);
    blue = float(0.07556 * X - 0.22847 * Y + 1.39907 * Z);
}
