// Renders under way on worker threads, process-wide. Screens put their background renders in this
// group and never wait for them when they go away (a render holds what it needs and delivers to a
// weak owner); the application (and the test harness after the last test) waits for the group,
// bounded, before it exits, so that no render is still inside the GL driver while the driver goes.
#pragma once

#include "platform/base/Queue.h"

namespace gl {

base::Group& renderWork();

// Waits for the renders under way; false when `timeoutSeconds` (real time) passed first.
bool finishRenderWork(double timeoutSeconds);

}  // namespace gl
