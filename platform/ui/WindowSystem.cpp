#include "platform/ui/WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"

#include "platform/gl/Context.h"
#include "platform/gl/WindowSurface.h"
#include "platform/ui/XlibConnection.h"

#ifdef PIXQUA_XCB
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#endif

#if __has_include(<qpa/qplatformnativeinterface.h>)
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>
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

#if defined(PIXQUA_XCB) && defined(PIXQUA_QT_WINDOW_HANDLES)
namespace {

xcb_connection_t* toolkitConnection() {
    return static_cast<xcb_connection_t*>(nativeResource("connection"));
}

// Set, on any thread, once the display's connection is known to be broken; never cleared (a display
// lost is lost for the process).
std::atomic<bool> displayGone{false};

// EGL's own X connection, made by us so that its state can be read: the GL driver's image upload
// never returns once its connection is in error (Mesa's software path asks the connection for its
// largest request, which is 0 then, and loops). Made once a process; EGL keeps it to the end.
xcb_connection_t* glConnection(int& screen) {
    static int madeScreen = 0;
    static xcb_connection_t* made = [] () -> xcb_connection_t* {
        // A driver chosen by name for another platform (surfaceless, Wayland) keeps its own road.
        if (const char* platform = std::getenv("EGL_PLATFORM");
            platform && *platform && std::strcmp(platform, "x11") != 0 && std::strcmp(platform, "xcb") != 0)
            return nullptr;
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!extensions || !std::strstr(extensions, "EGL_EXT_platform_xcb")) return nullptr;
        xcb_connection_t* connection = xcb_connect(nullptr, &madeScreen);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection) xcb_disconnect(connection);
            return nullptr;
        }
        return connection;
    }();
    screen = madeScreen;
    return made;
}

// Whether the display is gone as far as anything drawn on it is concerned: the watch heard it, or
// EGL's or the toolkit's connection is in error.
bool connectionsBroken(xcb_connection_t* gl, xcb_connection_t* toolkit) {
    return displayGone.load() || (gl && xcb_connection_has_error(gl)) ||
           (toolkit && xcb_connection_has_error(toolkit));
}

}  // namespace
#endif

void shareDisplayWithGL() {
#ifdef PIXQUA_QT_WINDOW_HANDLES
    if (onWayland()) {
        if (void* display = nativeResource("wl_display"))
            gl::Context::useWindowSystemDisplay(EGL_PLATFORM_WAYLAND_KHR, display);
        return;
    }
#endif
#if defined(PIXQUA_XCB) && defined(PIXQUA_QT_WINDOW_HANDLES)
    if (!onX11()) return;
    int screen = 0;
    xcb_connection_t* gl = glConnection(screen);
    if (gl) gl::Context::useWindowSystemDisplay(EGL_PLATFORM_XCB_EXT, gl, {EGL_PLATFORM_XCB_SCREEN_EXT, screen});
    gl::WindowSurface::setConnectionCheck([gl] {
        // The toolkit's connection is the application's of the moment, read on its thread.
        auto* application = QCoreApplication::instance();
        const bool onItsThread = application && QThread::currentThread() == application->thread();
        return connectionsBroken(gl, onItsThread ? toolkitConnection() : nullptr);
    });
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

#ifdef PIXQUA_QT_WINDOW_HANDLES
// The pointer input the server sent before the connection broke and the toolkit had read but not yet
// handled (it checks its connection before its queue, and ends the process on an error): a shutter
// clicked just before a window was killed. Read from the toolkit's queue and delivered to its window
// as the toolkit would have.
class PendingPointerInput {
public:
    // Main thread, while the connection works: the input extension's opcode (its events are generic
    // events of that extension).
    void learnInputExtension(xcb_connection_t* connection) {
        if (!connection || xcb_connection_has_error(connection)) return;
        static constexpr char kName[] = "XInputExtension";
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kName - 1, kName), nullptr);
        if (reply && reply->present) inputOpcode_ = reply->major_opcode;
        std::free(reply);
    }

    // Main thread, once the toolkit's connection is in error (the toolkit then never handles its queue).
    void deliver() {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (!native) return;
        using Peeker = bool (*)(xcb_generic_event_t*, void*);
        using PeekQueue = bool (*)(Peeker, void*, int options, qint32 peekerId);
        // The function is handed out untyped; its type is the toolkit's (QXcbNativeInterface::peekEventQueue).
        auto peek = reinterpret_cast<PeekQueue>(
            reinterpret_cast<void*>(native->nativeResourceFunctionForIntegration("peekeventqueue")));
        if (!peek) return;
        events_.clear();
        peek(&PendingPointerInput::collect, this, 0, -1);
        Qt::MouseButtons held;
        const Pointer* previous = nullptr;
        for (const Pointer& event : events_) {
            // One press can come twice (for the master pointer and its device, or as a core event too).
            const bool again = previous && previous->kind == event.kind && previous->time == event.time &&
                               previous->button == event.button && previous->window == event.window;
            previous = &event;
            if (again) continue;
            QWindow* window = windowWithId(event.window);
            if (!window) continue;
            const double scale = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1;
            const QPointF local(event.x / scale, event.y / scale), global(event.rootX / scale, event.rootY / scale);
            Qt::MouseButton button = Qt::NoButton;
            if (event.kind != QEvent::MouseMove) {
                button = event.button == 1 ? Qt::LeftButton : event.button == 2 ? Qt::MiddleButton
                         : event.button == 3 ? Qt::RightButton : Qt::NoButton;
                if (button == Qt::NoButton) continue;  // the wheel's steps and other buttons
                held.setFlag(button, event.kind == QEvent::MouseButtonPress);
            }
            base::logf("Window system: input read before the display was lost is handled (%s at %.0f, %.0f)",
                       event.kind == QEvent::MouseButtonPress     ? "press"
                       : event.kind == QEvent::MouseButtonRelease ? "release"
                                                                  : "move",
                       local.x(), local.y());
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
                window, event.time, local, global, held, button, event.kind);
        }
        events_.clear();
    }

