// Images drawn for the codec tests, and a pixel comparison with a codec's tolerance.
#pragma once

#include "platform/imageio/Bitmap.h"

#include <gif_lib.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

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

// One frame of a test GIF: a rectangle of one palette colour (0 red, 1 green, 2 blue, 3 white).
struct GifTestFrame {
    int left = 0, top = 0, width = 8, height = 6;
    int colour = 0;
    int delay = 0;  // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Builds a GIF with giflib on an 8 x 6 screen, with a loop count.
inline base::Data makeGifFrames(const std::vector<GifTestFrame>& frames, int loopCount) {
    struct Output {
        base::Data bytes;
    } output;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &output,
        [](GifFileType* file, const GifByteType* data, int length) {
            auto* out = static_cast<Output*>(file->UserData);
            out->bytes.insert(out->bytes.end(), data, data + length);
            return length;
        },
        &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 8, 6, 2, 0, map);
    unsigned char loop[3] = {1, std::uint8_t(loopCount & 0xFF), std::uint8_t(loopCount >> 8)};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
    for (const GifTestFrame& frame : frames) {
        GraphicsControlBlock control{frame.disposal, false, frame.delay, frame.transparent};
        GifByteType extension[4];
        std::size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
        std::vector<GifPixelType> line(std::size_t(frame.width), GifPixelType(frame.colour));
        for (int y = 0; y < frame.height; ++y) EGifPutLine(gif, line.data(), frame.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return output.bytes;
}

// Whole-screen frames of solid palette colours with delays and a loop count.
inline base::Data makeGif(const std::vector<int>& frameColours, const std::vector<int>& delays,
                          int loopCount) {
    std::vector<GifTestFrame> frames;
    for (std::size_t i = 0; i < frameColours.size(); ++i) {
        GifTestFrame frame;
        frame.colour = frameColours[i];
        frame.delay = delays[i];
        frames.push_back(frame);
    }
    return makeGifFrames(frames, loopCount);
}

}  // namespace imageio::testing

namespace base {
// Readable values in test failure messages.
inline void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
}  // namespace base
