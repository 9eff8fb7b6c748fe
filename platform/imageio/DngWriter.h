// imageio::dngEncodeMosaic: a camera's Bayer mosaic as a DNG, the raw data as the sensor gave it
// with what a RAW developer needs to develop it (colour filter pattern, black and white levels,
// colour matrix, the neutral of the shot), and a developed preview beside it when one is given.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"

#include <array>
#include <cstdint>

namespace imageio {

struct BayerMosaic {
    int width = 0;
    int height = 0;
    // width x height samples, rows top to bottom, values up to whiteLevel.
    const std::uint16_t* samples = nullptr;
    // Colours of the top-left 2 x 2 cell, row by row: 0 red, 1 green, 2 blue.
    std::array<std::uint8_t, 4> cfaPattern = {0, 1, 1, 2};
    std::uint16_t blackLevel = 0;
    std::uint16_t whiteLevel = 65535;
    // D65 XYZ to the camera's space, row-major.
    std::array<float, 9> colorMatrix = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                                        0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
    // The camera's values of grey under the light of the shot.
    std::array<float, 3> asShotNeutral = {1, 1, 1};
};

// The DNG of the mosaic with the dictionary's camera entries (make, model, orientation, resolution).
// With a preview (RGBA) the preview is the main image and the mosaic its sub-image, as cameras write
// them; without, the mosaic is the main image.
base::Result<base::Data> dngEncodeMosaic(const BayerMosaic& mosaic, const base::Dictionary& properties,
                                         const Bitmap* preview = nullptr);

}  // namespace imageio
