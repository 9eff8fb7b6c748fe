#include "platform/gl/WindowSurface.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/base/Log.h"

#ifdef PIXQUA_WAYLAND_EGL
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cstring>
#include <mutex>
#endif

namespace gl {

#ifdef PIXQUA_WAYLAND_EGL
namespace {

// The compositor's globals a subsurface is made with, bound once a process on a queue of their own
// (the toolkit dispatches its own queue; this one's few events are dispatched as frames are presented).
struct WaylandGlobals {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
};

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto& globals = *static_cast<WaylandGlobals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !globals.compositor) {
        // Version 3 for buffer scales.
        globals.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min<uint32_t>(version, 4)));
    } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !globals.subcompositor) {
        globals.subcompositor =
            static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    }
}

void removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {announced, removed};

// Null when the compositor offers no subsurfaces (asked once: one round trip to the compositor).
const WaylandGlobals* waylandGlobals(wl_display* display) {
    static std::mutex mutex;
    static WaylandGlobals globals;
    static bool asked = false;
    std::lock_guard lock(mutex);
    if (!asked) {
        asked = true;
        globals.display = display;
        globals.queue = wl_display_create_queue(display);
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        if (globals.queue && wrapper) {
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), globals.queue);
            wl_registry* registry = wl_display_get_registry(wrapper);
            wl_registry_add_listener(registry, &kRegistryListener, &globals);
            if (wl_display_roundtrip_queue(display, globals.queue) < 0)
                base::log("gl::WindowSurface: the Wayland compositor did not answer");
            wl_registry_destroy(registry);
        }
        if (wrapper) wl_proxy_wrapper_destroy(wrapper);
        if (!globals.compositor || !globals.subcompositor)
            base::log("gl::WindowSurface: the Wayland compositor offers no subsurfaces");
    }
    if (globals.display != display || !globals.compositor || !globals.subcompositor) return nullptr;
    return &globals;
}

}  // namespace

struct WindowSurface::Wayland {
    const WaylandGlobals* globals = nullptr;
    void* parent = nullptr;
    wl_surface* surface = nullptr;
    wl_subsurface* subsurface = nullptr;
    wl_egl_window* window = nullptr;
    int x = 0, y = 0, scale = 1;
    ~Wayland() {
        if (window) wl_egl_window_destroy(window);
        if (subsurface) wl_subsurface_destroy(subsurface);
        if (surface) wl_surface_destroy(surface);
        wl_display_flush(globals->display);
    }
};
#else
struct WindowSurface::Wayland {};
#endif

std::unique_ptr<WindowSurface> WindowSurface::create(std::uintptr_t window) {
    if (!window) return nullptr;
    return createOn(static_cast<EGLNativeWindowType>(window));
}

bool WindowSurface::supportsWayland() {
#ifdef PIXQUA_WAYLAND_EGL
    return true;
#else
    return false;
#endif
}

std::unique_ptr<WindowSurface> WindowSurface::createOnWayland(void* display, void* parent, int width,
                                                              int height) {
#ifdef PIXQUA_WAYLAND_EGL
    if (!display || !parent || width <= 0 || height <= 0) return nullptr;
    const WaylandGlobals* globals = waylandGlobals(static_cast<wl_display*>(display));
    if (!globals) return nullptr;
    auto wayland = std::make_unique<Wayland>();
    wayland->globals = globals;
    wayland->parent = parent;
    wayland->surface = wl_compositor_create_surface(globals->compositor);
    wayland->subsurface = wl_subcompositor_get_subsurface(globals->subcompositor, wayland->surface,
                                                          static_cast<wl_surface*>(parent));
    // Frames show as they are presented; pointer and touch go through to the window's own surface.
    wl_subsurface_set_desync(wayland->subsurface);
    wl_region* nowhere = wl_compositor_create_region(globals->compositor);
    wl_surface_set_input_region(wayland->surface, nowhere);
    wl_region_destroy(nowhere);
    wayland->window = wl_egl_window_create(wayland->surface, width, height);
    if (!wayland->window) {
        base::log("gl::WindowSurface: no Wayland EGL window");
        return nullptr;
    }
    auto made = createOn(reinterpret_cast<EGLNativeWindowType>(wayland->window));
    if (!made) return nullptr;
    made->wayland_ = std::move(wayland);
    return made;
#else
    (void)display, (void)parent, (void)width, (void)height;
    return nullptr;
#endif
}

void WindowSurface::resize(int width, int height) {
#ifdef PIXQUA_WAYLAND_EGL
    if (!wayland_ || width <= 0 || height <= 0) return;
    int currentWidth = 0, currentHeight = 0;
    wl_egl_window_get_attached_size(wayland_->window, &currentWidth, &currentHeight);
    if (currentWidth != width || currentHeight != height)
        wl_egl_window_resize(wayland_->window, width, height, 0, 0);
#else
    (void)width, (void)height;
#endif
}

