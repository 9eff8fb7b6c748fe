#include "engine/core/UIImageFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/base/ConcurrentRanges.h"
#include "platform/imaging/UIImageConversion.h"

namespace UIImageFilters {

namespace {

using Table = std::array<std::uint8_t, 256>;

// The half-width is capped so that the weighted sums stay exact in doubles (255 d^2 < 2^53) and the
// truncating division cannot round up across an integer.
constexpr int kMaxHalfWidth = 1 << 22;

// A value truncated toward zero into a byte, saturating; NaN gives 0.
std::uint8_t toByte(double value) {
    if (!(value > 0)) return 0;
    return value >= 255 ? 255 : static_cast<std::uint8_t>(value);
}

// The source's pixels (R, G, B, A premultiplied, rows top first) with its colour space.
std::optional<imaging::Bitmap> pixelsOf(const ui::Image& image) {
    if (image.isNull() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return std::nullopt;
    imaging::Bitmap bitmap = imaging::bitmapFromQImage(image.qimage());
    if (bitmap.isNull() || bitmap.data.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4 ||
        bitmap.rowBytes != static_cast<std::size_t>(bitmap.width) * 4)
        return std::nullopt;
    return bitmap;
}

ui::Image imageFrom(imaging::Bitmap bitmap, const ui::Image& source, double scale) {
    return ui::Image(imaging::qimageFromBitmap(bitmap), scale, source.imageOrientation());
}

// Runs `pixel` over every pixel's four bytes, rows in parallel, into a copy of the source.
ui::Image mapPixels(const ui::Image& image, double scale,
                    const std::function<void(std::uint8_t* pixel, std::size_t index)>& pixel) {
    auto bitmap = pixelsOf(image);
    if (!bitmap) return {};
    const auto width = static_cast<std::size_t>(bitmap->width);
    std::uint8_t* data = bitmap->data.data();
    base::concurrentRanges(static_cast<std::size_t>(bitmap->height), [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first * width; i < end * width; ++i) pixel(data + i * 4, i);
    });
    return imageFrom(std::move(*bitmap), image, scale);
}

// The colour channels through one table each; alpha unchanged.
ui::Image mapChannels(const ui::Image& image, double scale, const Table& table) {
    return mapPixels(image, scale, [&](std::uint8_t* p, std::size_t) {
        for (int c = 0; c < 3; ++c) p[c] = table[p[c]];
    });
}

std::int64_t triangular(std::int64_t n) {
    return n * (n + 1) / 2;
}

// The tent filter (weights d - |k| for |k| < d, taps outside the line dropped and the weight
// renormalised) along one line of `length` samples of `lanes` interleaved bytes: sample i of lane c
// is src[i * srcStep + c]. Two running box sums make the cost per sample constant whatever d is.
void tentLine(const std::uint8_t* src, std::size_t srcStep, std::uint8_t* dst, std::size_t dstStep,
              int length, int lanes, int d, double* sums) {
    double* tent = sums;
    double* ahead = sums + lanes;       // samples j+1 ... j+d
    double* behind = sums + 2 * lanes;  // samples j-d+1 ... j
    const auto sample = [&](int i) { return src + static_cast<std::size_t>(i) * srcStep; };
    for (int c = 0; c < lanes; ++c) {
        tent[c] = 0;
        ahead[c] = 0;
        behind[c] = sample(0)[c];
    }
    for (int k = 0; k < std::min(d, length); ++k) {
        const std::uint8_t* p = sample(k);
        for (int c = 0; c < lanes; ++c) tent[c] += double(d - k) * p[c];
    }
    for (int t = 1; t <= std::min(d, length - 1); ++t) {
        const std::uint8_t* p = sample(t);
        for (int c = 0; c < lanes; ++c) ahead[c] += p[c];
    }
    const std::int64_t full = std::int64_t(d) * d;
    for (int j = 0; j < length; ++j) {
        const std::int64_t weight =
            full - triangular(std::max(0, d - 1 - j)) - triangular(std::max(0, d - length + j));
        // Half the full weight rounds; on lines shorter than the tent it is capped below the
        // weight sum, so that a byte never overflows and a flat line stays flat.
        const double rounding = double(std::min(full / 2, weight - 1));
        std::uint8_t* out = dst + static_cast<std::size_t>(j) * dstStep;
        const double w = double(weight);
        for (int c = 0; c < lanes; ++c) out[c] = static_cast<std::uint8_t>((tent[c] + rounding) / w);
        if (j + 1 >= length) break;
        const std::uint8_t* next = sample(j + 1);
        for (int c = 0; c < lanes; ++c) {
            tent[c] += ahead[c] - behind[c];
            ahead[c] -= next[c];
            behind[c] += next[c];
        }
        if (j + d + 1 < length) {
            const std::uint8_t* entering = sample(j + d + 1);
            for (int c = 0; c < lanes; ++c) ahead[c] += entering[c];
        }
        if (j - d + 1 >= 0) {
            const std::uint8_t* leaving = sample(j - d + 1);
            for (int c = 0; c < lanes; ++c) behind[c] -= leaving[c];
        }
    }
}

// ov(f, g): the overlay of a source value by a blurred one.
int overlay(int f, int g) {
    return g >= 128 ? 2 * (g + f - g * f / 256) - 256 : g * f / 128;
}

// Two images of the same size: the blurred copy's pixels beside the source's.
ui::Image combineWithBlur(
    const ui::Image& image, float radius,
    const std::function<void(std::uint8_t* pixel, const std::uint8_t* blurred)>& combine) {
    auto bitmap = pixelsOf(image);
    if (!bitmap) return {};
    std::vector<std::uint8_t> blurred(bitmap->data.size());
    if (!blurPixels(bitmap->data, bitmap->width, bitmap->height,
                    blurHalfWidth(bitmap->width, bitmap->height, radius), blurred))
        return {};
    return mapPixels(image, 1, [&](std::uint8_t* p, std::size_t i) { combine(p, blurred.data() + i * 4); });
}

Table colorizeTable(float hue, float saturation, float lightness, int channel) {
    Table table{};
    for (int i = 0; i < 256; ++i) {
        const float level = float(i) * lightness * 0.00390625f;
        float rgb[3];
        if (saturation == 0 || hue == -1) {
            rgb[0] = rgb[1] = rgb[2] = level;
        } else {
            const float q =
                level <= 0.5f ? level * (1 + saturation) : level + saturation - level * saturation;
            const float p = 2 * level - q;
            const float f = 6 * hue;
            const int sextant = static_cast<int>(f);
            const float t = f - float(sextant);
            const float rising = p + t * (q - p), falling = q - t * (q - p);
            const float table6[6][3] = {{q, rising, p},  {falling, q, p}, {p, q, rising},
                                        {p, falling, q}, {rising, p, q},  {q, p, falling}};
            const int s = sextant >= 0 && sextant < 6 ? sextant : 0;
            std::copy(table6[s], table6[s] + 3, rgb);
        }
        table[static_cast<std::size_t>(i)] = toByte(std::floor(rgb[channel] * 255 + 0.5f));
    }
    return table;
}

}  // namespace

int blurHalfWidth(int width, int height, float radius) {
    const float diagonal = std::sqrt(float(width) * float(width) + float(height) * float(height));
    const double d = std::floor(double(diagonal * 0.5f * radius) * 2.5 + 1.0);
    if (!(d >= 1)) return 1;
    return d >= kMaxHalfWidth ? kMaxHalfWidth : static_cast<int>(d);
}

bool blurPixels(std::span<const std::uint8_t> pixels, int width, int height, int halfWidth,
                std::span<std::uint8_t> output) {
    if (width <= 0 || height <= 0 || halfWidth < 1 || halfWidth > kMaxHalfWidth) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t size = rowBytes * static_cast<std::size_t>(height);
    if (pixels.size() != size || output.size() != size) return false;
    // Pass 1, columns: each worker takes a run of columns and sweeps them down together.
    base::concurrentRanges(static_cast<std::size_t>(width), [&](std::size_t first, std::size_t end) {
        const int lanes = static_cast<int>(end - first) * 4;
        std::vector<double> sums(static_cast<std::size_t>(lanes) * 3);
        tentLine(pixels.data() + first * 4, rowBytes, output.data() + first * 4, rowBytes, height, lanes,
                 halfWidth, sums.data());
    });
    // Pass 2, rows in place: each row is copied to a scratch line first.
    base::concurrentRanges(static_cast<std::size_t>(height), [&](std::size_t first, std::size_t end) {
        std::vector<std::uint8_t> line(rowBytes);
        std::vector<double> sums(12);
        for (std::size_t y = first; y < end; ++y) {
            std::uint8_t* row = output.data() + y * rowBytes;
            std::memcpy(line.data(), row, rowBytes);
            tentLine(line.data(), 4, row, 4, width, 4, halfWidth, sums.data());
        }
    });
    return true;
}

ui::Image imageFilteredWithGaussianBlurWithRadius(const ui::Image& image, float radius) {
    auto bitmap = pixelsOf(image);
    if (!bitmap) return {};
    imaging::Bitmap blurred = *bitmap;
    if (!blurPixels(bitmap->data, bitmap->width, bitmap->height,
                    blurHalfWidth(bitmap->width, bitmap->height, radius), blurred.data))
        return {};
    return imageFrom(std::move(blurred), image, 1);
}

ui::Image imageFilteredWithGrayscale(const ui::Image& image) {
    return imageColorizedWithHue(image, 0, 0, 1);
}

ui::Image imageFilteredWithSepia(const ui::Image& image) {
    return imageColorizedWithHue(image, 0.08f, 0.24f, 1);
}

ui::Image imageColorizedWithHue(const ui::Image& image, float hue, float saturation, float lightness) {
    const Table red = colorizeTable(hue, saturation, lightness, 0);
    const Table green = colorizeTable(hue, saturation, lightness, 1);
    const Table blue = colorizeTable(hue, saturation, lightness, 2);
    return mapPixels(image, image.scale(), [&](std::uint8_t* p, std::size_t) {
        const int level = (p[0] * 1063 + p[1] * 3576 + p[2] * 361) / 5000;
        p[0] = red[static_cast<std::size_t>(level)];
        p[1] = green[static_cast<std::size_t>(level)];
        p[2] = blue[static_cast<std::size_t>(level)];
    });
}

ui::Image imageBrightenedByAmount(const ui::Image& image, float amount) {
    Table table{};
    for (int v = 0; v < 256; ++v)
        table[static_cast<std::size_t>(v)] =
            toByte(std::min(float(v) + amount * float(v - v * v / 256), 255.f));
    return mapChannels(image, 1, table);
}

ui::Image imageDarkenedByAmount(const ui::Image& image, float amount) {
    Table table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] =
            toByte(255.0 * std::pow(double(float(i) / 255.f), double(amount) + 1.0));
    return mapChannels(image, 1, table);
}

