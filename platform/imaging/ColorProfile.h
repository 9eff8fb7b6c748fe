// ICC profiles of the colour spaces images are tagged with, and the matching of pixels in any other
// profile into the working space, through Little CMS 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/ColorSpace.h"

namespace imaging {

// The ICC profile of a colour space (sRGB, Display P3, linear sRGB, grey gamma 2.2); empty for None.
const std::vector<std::uint8_t>& iccProfileData(ColorSpace space);
// The ICC profile of Adobe RGB (1998), the space Exif names with the interoperability index "R03".
const std::vector<std::uint8_t>& adobeRGBProfileData();

// The colour space a profile describes when it is one of ours (same primaries, white and tone curve
// within rounding); none for any other profile and for data that is not a profile.
std::optional<ColorSpace> colorSpaceOfICCProfile(std::span<const std::uint8_t> profile);

// Converts `count` straight-alpha RGBA float pixels encoded in `profile` (an RGB or grey profile) into
// linear sRGB, extended range (values of wider gamuts go below 0 or above 1), in place; alpha is
// kept. False (pixels untouched) when the profile cannot be read or is not an RGB or grey profile.
bool matchToLinearSRGB(std::span<const std::uint8_t> profile, float* rgba, std::size_t count);

}  // namespace imaging
