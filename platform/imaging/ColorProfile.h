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

// The same match for pixels shown as they are, 8 bits a channel: `count` straight-alpha RGBA pixels
// encoded in `profile` (an RGB profile, or a grey one whose value is the red channel) become sRGB in
// place (relative colorimetric, colours outside sRGB clipped); alpha is kept. A profile of sRGB
// leaves them as they are. False (pixels untouched) when the profile cannot be read or is not an RGB
// or grey profile. The match of each profile is made once and kept for the next picture in it.
bool matchToSRGB(std::span<const std::uint8_t> profile, std::uint8_t* rgba, std::size_t count);

// Turns rows of CMYK pixels (8 bits a channel, as print workflows and scanners write them) into opaque
// sRGB RGBA, in place: through `profile` where it is a CMYK profile Little CMS reads (relative
// colorimetric), else by the plain conversion (each ink takes its share of the light its colour and
// black leave). `inverted` pixels hold 255 for no ink, as files with an Adobe marker store them.
class CMYKConverter {
public:
    CMYKConverter(std::span<const std::uint8_t> profile, bool inverted);
    ~CMYKConverter();
    CMYKConverter(const CMYKConverter&) = delete;
    CMYKConverter& operator=(const CMYKConverter&) = delete;

    // Whether the pixels go through the profile (else the plain conversion).
    bool usesProfile() const { return transform_ != nullptr; }
    // `count` pixels of four bytes, C M Y K in, R G B A (alpha 255) out.
    void convert(std::uint8_t* pixels, std::size_t count);

private:
    void* transform_ = nullptr;
    bool inverted_ = false;
    std::vector<std::uint8_t> row_;
};

}  // namespace imaging
