// gl::WindowSurface: an EGL surface on a window of the desktop's window system, so that a context of
// the application draws the window's picture and presents it without reading it back to the CPU.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gl/Context.h"

namespace gl {

class WindowSurface {
public:
    // A surface on the native window `window` (an X11 window id). Null when the display has no window
    // system or cannot make a surface for it (logged once).
    static std::unique_ptr<WindowSurface> create(std::uintptr_t window);
    // A surface on a Wayland surface (a wl_surface of the connection the EGL display was opened on) of
    // `width` x `height` pixels. Null where Wayland surfaces are not built in or EGL refuses (logged).
    static std::unique_ptr<WindowSurface> createOnWayland(void* surface, int width, int height);
    static bool supportsWayland();
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // With `context` current on the calling thread: binds this surface, runs `draw` (framebuffer 0 is
    // the window, rows bottom up), presents the picture without waiting for the screen's refresh, and
    // leaves `context` current as it was (surfaceless). False when EGL refuses; nothing was presented.
    bool present(Context& context, const std::function<void(int width, int height)>& draw);
    // The window's size in pixels, for a surface whose size the window system does not tell EGL
    // (Wayland): the next frame is drawn at it.
    void resize(int width, int height);

private:
    WindowSurface() = default;
    static std::unique_ptr<WindowSurface> createOn(EGLNativeWindowType window);
    EGLSurface surface_ = EGL_NO_SURFACE;
    void* waylandWindow_ = nullptr;  // the wl_egl_window the surface draws into, when on Wayland
    bool intervalSet_ = false;
};

}  // namespace gl
