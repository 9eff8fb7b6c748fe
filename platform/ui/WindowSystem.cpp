#include "platform/ui/WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>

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
    if (onWayland()) return gl::WindowSurface::supportsWayland();
#endif
    return onX11();
}

bool surfaceOverlaysWindow() {
    return onWayland();
}

std::unique_ptr<gl::WindowSurface> surfaceFor(QWidget& widget) {
    if (onX11()) return gl::WindowSurface::create(static_cast<std::uintptr_t>(widget.winId()));
#ifdef PIXQUA_QT_WINDOW_HANDLES
    if (onWayland()) {
        widget.winId();
        QWindow* window = widget.windowHandle();
        if (!window) return nullptr;
        const double scale = widget.devicePixelRatioF();
        auto surface = gl::WindowSurface::createOnWayland(
            nativeResource("wl_display"), nativeResource("surface", window),
            static_cast<int>(std::ceil(widget.width() * scale)),
            static_cast<int>(std::ceil(widget.height() * scale)));
        if (surface) follow(*surface, widget);
        return surface;
    }
#endif
    return nullptr;
}

bool follow(gl::WindowSurface& surface, QWidget& widget) {
    const double scale = widget.devicePixelRatioF();
#ifdef PIXQUA_QT_WINDOW_HANDLES
    if (onWayland()) {
        QWindow* window = widget.windowHandle();
        if (!window || nativeResource("surface", window) != surface.waylandParent()) return false;
        // The window's surface holds the decorations the toolkit draws around the widget.
        const QMargins decorations = window->frameMargins();
        const double rounded = std::round(scale);
        surface.place(decorations.left(), decorations.top(),
                      std::abs(scale - rounded) < 1e-6 ? static_cast<int>(rounded) : 1);
    }
#endif
    surface.resize(static_cast<int>(std::ceil(widget.width() * scale)),
                   static_cast<int>(std::ceil(widget.height() * scale)));
    return true;
}

}  // namespace ui::windowsystem