private:
    struct Pointer {
        QEvent::Type kind;
        std::uint32_t window, time, button;
        double x, y, rootX, rootY;
    };

    static QWindow* windowWithId(std::uint32_t id) {
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->handle() && window->winId() == id) return window;
        return nullptr;
    }
    static std::int32_t read32(const xcb_generic_event_t* event, std::size_t offset) {
        std::int32_t value;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(event) + offset, sizeof value);
        return value;
    }
    static bool collect(xcb_generic_event_t* event, void* data) {
        auto& self = *static_cast<PendingPointerInput*>(data);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE || type == XCB_MOTION_NOTIFY) {
            const auto* core = reinterpret_cast<const xcb_button_press_event_t*>(event);
            self.events_.push_back({type == XCB_BUTTON_PRESS     ? QEvent::MouseButtonPress
                                    : type == XCB_BUTTON_RELEASE ? QEvent::MouseButtonRelease
                                                                 : QEvent::MouseMove,
                                    core->event, core->time, core->detail, double(core->event_x),
                                    double(core->event_y), double(core->root_x), double(core->root_y)});
        } else if (type == XCB_GE_GENERIC && self.inputOpcode_ &&
                   reinterpret_cast<const xcb_ge_generic_event_t*>(event)->extension == self.inputOpcode_) {
            // An input extension 2 device event: its type at byte 8, then the device, the time, the
            // button, the root, event and child windows, the full sequence number the library inserts,
            // and the root and event positions in 16.16 fixed point.
            std::uint16_t kind;
            std::memcpy(&kind, reinterpret_cast<const std::uint8_t*>(event) + 8, sizeof kind);
            constexpr std::uint16_t kButtonPress = 4, kButtonRelease = 5, kMotion = 6;
            if (kind != kButtonPress && kind != kButtonRelease && kind != kMotion) return false;
            self.events_.push_back({kind == kButtonPress     ? QEvent::MouseButtonPress
                                    : kind == kButtonRelease ? QEvent::MouseButtonRelease
                                                             : QEvent::MouseMove,
                                    std::uint32_t(read32(event, 24)), std::uint32_t(read32(event, 12)),
                                    std::uint32_t(read32(event, 16)), read32(event, 44) / 65536.0,
                                    read32(event, 48) / 65536.0, read32(event, 36) / 65536.0,
                                    read32(event, 40) / 65536.0});
        }
        return false;  // every event is looked at
    }

    std::uint8_t inputOpcode_ = 0;
    std::vector<Pointer> events_;
};
#endif

