/*
 * Allocates tightly packed pixel buffers and reads or writes single pixels as four floats,
 * whatever the storage format. bytesPerPixel drives both the row size at allocation and the
 * address of a pixel, so the two must agree for each format. Half-float pixels pass through
 * floatToHalf and halfToFloat, which work on the bit patterns directly. Pixel access does no
 * bounds check, so coordinates must lie inside the bitmap.
 */
#include "platform/imaging/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

std::size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8:
            return 4;
        case PixelFormat::RGBAh:
            return 8;
        case PixelFormat::L8:
            return 1;
        case PixelFormat::RGBAf:
            return 16;
    }
    return 4;
}

Bitmap Bitmap::allocate(int width, int height, PixelFormat format, ColorSpace colorSpace) {
    Bitmap bitmap = allocateUninitialized(width, height, format, colorSpace);
    std::fill(bitmap.data.begin(), bitmap.data.end(), std::uint8_t(0));
    return bitmap;
}

Bitmap Bitmap::allocateUninitialized(int width, int height, PixelFormat format, ColorSpace colorSpace) {
    Bitmap bitmap;
    // A size that is not positive yields the default bitmap, for which isNull is true, so callers
    // test that instead of catching an error.
    if (width <= 0 || height <= 0) return bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.format = format;
    bitmap.colorSpace = colorSpace;
    // Rows carry no padding: 100 x 50 in RGBAh gives 800 bytes a row and 40000 in all.
    bitmap.rowBytes = bytesPerPixel(format) * static_cast<std::size_t>(width);
    bitmap.data.resize(bitmap.rowBytes * static_cast<std::size_t>(height));
    return bitmap;
}

std::array<float, 4> Bitmap::pixel(int x, int y) const {
    const std::uint8_t* p = row(y) + bytesPerPixel(format) * static_cast<std::size_t>(x);
    switch (format) {
        case PixelFormat::RGBA8:
            return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
        case PixelFormat::L8:
            return {p[0] / 255.f, p[0] / 255.f, p[0] / 255.f, 1.f};
        case PixelFormat::RGBAh: {
            // Copied out rather than cast, since the byte buffer need not be read through a
            // pointer of another type.
            std::uint16_t h[4];
            std::memcpy(h, p, sizeof h);
            return {halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2]), halfToFloat(h[3])};
        }
        case PixelFormat::RGBAf: {
            std::array<float, 4> f;
            std::memcpy(f.data(), p, sizeof(float) * 4);
            return f;
        }
    }
    return {};
}

void Bitmap::setPixel(int x, int y, std::array<float, 4> rgba) {
    std::uint8_t* p = row(y) + bytesPerPixel(format) * static_cast<std::size_t>(x);
    // Clamps before scaling, so 1.5 stores 255, and rounds to nearest, so 0.5 (127.5) stores 128.
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
    };
    switch (format) {
        case PixelFormat::RGBA8:
            for (int i = 0; i < 4; ++i) p[i] = byte(rgba[static_cast<std::size_t>(i)]);
            break;
        case PixelFormat::L8:
            p[0] = byte(rgba[0]);
            break;
        case PixelFormat::RGBAh: {
            std::uint16_t h[4];
            for (int i = 0; i < 4; ++i) h[i] = floatToHalf(rgba[static_cast<std::size_t>(i)]);
            std::memcpy(p, h, sizeof h);
            break;
        }
        case PixelFormat::RGBAf:
            std::memcpy(p, rgba.data(), sizeof(float) * 4);
            break;
    }
}

std::uint16_t floatToHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // Moves the exponent from float's bias of 127 to half's 15: 1.0 has 127, becomes 15 and ends
    // as 0x3C00.
    const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (((bits >> 23) & 0xFF) == 0xFF)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exponent <= 0) {
        // Too small even for the least subnormal half, so only the sign is left. At exactly -10
        // the value can still round up: 2^-25 has shift 24, leaves 0 with the rounding bit set,
        // and becomes 1, which is 2^-24.
        if (exponent < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        std::uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1u) ++half;  // round half up
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    // 65520 shows the carry: 0x7BFF plus one is 0x7C00, infinity.
    if (mantissa & 0x1000u) ++half;  // round to nearest (carry may move into the exponent, as it should)
    return static_cast<std::uint16_t>(half);
}

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = (half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half is a normal float, so its mantissa is shifted until the leading bit
            // reaches 0x400, lowering the exponent each time. For 0x0001 that takes ten shifts,
            // from 113 to 103, which is 2^-24.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 31) {
        // A zero mantissa stays infinity and any other stays NaN with its bits kept.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace imaging
