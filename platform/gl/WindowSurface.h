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
    // A surface over the Wayland surface `parent` (a wl_surface of the connection `display`, the one the
    // EGL display was opened on) of `width` x `height` pixels: a subsurface of its own, so that what the
    // toolkit commits on its window's surface (its decorations) stays beneath; it takes no input (the
    // window's surface gets it) and shows each frame as it is presented (not with the parent's commits).
    // Null where Wayland surfaces are not built in, the compositor has no subsurfaces or EGL refuses
    // (logged).
    static std::unique_ptr<WindowSurface> createOnWayland(void* display, void* parent, int width, int height);
    static bool supportsWayland();
    // How the process learns that the window system's connection EGL draws through has broken (the
    // display server went, or ended the client): `broken` answers on any thread, without waiting. From
    // then on no frame goes to the driver: its image upload over a broken connection need never return
    // (Mesa's software path loops on an X connection in error). Null: no check.
    static void setConnectionCheck(std::function<bool()> broken);
    static bool connectionBroken();
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // With `context` current on the calling thread: binds this surface, runs `draw` (framebuffer 0 is
    // the window, rows bottom up), presents the picture without waiting for the screen's refresh, and
    // leaves `context` current as it was (surfaceless). False when EGL refuses or the connection has
    // broken (before or while drawing); nothing was presented.
    bool present(Context& context, const std::function<void(int width, int height)>& draw);
    // The window's size in pixels, for a surface whose size the window system does not tell EGL
    // (Wayland): the next frame is drawn at it.
    void resize(int width, int height);
    // On Wayland: where the surface sits in its parent (in the parent's coordinates; taken with the
    // parent's next commit) and the scale of its pixels (taken with the next frame).
    void place(int x, int y, int bufferScale);
    // The wl_surface the surface was made over (null off Wayland).
    void* waylandParent() const;

private:
    WindowSurface();
    static std::unique_ptr<WindowSurface> createOn(EGLNativeWindowType window);
    EGLSurface surface_ = EGL_NO_SURFACE;
    struct Wayland;
    std::unique_ptr<Wayland> wayland_;  // the subsurface and its wl_egl_window, when on Wayland
    bool intervalSet_ = false;
};

}  // namespace gl