ui::Image imageFilteredWithSoftFocusWithRadius(const ui::Image& image, float radius, float amount,
                                               float brightness, float /*contrast*/) {
    const float lift = amount * brightness;
    const float weight = static_cast<float>((double(brightness) + 1.0) * 0.3);
    return combineWithBlur(image, radius, [&](std::uint8_t* p, const std::uint8_t* blurred) {
        for (int c = 0; c < 3; ++c) {
            const int f = p[c], g = blurred[c];
            const float soft = std::floor(std::min(float(f) + lift * float(g - g * f / 256), 255.f));
            const float over = std::floor(std::min(float(f) + amount * float(overlay(f, g) - f), 255.f));
            p[c] = toByte(std::floor(over + weight * (soft - over)));
        }
    });
}

ui::Image imageFilteredWithOrtonStrength(const ui::Image& image, float strength, float radius) {
    return combineWithBlur(image, radius, [&](std::uint8_t* p, const std::uint8_t* blurred) {
        for (int c = 0; c < 3; ++c)
            p[c] = toByte(std::min(float(p[c]) + strength * float(overlay(p[c], blurred[c]) - p[c]), 255.f));
    });
}

ui::Image imageFilteredWithMagicLightWithRadius(const ui::Image& image, float /*radius*/, float amount) {
    // The light follows each pixel's own luma; a blurred copy would not enter the formula, so none is made.
    return mapPixels(image, 1, [&](std::uint8_t* p, std::size_t) {
        const float factor = static_cast<float>(
            double(amount) * (1.0 - double(p[0] * 2126 + p[1] * 7152 + p[2] * 722) / 2550000.0));
        for (int c = 0; c < 3; ++c)
            p[c] = toByte(std::min(float(p[c]) + float(p[c] - p[c] * p[c] / 256) * factor, 255.f));
    });
}

ui::Image imageWithInvertedColors(const ui::Image& image) {
    Table table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(255 - v);
    return mapChannels(image, image.scale(), table);
}

}  // namespace UIImageFilters
