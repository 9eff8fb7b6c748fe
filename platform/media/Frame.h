// media::Frame: one decoded picture of a movie, upright, RGBA.
#pragma once

#include <cstdint>
#include <vector>

namespace media {

// RGBA, 8 bits per channel, rows packed top to bottom.
struct Frame {
    int width = 0, height = 0;
    double time = 0;  // seconds from the start
    std::vector<std::uint8_t> pixels;
};

}  // namespace media
