// imaging::ColorSpace: the colour spaces images, contexts and textures are tagged with, and the CPU
// forms of the conversions between them (the GPU forms are generated from the same numbers).
#pragma once

#include <array>
#include <string>

namespace imaging {

// None means "no colour management": values pass through unchanged.
enum class ColorSpace { None, SRGB, DisplayP3, LinearSRGB, GrayGamma22 };

// "sRGB", "Display P3", "Linear sRGB", "Generic Gray Gamma 2.2", or "" for None.
std::string colorSpaceName(ColorSpace space);

// The spaces whose pictures are kept in half floats: wider than sRGB, or linear.
inline bool isWideGamut(ColorSpace space) {
    return space == ColorSpace::DisplayP3 || space == ColorSpace::LinearSRGB;
}

struct RGB {
    double r = 0, g = 0, b = 0;
};

// Encoded values of `space` to linear-light, extended-range Rec. 709/sRGB primaries (the working
// space of every context), and back. Values outside 0...1 keep their sign (extended range). A grey
// space reads and writes one value in every channel (its Rec. 709 luminance on the way out).
RGB toLinearSRGB(ColorSpace space, RGB encoded);
RGB fromLinearSRGB(ColorSpace space, RGB linear);
// Converts an encoded colour from one space to another (None on either side passes it through).
RGB convert(RGB encoded, ColorSpace from, ColorSpace to);

// The sRGB transfer function and its inverse, extended symmetrically to negative values.
double srgbDecode(double value);
double srgbEncode(double value);

// Row-major 3x3 matrices between linear Display P3 and linear sRGB (D65).
const std::array<double, 9>& linearP3ToLinearSRGB();
const std::array<double, 9>& linearSRGBToLinearP3();

}  // namespace imaging
