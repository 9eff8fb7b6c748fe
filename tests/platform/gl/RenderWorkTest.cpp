#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/Queue.h"
#include "platform/gl/RenderWork.h"

// The exit waits for a render under way and finishes it; one that outlasts the wait is reported, not
// waited for without end.
TEST(GLRenderWork, ExitWaitsForRendersUnderWayWithinItsBound) {
    base::Queue queue("RenderWorkTest");
    base::Semaphore started, release;
    std::atomic<bool> finished{false};
    gl::renderWork().async(queue, [&] {
        started.signal();
        release.wait(30);
        finished = true;
    });
    ASSERT_TRUE(started.wait(10));
    EXPECT_FALSE(gl::finishRenderWork(0.05)) << "a render still blocked was reported as finished";
    EXPECT_FALSE(finished);
    release.signal();
    EXPECT_TRUE(gl::finishRenderWork(10));
    EXPECT_TRUE(finished) << "the wait returned before the render had finished";
    EXPECT_TRUE(gl::finishRenderWork(0)) << "an empty group must not wait";
}
