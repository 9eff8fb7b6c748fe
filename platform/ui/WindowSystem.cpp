#include "platform/ui/WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/gl/Context.h"
#include "platform/gl/WindowSurface.h"

#if __has_include(<qpa/qplatformnativeinterface.h>)
#include <qpa/qplatformnativeinterface.h>
#define PIXQUA_QT_WINDOW_HANDLES 1
#endif

namespace ui::windowsystem {

namespace {

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

#ifdef PIXQUA_QT_WINDOW_HANDLES
void* nativeResource(const char* name, QWindow* window = nullptr) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native) return nullptr;
    return window ? native->nativeResourceForWindow(name, window) : native->nativeResourceForIntegration(name);
}
#endif

}  // namespace

void shareDisplayWithGL() {
#ifdef PIXQUA_QT_WINDOW_HANDLES
    if (!onWayland()) return;
    if (void* display = nativeResource("wl_display"))
        gl::Context::useWindowSystemDisplay(EGL_PLATFORM_WAYLAND_KHR, display);
#endif
}

bool takesGLSurfaces() {
#ifdef PIXQUA_QT_WINDOW_HANDLES
    // Wayland surfaces are taken on request only (PIXQUA_PRESENT=surface) until they are proven on a
    // compositor: under a headless weston with Mesa's software renderer the window showed white.
    if (onWayland()) {
        const char* present = std::getenv("PIXQUA_PRESENT");
        return gl::WindowSurface::supportsWayland() && present && std::string(present) == "surface";
    }
#endif
    return onX11();
}

std::unique_ptr<gl::WindowSurface> surfaceFor(QWidget& widget) {
    if (onX11()) return gl::WindowSurface::create(static_cast<std::uintptr_t>(widget.winId()));
#ifdef PIXQUA_QT_WINDOW_HANDLES
    if (onWayland()) {
        widget.winId();
        QWindow* window = widget.windowHandle();
        if (!window) return nullptr;
        const double scale = widget.devicePixelRatioF();
        return gl::WindowSurface::createOnWayland(nativeResource("surface", window),
                                                  static_cast<int>(std::ceil(widget.width() * scale)),
                                                  static_cast<int>(std::ceil(widget.height() * scale)));
    }
#endif
    return nullptr;
}

void followSize(gl::WindowSurface& surface, QWidget& widget) {
    const double scale = widget.devicePixelRatioF();
    surface.resize(static_cast<int>(std::ceil(widget.width() * scale)),
                   static_cast<int>(std::ceil(widget.height() * scale)));
}

}  // namespace ui::windowsystem
