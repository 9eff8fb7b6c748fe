// Records the threads that call glFinish: a test binary that uses it makes every glFinish of the
// process go through the recorder first (the GL library's own still runs). For tests that show a
// hand-off between contexts is fenced, not finished.
#pragma once

#include <cstddef>
#include <thread>

namespace testsupport {

// glFinish calls made on `thread` since the process started.
std::size_t glFinishCallsOn(std::thread::id thread);
// glFinish calls made on any thread since the process started.
std::size_t glFinishCalls();

}  // namespace testsupport
