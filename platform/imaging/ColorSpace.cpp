#include "platform/imaging/ColorSpace.h"

#include <cmath>

namespace imaging {

std::string colorSpaceName(ColorSpace space) {
    switch (space) {
        case ColorSpace::SRGB:
            return "sRGB";
        case ColorSpace::DisplayP3:
            return "Display P3";
        case ColorSpace::LinearSRGB:
            return "Linear sRGB";
        case ColorSpace::GrayGamma22:
            return "Generic Gray Gamma 2.2";
        case ColorSpace::None:
            break;
    }
    return "";
}

double srgbDecode(double value) {
    const double magnitude = std::fabs(value);
    const double linear =
        magnitude <= 0.04045 ? magnitude / 12.92 : std::pow((magnitude + 0.055) / 1.055, 2.4);
    return std::copysign(linear, value);
}

double srgbEncode(double value) {
    const double magnitude = std::fabs(value);
    const double encoded =
        magnitude <= 0.0031308 ? magnitude * 12.92 : 1.055 * std::pow(magnitude, 1 / 2.4) - 0.055;
    return std::copysign(encoded, value);
}

const std::array<double, 9>& linearP3ToLinearSRGB() {
    static const std::array<double, 9> matrix = {1.2249401,  -0.2249404, 0.0,  //
                                                 -0.0420569, 1.0420571,  0.0,  //
                                                 -0.0196376, -0.0786361, 1.0982735};
    return matrix;
}

const std::array<double, 9>& linearSRGBToLinearP3() {
    static const std::array<double, 9> matrix = {0.8224621, 0.1775380, 0.0,  //
                                                 0.0331941, 0.9668058, 0.0,  //
                                                 0.0170827, 0.0723974, 0.9105199};
    return matrix;
}

namespace {

RGB multiply(const std::array<double, 9>& m, RGB c) {
    return {m[0] * c.r + m[1] * c.g + m[2] * c.b, m[3] * c.r + m[4] * c.g + m[5] * c.b,
            m[6] * c.r + m[7] * c.g + m[8] * c.b};
}

double gammaDecode(double value, double gamma) {
    return std::copysign(std::pow(std::fabs(value), gamma), value);
}

}  // namespace

RGB toLinearSRGB(ColorSpace space, RGB c) {
    switch (space) {
        case ColorSpace::SRGB:
            return {srgbDecode(c.r), srgbDecode(c.g), srgbDecode(c.b)};
        case ColorSpace::DisplayP3:
            return multiply(linearP3ToLinearSRGB(), {srgbDecode(c.r), srgbDecode(c.g), srgbDecode(c.b)});
        case ColorSpace::GrayGamma22: {
            const double grey = gammaDecode(c.r, 2.2);
            return {grey, grey, grey};
        }
        case ColorSpace::LinearSRGB:
        case ColorSpace::None:
            break;
    }
    return c;
}

RGB fromLinearSRGB(ColorSpace space, RGB c) {
    switch (space) {
        case ColorSpace::SRGB:
            return {srgbEncode(c.r), srgbEncode(c.g), srgbEncode(c.b)};
        case ColorSpace::DisplayP3: {
            const RGB p3 = multiply(linearSRGBToLinearP3(), c);
            return {srgbEncode(p3.r), srgbEncode(p3.g), srgbEncode(p3.b)};
        }
        case ColorSpace::GrayGamma22: {
            const double luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
            const double grey = gammaDecode(luminance, 1 / 2.2);
            return {grey, grey, grey};
        }
        case ColorSpace::LinearSRGB:
        case ColorSpace::None:
            break;
    }
    return c;
}

RGB convert(RGB encoded, ColorSpace from, ColorSpace to) {
    if (from == to || from == ColorSpace::None || to == ColorSpace::None) return encoded;
    return fromLinearSRGB(to, toLinearSRGB(from, encoded));
}

}  // namespace imaging
