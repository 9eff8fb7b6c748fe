// The luma of the light-curve and tone-map family: integer weights over blue, green, red bytes.
#pragma once

#include <cstdint>

// (2126 B + 7152 G + 466 R + 5000) / 10000: the weights add up to 0.9744, so white gives 248.
inline std::uint8_t lceLuma(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return static_cast<std::uint8_t>((2126u * blue + 7152u * green + 466u * red + 5000u) / 10000u);
}
