// Records the threads that call glFinish, glReadPixels and the draw calls (glDrawArrays, glDrawElements):
// a test binary that uses it makes every such call of the process go through the recorder first (the GL
// library's own still runs). For tests that show a hand-off between contexts is fenced, not finished, and
// that a thread read no pixels back or drew nothing.
#pragma once

#include <cstddef>
#include <thread>

namespace testsupport {

// glFinish calls made on `thread` since the process started.
std::size_t glFinishCallsOn(std::thread::id thread);
// glFinish calls made on any thread since the process started.
std::size_t glFinishCalls();
// glReadPixels calls made on `thread` since the process started.
std::size_t glReadPixelsCallsOn(std::thread::id thread);
// glDrawArrays and glDrawElements calls made on `thread` since the process started.
std::size_t glDrawCallsOn(std::thread::id thread);

}  // namespace testsupport
