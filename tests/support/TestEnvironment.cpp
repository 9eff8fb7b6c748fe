// The environment every test binary runs in, set before main() where the caller has not set it: headless Qt,
// surfaceless EGL, the fixtures folder and the bundle the build assembled, with the main thread's checks on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/MainThreadChecks.h"
#include "platform/base/Queue.h"

// Defined by the GL layer when the binary links it: waits for the background renders under way.
extern "C" bool pixqua_finish_render_work(double timeoutSeconds) __attribute__((weak));

namespace {

const bool kEnvironmentReady = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("PIXQUA_TEST_FIXTURES", PIXQUA_TEST_FIXTURES_DIR, 0);
    setenv("PIXQUA_BUNDLE_DIR", PIXQUA_TEST_BUNDLE_DIR, 0);
    // The main thread's watchdog and wait check, as in a debug build (the tests build without
    // assertions); PIXQUA_MAIN_THREAD_CHECKS=0 turns them off.
    if (!std::getenv("PIXQUA_MAIN_THREAD_CHECKS")) base::mainthread::setChecksEnabled(true);
    return true;
}();

// After the last test, renders a screen left running, and the work of the queues, finish before
// the process tears down the statics and the GL driver they use.
class RenderWorkEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (pixqua_finish_render_work && !pixqua_finish_render_work(30))
            std::fprintf(stderr, "background renders still running after the tests\n");
        // So do the blocks of the global and the serial queues (a thumbnail being decoded, a library's
        // background pass reading files: both use the codecs' statics).
        if (!base::Queue::waitForBackgroundWork(30))
            std::fprintf(stderr, "work on the global or serial queues still running after the tests\n");
    }
};

::testing::Environment* const kRenderWork = ::testing::AddGlobalTestEnvironment(new RenderWorkEnvironment);

}  // namespace
