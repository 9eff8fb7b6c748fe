// Shared by the brush screen tests: the Qt application, a GL context of the application's share group with
// the program registry on it, a recording editor for the filter-splash tool, and window snapshots under
// $PIXQUA_SNAPSHOT_DIR/effects.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "effects/ui/ZOVFilterSplashViewController.h"
#include "engine/core/GLProgramManager.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace filtersplashtest {

// Safe to call from each test's set-up: once an application exists, the call returns at once.
inline void ensureApplication() {
    if (QApplication::instance()) return;
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals that would end with this call.
    static int argc = 1;
    static char name[] = "test_effects_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A context of the application's group, the registry on it, and an sRGB rendering context over it.
struct GL {
    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<imaging::Context> context;
    // Returns false as soon as a context cannot be made, so callers must check it before using
    // either member.
    bool setUp() {
        glContext = gl::Context::create(ui::Compositor::applicationShareGroup());
        if (!glContext) return false;
        // The registry is shared by the whole process, so it is reset before it is given this
        // context.
        GLProgramManager::reset();
        GLProgramManager::setContext(glContext);
        imaging::ContextOptions options;
        options.workingColorSpace = imaging::ColorSpace::SRGB;
        context = imaging::Context::create(options, glContext);
        return context != nullptr;
    }
    // Lets go of the rendering context before resetting the registry; glContext stays held until
    // the next setUp or the end of this struct.
    void tearDown() {
        context.reset();
        GLProgramManager::reset();
    }
};

// The photo: a warm left half and a cool right half, 300 x 200.
inline imaging::Image splashTestPhoto() {
    auto bitmap = imaging::Bitmap::allocate(300, 200, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            bitmap.setPixel(x, y,
                            x < 150 ? std::array<float, 4>{0.85f, 0.3f, 0.15f, 1}
                                    : std::array<float, 4>{0.15f, 0.6f, 0.8f, 1});
    return imaging::Image::fromBitmap(bitmap);
}

class RecordingEditor : public FilterSplashDataSource, public FilterSplashDelegate {
public:
    imaging::Image inputImageForPreviewAtSize(base::Size size, bool square,
                                              ZOVFilterSplashViewController&) override {
        const base::Rect extent = photo.extent();
        // Square fills the asked size, otherwise the photo is fitted inside it. For 100 x 100 and
        // the 300 x 200 photo, square takes max(1/3, 1/2) and gives 150 x 100, cropped below to
        // the middle 100 x 100; fitted takes 1/3 and gives about 100 x 67.
        const double scale = square
                                 ? std::max(size.width / extent.size.width, size.height / extent.size.height)
                                 : std::min(size.width / extent.size.width, size.height / extent.size.height);
        const imaging::Image scaled = photo.transformed(base::AffineTransform::scale(scale, scale));
        if (!square) return scaled;
        const base::Rect e = scaled.extent();
        // The side comes from the scaled photo, not from the asked size, so the crop never reaches
        // outside the picture.
        const double side = std::min(e.size.width, e.size.height);
        return scaled.cropped({e.midX() - side / 2, e.midY() - side / 2, side, side});
    }
    imaging::Image inputImageForFilterSplashVC(ZOVFilterSplashViewController&) override {
        ++fullImageRequests;
        return photo;
    }
    void filterSplashDidComplete(ZOVFilterSplashViewController&, const imaging::Image& out,
                                 const imaging::Bitmap& m) override {
        // Counted rather than flagged, so a test can tell a second answer from the first; output
        // and mask keep the latest one.
        ++completions;
        output = out;
        mask = m;
    }
    void filterSplashDidCancel(ZOVFilterSplashViewController&) override { ++cancels; }

    imaging::Image photo = splashTestPhoto();
    int fullImageRequests = 0, completions = 0, cancels = 0;
    imaging::Image output;
    imaging::Bitmap mask;
};

inline void writeSnapshot(ui::Window& window, const std::string& name) {
    const auto dir = testsupport::snapshotDir();
    // Without a snapshot directory nothing is rendered or written.
    if (dir.empty()) return;
    std::filesystem::create_directories(dir / "effects");
    window.render().qimage().save(QString::fromStdString((dir / "effects" / (name + ".png")).string()));
}

}  // namespace filtersplashtest
