// Shared by the brush screen tests: the Qt application, a GL context of the application's share group with
// the program registry on it, and window snapshots under $PIXQUA_SNAPSHOT_DIR/effects.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/GLProgramManager.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Context.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace filtersplashtest {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_effects_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A context of the application's group, the registry on it, and an sRGB rendering context over it.
struct GL {
    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<imaging::Context> context;
    bool setUp() {
        glContext = gl::Context::create(ui::Compositor::applicationShareGroup());
        if (!glContext) return false;
        GLProgramManager::reset();
        GLProgramManager::setContext(glContext);
        imaging::ContextOptions options;
        options.workingColorSpace = imaging::ColorSpace::SRGB;
        context = imaging::Context::create(options, glContext);
        return context != nullptr;
    }
    void tearDown() {
        context.reset();
        GLProgramManager::reset();
    }
};

inline void writeSnapshot(ui::Window& window, const std::string& name) {
    const auto dir = testsupport::snapshotDir();
    if (dir.empty()) return;
    std::filesystem::create_directories(dir / "effects");
    window.render().qimage().save(QString::fromStdString((dir / "effects" / (name + ".png")).string()));
}

}  // namespace filtersplashtest
