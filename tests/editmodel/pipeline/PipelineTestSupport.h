// Helpers of the edit pipeline tests: a test photo drawn in code, renders of filter-manager output
// and pixel comparisons.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "editmodel/core/ZOVFilterManager.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"

namespace pipelinetest {

inline void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "test_editmodel_pipeline";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)application;
}

// A small "photo": smooth colour gradients, a bright disc and a dark bar, so every stage has detail to
// change; 8-bit sRGB.
inline imaging::Image testPhoto(int width = 96, int height = 64) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double r = 40 + 180.0 * x / width, g = 60 + 150.0 * y / height, b = 200 - 120.0 * x / width;
            const double dx = x - width * 0.3, dy = y - height * 0.4;
            if (dx * dx + dy * dy < (height * 0.15) * (height * 0.15)) r = g = b = 240;
            if (x > width * 0.7 && x < width * 0.75) r = g = b = 20;
            std::uint8_t* p = bitmap.row(y) + x * 4;
            p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b), p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

// The manager's image rendered over its extent in sRGB, 8 bits, through the manager's own context.
inline imaging::Bitmap render(ZOVFilterManager& manager, const imaging::Image& image) {
    auto bitmap = manager.ciContext()->render(image, image.extent(), imaging::PixelFormat::RGBA8,
                                              imaging::ColorSpace::SRGB);
    return bitmap ? *bitmap : imaging::Bitmap();
}

// The bitmap's window (x, y from the top-left).
inline imaging::Bitmap window(const imaging::Bitmap& bitmap, int x, int y, int w, int h) {
    imaging::Bitmap out = imaging::Bitmap::allocate(w, h, bitmap.format, bitmap.colorSpace);
    const std::size_t bpp = imaging::bytesPerPixel(bitmap.format);
    for (int row = 0; row < h; ++row) std::memcpy(out.row(row), bitmap.row(y + row) + x * bpp, w * bpp);
    return out;
}

// The largest difference of any channel (0..255) between two bitmaps of the same size over the given
// pixel window (x0, y0 from the top-left; the whole bitmap by default).
inline int maximumDifference(const imaging::Bitmap& a, const imaging::Bitmap& b, int x0 = 0, int y0 = 0,
                             int x1 = -1, int y1 = -1) {
    if (a.width != b.width || a.height != b.height) return 1000;
    if (x1 < 0) x1 = a.width;
    if (y1 < 0) y1 = a.height;
    int worst = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(a.row(y)[x * 4 + c]) - int(b.row(y)[x * 4 + c])));
    return worst;
}

// Mean absolute difference over all channels.
inline double meanDifference(const imaging::Bitmap& a, const imaging::Bitmap& b) {
    if (a.width != b.width || a.height != b.height) return 1000;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 4; ++x) sum += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
    return sum / (a.width * a.height * 4.0);
}

}  // namespace pipelinetest
