// The environment every test binary runs in, set before main() where the caller has not set it: headless Qt,
// surfaceless EGL, the fixtures folder and the bundle the build assembled.
#include <cstdlib>

namespace {

const bool kEnvironmentReady = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("PIXQUA_TEST_FIXTURES", PIXQUA_TEST_FIXTURES_DIR, 0);
    setenv("PIXQUA_BUNDLE_DIR", PIXQUA_TEST_BUNDLE_DIR, 0);
    return true;
}();

}  // namespace
