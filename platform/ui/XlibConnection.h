// ui window-system glue: the X library's end of a broken display connection. The toolkit opens its X
// connection through the X library, whose handler for a broken connection prints "XIO: fatal IO error"
// and ends the process with exit() on whichever thread made the X call, with every other thread of
// the application still running. Kept apart from the toolkit's headers (the X library's macros clash
// with them).
#pragma once

namespace ui::windowsystem::xlib {

// From now on a broken connection runs `broken` on the thread whose X call found it, and that call
// returns as failed instead of ending the process (on `display`, the toolkit's X library display; the
// X library still ends the process after `broken` for a display of anyone else's). `broken` may end
// the process itself. Null `broken` puts back the handling there was before.
void handleBrokenConnection(void* display, void (*broken)());

}  // namespace ui::windowsystem::xlib
