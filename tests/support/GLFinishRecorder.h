// Records the threads that call glFinish, glReadPixels, the draw calls (glDrawArrays, glDrawElements) and
// eglDestroyContext: a test binary that uses it makes every such call of the process go through the
// recorder first (the GL library's own still runs). For tests that show a hand-off between contexts is
// fenced, not finished, that a thread read no pixels back or drew nothing, and where contexts end.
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
// GL contexts ended (eglDestroyContext) on `thread`, and on any thread, since the process started.
std::size_t glContextsEndedOn(std::thread::id thread);
std::size_t glContextsEnded();

}  // namespace testsupport
