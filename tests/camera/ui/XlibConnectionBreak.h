// The toolkit's X library display with its connection broken under it, and an X call on it, as a
// server gone leaves it (the X library's macros clash with the toolkit's headers: kept apart).
#pragma once

namespace cameratest {

// Breaks the connection of the X library display `display` (the toolkit's) at the client's end; the
// server runs on. False when there is no display.
bool breakXlibConnection(void* display);
// An X call on `display` that waits for the server's answer (it finds a broken connection).
void makeXlibCall(void* display);

}  // namespace cameratest