// The display's end is heard two ways, whichever comes first, and acted on once, on the main thread:
// - a thread of the watch waits for the server to close the toolkit's connection (the socket hangs
//   up): nothing is drawn from then on, and the main queue is asked to end the application, wherever
//   the main thread is (the toolkit's loop, or a loop of ours that pumps the main queue only);
// - the toolkit's last word before it ends the process ("The X11 connection broke", a warning on the
//   main thread from its event loop or Xlib's I/O error handler) while its connection has its error
//   set. Every message passes to the handler installed before.
// - the X library's handler for a broken connection, run by whichever thread made the X call that
//   found it (the toolkit's handler would end the process there and then): on the main thread the
//   application ends there, on another the main queue is asked to, and the X call returns as failed.
// Either way the input the toolkit had read is handled first, then `lost` runs; the process then ends
// with the toolkit's status (1): the toolkit ends it after its warning, the watch's road as it would.
// Once the application is ending, X calls on a broken connection return as failed.
class XcbDisplayLossWatch final : public DisplayLossWatch {
public:
    explicit XcbDisplayLossWatch(std::function<void()> lost) {
        state().lost = std::move(lost);
        state().told = false;
        state().previous = qInstallMessageHandler(&XcbDisplayLossWatch::message);
#ifdef PIXQUA_QT_WINDOW_HANDLES
        xcb_connection_t* connection = toolkitConnection();
        state().input.learnInputExtension(connection);
        if (connection && !xcb_connection_has_error(connection) && ::pipe2(stop_, O_CLOEXEC) == 0)
            watcher_ = std::thread([fd = xcb_get_file_descriptor(connection), stop = stop_[0]] { watch(fd, stop); });
        xlib::handleBrokenConnection(nativeResource("display"), &XcbDisplayLossWatch::xlibConnectionBroke);
#endif
    }
    ~XcbDisplayLossWatch() override {
#ifdef PIXQUA_QT_WINDOW_HANDLES
        xlib::handleBrokenConnection(nativeResource("display"), nullptr);
#endif
        if (watcher_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            watcher_.join();
        }
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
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
#ifdef PIXQUA_QT_WINDOW_HANDLES
        PendingPointerInput input;
#endif
    };
    static State& state() {
        static State& state = *new State;
        return state;
    }
    static bool connectionBroken() {
#ifdef PIXQUA_QT_WINDOW_HANDLES
        auto* connection = toolkitConnection();
        return connection && xcb_connection_has_error(connection) != 0;
#else
        return false;
#endif
    }
    // Main thread, once: the input read before the loss, then the application's end.
    static void end() {
        if (state().told) return;
        state().told = true;
#ifdef PIXQUA_QT_WINDOW_HANDLES
        displayGone = true;
        // First the input the toolkit had already taken from its queue and posted for delivery (a
        // click handled in the same pass as the X call that found the connection broken), then what
        // is left in its queue.
        QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::AllEvents);
        state().input.deliver();
#endif
        if (auto lost = state().lost) lost();
    }
#ifdef PIXQUA_QT_WINDOW_HANDLES
    // The watch's thread: waits, without reading, for the server's end of the connection to close.
    static void watch(int connection, int stop) {
        pollfd watched[2] = {{connection, POLLRDHUP, 0}, {stop, POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[1].revents || (watched[0].revents & POLLNVAL)) return;  // the watch ends
            if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) break;
        }
        displayGone = true;
        base::Queue::main().async([] { endOnceTheToolkitHasReadAll(std::chrono::steady_clock::now() +
                                                                   std::chrono::seconds(2)); });
    }
    // Main queue: the toolkit's reader takes what the server sent before it closed the connection,
    // then marks the connection broken; the application ends once it has (or once `deadline` has
    // passed: a reader that never does leaves its input unread). The toolkit's own loop may come
    // first (its warning).
    static void endOnceTheToolkitHasReadAll(std::chrono::steady_clock::time_point deadline) {
        if (state().told || !state().lost) return;
        if (!connectionBroken() && std::chrono::steady_clock::now() < deadline) {
            base::Queue::main().after(0.002, [deadline] { endOnceTheToolkitHasReadAll(deadline); });
            return;
        }
        base::log("Window system: the display's connection closed");
        end();
        // As the toolkit ends the process on its broken connection.
        std::exit(1);
    }
    // Any thread, from inside the X call that found the connection broken.
    static void xlibConnectionBroke() {
        displayGone = true;
        auto* application = QCoreApplication::instance();
        if (!application || QThread::currentThread() != application->thread()) {
            base::Queue::main().async([] {
                endOnceTheToolkitHasReadAll(std::chrono::steady_clock::now() + std::chrono::seconds(2));
            });
            return;
        }
        // Already ending: the call fails, and the end goes on.
        if (state().told || !state().lost) return;
        base::log("Window system: the X library found the display's connection broken");
        end();
        // As the toolkit ends the process on its broken connection.
        std::exit(1);
    }
#endif
    static void message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (QtMessageHandler previous = state().previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(text));
        auto* application = QCoreApplication::instance();
        if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
        if (!application || QThread::currentThread() != application->thread() || state().told) return;
        if (!connectionBroken()) return;
        end();
    }

    int stop_[2] = {-1, -1};
    std::thread watcher_;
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

bool displayLost() {
#if defined(PIXQUA_XCB) && defined(PIXQUA_QT_WINDOW_HANDLES)
    return gl::WindowSurface::connectionBroken();
#else
    return false;
#endif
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
