// Images drawn for the codec tests, and a pixel comparison with a codec's tolerance.
#pragma once

#include "platform/imageio/Bitmap.h"

#include <cstdlib>
#include <ostream>

#include "platform/base/Value.h"

namespace imageio::testing {

// Smooth gradients with four flat quadrant tints: easy for lossy codecs, asymmetric in every direction.
inline Bitmap drawnImage(int width, int height, bool alpha = false) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            bool right = x >= width / 2, bottom = y >= height / 2;
            p[0] = std::uint8_t(right ? 200 : 40 + 100 * x / width);
            p[1] = std::uint8_t(bottom ? 180 : 30 + 120 * y / height);
            p[2] = std::uint8_t(right && bottom ? 220 : 60);
            p[3] = alpha ? std::uint8_t(255 - 200 * x / width) : 255;
        }
    }
    return bitmap;
}

struct Difference {
    double mean = 0;
    int maximum = 0;
};

// Mean and largest per-channel difference of the colour channels (alpha ignored when ignoreAlpha).
inline Difference compare(const Bitmap& a, const Bitmap& b, bool ignoreAlpha = true) {
    Difference result;
    if (a.width != b.width || a.height != b.height) return {1e9, 255};
    std::uint64_t sum = 0, count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (ignoreAlpha && i % 4 == 3) continue;
        int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        sum += std::uint64_t(d);
        ++count;
        if (d > result.maximum) result.maximum = d;
    }
    result.mean = count ? double(sum) / double(count) : 0;
    return result;
}

}  // namespace imageio::testing

namespace base {
// Readable values in test failure messages.
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
}  // namespace base
