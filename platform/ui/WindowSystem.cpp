#include "platform/ui/WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/gl/Context.h"
#include "platform/gl/WindowSurface.h"

#ifdef PIXQUA_XCB
#include <xcb/xcb.h>
#endif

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

#if defined(PIXQUA_XCB) && defined(PIXQUA_QT_WINDOW_HANDLES)
namespace {

// Whether the X server still has the window: another program may have destroyed it while the toolkit
// has not read the notice yet (one round trip, made only when a surface is made).
bool windowExists(std::uintptr_t window) {
    auto* connection = static_cast<xcb_connection_t*>(nativeResource("connection"));
    if (!connection) return true;
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window)), &error));
    if (!error) return true;
    std::free(error);
    return false;
}

}  // namespace
#endif

std::unique_ptr<gl::WindowSurface> surfaceFor(QWidget& widget) {
    if (onX11()) {
        const auto window = static_cast<std::uintptr_t>(widget.winId());
#if defined(PIXQUA_XCB) && defined(PIXQUA_QT_WINDOW_HANDLES)
        // The GL driver faults on a surface for a window that is gone.
        if (!windowExists(window)) return nullptr;
#endif
        return gl::WindowSurface::create(window);
    }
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

#ifdef PIXQUA_XCB
namespace {

// Reads the toolkit's X events as they come: the window it shows destroyed by another client (the
// toolkit ignores that, and would run on without a window). A window the toolkit destroys itself is
// no longer the widget's when its event comes.
class XcbDestructionWatch final : public WindowDestructionWatch, public QAbstractNativeEventFilter {
public:
    XcbDestructionWatch(QWidget& widget, std::function<void()> destroyed)
        : widget_(&widget), destroyed_(std::move(destroyed)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XcbDestructionWatch() override {
        if (auto* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (told_ || !widget_ || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroy = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (destroy->window == 0 || destroy->window != widget_->internalWinId()) return false;
        told_ = true;
        destroyed_();
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> destroyed_;
    bool told_ = false;
};

// The toolkit's last word before it ends the process on a broken connection is a warning on the main
// thread ("The X11 connection broke", from its event loop or from Xlib's I/O error handler). Every
// message passes to the handler installed before; one on the main thread while the toolkit's own
// connection has its error set is the end: `lost` runs there, once, before the toolkit exits.
class XcbDisplayLossWatch final : public DisplayLossWatch {
public:
    explicit XcbDisplayLossWatch(std::function<void()> lost) {
        state().lost = std::move(lost);
        state().told = false;
        state().previous = qInstallMessageHandler(&XcbDisplayLossWatch::message);
    }
    ~XcbDisplayLossWatch() override {
        qInstallMessageHandler(state().previous);
        state().lost = nullptr;
    }

private:
    // Written on the main thread while no message is being handled; `lost` and `told` are read on
    // the main thread only.
    struct State {
        std::function<void()> lost;
        bool told = false;
        QtMessageHandler previous = nullptr;
    };
    static State& state() {
        static State& state = *new State;
        return state;
    }
    static bool connectionBroken() {
#ifdef PIXQUA_QT_WINDOW_HANDLES
        auto* connection = static_cast<xcb_connection_t*>(nativeResource("connection"));
        return connection && xcb_connection_has_error(connection) != 0;
#else
        return false;
#endif
    }
    static void message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (QtMessageHandler previous = state().previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(text));
        auto* application = QCoreApplication::instance();
        if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
        if (!application || QThread::currentThread() != application->thread() || state().told) return;
        if (!connectionBroken()) return;
        state().told = true;
        if (auto lost = state().lost) lost();
    }
};

}  // namespace
#endif

std::unique_ptr<DisplayLossWatch> watchForDisplayLoss(std::function<void()> lost) {
#ifdef PIXQUA_XCB
    if (onX11()) return std::make_unique<XcbDisplayLossWatch>(std::move(lost));
#endif
    (void)lost;
    return nullptr;
}

std::unique_ptr<WindowDestructionWatch> watchForDestructionFromOutside(QWidget& widget,
                                                                       std::function<void()> destroyed) {
#ifdef PIXQUA_XCB
    if (onX11()) return std::make_unique<XcbDestructionWatch>(widget, std::move(destroyed));
#endif
    (void)widget;
    (void)destroyed;
    return nullptr;
}

}  // namespace ui::windowsystem
