// Small helpers of the engine filter tests: a render context without colour management, solid
// images and single-pixel reads.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <array>
#include <memory>

#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"

namespace enginetest {

// One context per test binary: half-float working format, no colour management.
inline imaging::Context& filterTestContext() {
    static std::shared_ptr<imaging::Context> shared = imaging::Context::create(
        {.workingColorSpace = imaging::ColorSpace::None, .outputColorSpace = imaging::ColorSpace::None});
    return *shared;
}

inline imaging::Image solid(double width, double height, imaging::Color color, double x = 0, double y = 0) {
    color.colorSpace = imaging::ColorSpace::None;
    return imaging::Image::constantColor(color).cropped(base::Rect(x, y, width, height));
}

// Text and fonts need a GUI application (offscreen in tests), kept for the process.
inline void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "test_engine";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)application;
}

// The premultiplied RGBA of the image at (x, y) in image coordinates (y up).
inline std::array<float, 4> pixelAt(const imaging::Image& image, double x, double y) {
    auto bitmap = filterTestContext().render(image, base::Rect(x, y, 1, 1), imaging::PixelFormat::RGBAh,
                                             imaging::ColorSpace::None);
    if (!bitmap) return {-1, -1, -1, -1};
    return bitmap->pixel(0, 0);
}

// The whole extent as an RGBAh bitmap.
inline imaging::Bitmap renderAll(const imaging::Image& image) {
    auto bitmap = filterTestContext().render(image, image.extent(), imaging::PixelFormat::RGBAh,
                                             imaging::ColorSpace::None);
    return bitmap ? *bitmap : imaging::Bitmap();
}

}  // namespace enginetest
