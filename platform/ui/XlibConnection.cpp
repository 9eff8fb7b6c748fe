#include "platform/ui/XlibConnection.h"

#ifdef PIXQUA_XLIB
#include <X11/Xlib.h>
#endif

namespace ui::windowsystem::xlib {

#ifdef PIXQUA_XLIB
namespace {

// Set and read on the thread that installs the handling, before and after any connection breaks.
void (*brokenHandler)() = nullptr;
XIOErrorHandler previousHandler = nullptr;
Display* watchedDisplay = nullptr;

int connectionBroke(Display*) {
    if (auto broken = brokenHandler) broken();
    // The X library then runs the display's exit handler: ours returns, and so does the X call.
    return 0;
}

void returnToTheCall(Display*, void*) {}

}  // namespace
#endif

void handleBrokenConnection(void* display, void (*broken)()) {
#ifdef PIXQUA_XLIB
    if (broken) {
        brokenHandler = broken;
        XIOErrorHandler replaced = XSetIOErrorHandler(&connectionBroke);
        if (replaced != &connectionBroke) previousHandler = replaced;
        watchedDisplay = static_cast<Display*>(display);
        if (watchedDisplay) XSetIOErrorExitHandler(watchedDisplay, &returnToTheCall, nullptr);
        return;
    }
    XSetIOErrorHandler(previousHandler);
    previousHandler = nullptr;
    // Null puts back the X library's own exit.
    if (watchedDisplay) XSetIOErrorExitHandler(watchedDisplay, nullptr, nullptr);
    watchedDisplay = nullptr;
    brokenHandler = nullptr;
#else
    (void)display;
    (void)broken;
#endif
}

}  // namespace ui::windowsystem::xlib