void WindowSurface::place(int x, int y, int bufferScale) {
#ifdef PIXQUA_WAYLAND_EGL
    if (!wayland_) return;
    if (x != wayland_->x || y != wayland_->y) {
        wl_subsurface_set_position(wayland_->subsurface, x, y);
        wayland_->x = x;
        wayland_->y = y;
    }
    if (bufferScale >= 1 && bufferScale != wayland_->scale &&
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(wayland_->globals->compositor)) >= 3) {
        wl_surface_set_buffer_scale(wayland_->surface, bufferScale);
        wayland_->scale = bufferScale;
    }
#else
    (void)x, (void)y, (void)bufferScale;
#endif
}

void* WindowSurface::waylandParent() const {
#ifdef PIXQUA_WAYLAND_EGL
    return wayland_ ? wayland_->parent : nullptr;
#else
    return nullptr;
#endif
}

std::unique_ptr<WindowSurface> WindowSurface::createOn(EGLNativeWindowType window) {
    EGLDisplay display = Context::display();
    if (display == EGL_NO_DISPLAY) return nullptr;
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, configs, 64, &count) || count == 0) {
        base::logf("gl::WindowSurface: no window configuration (0x%04X)", eglGetError());
        return nullptr;
    }
    // EGL ranks deeper colour first (10 bits a channel where the window system offers it), but the
    // frames are 8 bits a channel, and a compositor need not show the deeper buffers right (weston's
    // CPU renderer shows a 10-bit window white). So: 8 bits a channel without alpha first (the window is
    // opaque; nothing beneath blends through), then with alpha, then the rest in EGL's order. A surface
    // is made with the first configuration the window takes (on X11 its visual must match the window's).
    auto rank = [display](EGLConfig config) {
        EGLint red = 0, green = 0, blue = 0, alpha = 0;
        eglGetConfigAttrib(display, config, EGL_RED_SIZE, &red);
        eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &blue);
        eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &alpha);
        if (red != 8 || green != 8 || blue != 8) return 2;
        return alpha == 0 ? 0 : 1;
    };
    std::stable_sort(configs, configs + count,
                     [&](EGLConfig left, EGLConfig right) { return rank(left) < rank(right); });
    for (EGLint index = 0; index < count; ++index) {
        EGLSurface surface = eglCreateWindowSurface(display, configs[index], window, nullptr);
        if (surface != EGL_NO_SURFACE) {
            std::unique_ptr<WindowSurface> made(new WindowSurface());
            made->surface_ = surface;
            return made;
        }
    }
    base::logf("gl::WindowSurface: the window takes no surface (0x%04X)", eglGetError());
    return nullptr;
}

namespace {

struct ConnectionCheck {
    std::mutex mutex;
    std::function<bool()> broken;
    std::atomic<bool> told{false};
};
ConnectionCheck& connectionCheck() {
    static auto* check = new ConnectionCheck;
    return *check;
}

}  // namespace

void WindowSurface::setConnectionCheck(std::function<bool()> broken) {
    auto& check = connectionCheck();
    std::lock_guard lock(check.mutex);
    check.broken = std::move(broken);
}

bool WindowSurface::connectionBroken() {
    auto& check = connectionCheck();
    std::lock_guard lock(check.mutex);
    if (!check.broken || !check.broken()) return false;
    if (!check.told.exchange(true)) base::log("gl::WindowSurface: the window system's connection broke; nothing more is presented");
    return true;
}

WindowSurface::WindowSurface() = default;

WindowSurface::~WindowSurface() {
    // The EGL surface goes before the window it draws into (wayland_, destroyed after this).
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(Context::display(), surface_);
}

bool WindowSurface::present(Context& context, const std::function<void(int, int)>& draw) {
    if (Context::current() != &context || connectionBroken()) return false;
    EGLDisplay display = Context::display();
    if (!eglMakeCurrent(display, surface_, surface_, context.handle())) {
        base::logf("gl::WindowSurface: the context cannot draw into the window (0x%04X)", eglGetError());
        return false;
    }
    if (!intervalSet_) {
        // Frames are paced by the window system's frame callbacks: a swap never waits for the refresh.
        eglSwapInterval(display, 0);
        intervalSet_ = true;
    }
#ifdef PIXQUA_WAYLAND_EGL
    // Events for the subsurface (it entered an output) are read by the toolkit's connection: handed
    // out here, never waited for.
    if (wayland_) wl_display_dispatch_queue_pending(wayland_->globals->display, wayland_->globals->queue);
#endif
    EGLint width = 0, height = 0;
    eglQuerySurface(display, surface_, EGL_WIDTH, &width);
    eglQuerySurface(display, surface_, EGL_HEIGHT, &height);
    draw(width, height);
    // The driver reads the connection while the frame is drawn (the window's size): a server gone by
    // then is known here, before the upload that would never end.
    const bool swapped = !connectionBroken() && eglSwapBuffers(display, surface_);
    if (!swapped && !connectionBroken()) base::logf("gl::WindowSurface: presenting failed (0x%04X)", eglGetError());
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.handle());
    return swapped;
}

}  // namespace gl
