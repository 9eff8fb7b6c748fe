#include "platform/gl/WindowSurface.h"

#include "platform/base/Log.h"

#ifdef PIXQUA_WAYLAND_EGL
#include <wayland-egl.h>
#endif

namespace gl {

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

std::unique_ptr<WindowSurface> WindowSurface::createOnWayland(void* surface, int width, int height) {
#ifdef PIXQUA_WAYLAND_EGL
    if (!surface || width <= 0 || height <= 0) return nullptr;
    wl_egl_window* window = wl_egl_window_create(static_cast<wl_surface*>(surface), width, height);
    if (!window) {
        base::log("gl::WindowSurface: no Wayland EGL window");
        return nullptr;
    }
    auto made = createOn(reinterpret_cast<EGLNativeWindowType>(window));
    if (!made) {
        wl_egl_window_destroy(window);
        return nullptr;
    }
    made->waylandWindow_ = window;
    return made;
#else
    (void)surface, (void)width, (void)height;
    return nullptr;
#endif
}

void WindowSurface::resize(int width, int height) {
#ifdef PIXQUA_WAYLAND_EGL
    if (!waylandWindow_ || width <= 0 || height <= 0) return;
    auto* window = static_cast<wl_egl_window*>(waylandWindow_);
    int currentWidth = 0, currentHeight = 0;
    wl_egl_window_get_attached_size(window, &currentWidth, &currentHeight);
    if (currentWidth != width || currentHeight != height) wl_egl_window_resize(window, width, height, 0, 0);
#else
    (void)width, (void)height;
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
    EGLConfig configs[16];
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, configs, 16, &count) || count == 0) {
        base::logf("gl::WindowSurface: no window configuration (0x%04X)", eglGetError());
        return nullptr;
    }
    // The configurations come best first; a surface is made with the first one the window takes
    // (its visual must match the window's).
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

WindowSurface::~WindowSurface() {
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(Context::display(), surface_);
#ifdef PIXQUA_WAYLAND_EGL
    if (waylandWindow_) wl_egl_window_destroy(static_cast<wl_egl_window*>(waylandWindow_));
#endif
}

bool WindowSurface::present(Context& context, const std::function<void(int, int)>& draw) {
    if (Context::current() != &context) return false;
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
    EGLint width = 0, height = 0;
    eglQuerySurface(display, surface_, EGL_WIDTH, &width);
    eglQuerySurface(display, surface_, EGL_HEIGHT, &height);
    draw(width, height);
    const bool swapped = eglSwapBuffers(display, surface_);
    if (!swapped) base::logf("gl::WindowSurface: presenting failed (0x%04X)", eglGetError());
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.handle());
    return swapped;
}

}  // namespace gl
