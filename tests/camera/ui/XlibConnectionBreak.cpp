/*
 * Shuts the display's socket down both ways without closing it, so the Display and its descriptor
 * number stay allocated.
 */
#include "XlibConnectionBreak.h"

#include <X11/Xlib.h>
#include <sys/socket.h>

namespace cameratest {

bool breakXlibConnection(void* display) {
    if (!display) return false;
    return ::shutdown(ConnectionNumber(static_cast<Display*>(display)), SHUT_RDWR) == 0;
}

void makeXlibCall(void* display) {
    XSync(static_cast<Display*>(display), False);
}

}  // namespace cameratest
