// ui window-system glue: what EGL needs of the desktop's window system to draw straight into the
// application's windows (an X11 window, or a Wayland surface of the toolkit's own connection).
#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace gl {
class WindowSurface;
}

namespace ui::windowsystem {

// Hands the toolkit's Wayland display to EGL so that its surfaces are made on the toolkit's own
// connection; call once the QApplication exists and before any GL context is made. Does nothing on
// other window systems.
void shareDisplayWithGL();
// Whether windows of this window system take a GL surface: X11; Wayland with the EGL window library
// and the toolkit's window handles built in.
bool takesGLSurfaces();
// Whether the GL surface is a surface of its own over the window's (Wayland: a subsurface), the window
// being painted by the toolkit as usual beneath it (its decorations), rather than the window itself
// (X11: the toolkit paints nothing on it).
bool surfaceOverlaysWindow();
// A GL surface on the widget's window (made native), null where none can be made.
std::unique_ptr<gl::WindowSurface> surfaceFor(QWidget& widget);
// Keeps a surface at the widget's size in pixels (Wayland does not tell EGL of a resize), and over the
// widget's place in its window (past the decorations the toolkit draws). False when the surface is no
// longer on the widget's window (the toolkit made the window's surface again): make one anew.
bool follow(gl::WindowSurface& surface, QWidget& widget);

// Tells when the window system destroys a top-level widget's window behind the toolkit's back (another
// program destroyed it: `xdotool windowclose` on X11). Ends with the object.
class WindowDestructionWatch {
public:
    virtual ~WindowDestructionWatch() = default;
};
// `destroyed` runs once, on the widget's thread, as soon as the toolkit reads that the window has gone
// (before it handles anything else of that window, a paint among them); null where the window system
// has no such road (Wayland: a client's surfaces are its own).
std::unique_ptr<WindowDestructionWatch> watchForDestructionFromOutside(QWidget& widget,
                                                                       std::function<void()> destroyed);

// Tells when the application's connection to its display breaks (the server ended the client, as
// `xdotool windowkill` asks it to, or the server itself went). The toolkit then ends the process from
// its event loop (X11: exit(1)), with every thread of the application still running. `lost` runs once,
// on the main thread, before the process ends: when the toolkit says so, or, whatever the main thread
// is doing, from the main queue as soon as a thread of the watch sees the connection close (nothing is
// drawn from then on; the process then ends as the toolkit ends it). The pointer input the toolkit had
// read before is handled first (a click just before the kill). The application ends in `lost` as it
// quits, pumping its main queue by base::RunLoop (the toolkit's loop would only end the process
// again). One watch at a time; it ends with the object. Null where the window system has no such road.
class DisplayLossWatch {
public:
    virtual ~DisplayLossWatch() = default;
};
std::unique_ptr<DisplayLossWatch> watchForDisplayLoss(std::function<void()> lost);
// Whether the application's display is known to be gone (its connection closed or in error): nothing
// is drawn on it from then on, neither through a GL surface nor by the toolkit's painting. Any thread.
bool displayLost();

}  // namespace ui::windowsystem
