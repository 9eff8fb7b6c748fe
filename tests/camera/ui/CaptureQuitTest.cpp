// Quitting the application with the camera open, as the user does (Ctrl+Q on the window), in a child
// process of its own that ends the way the program does: the event loop ends, the application
// finishes its work, the statics go. The camera streams in real time all along, so its queues are
// drawing when the quit comes. The process ends with status 0, and a recording under way is in the
// library afterwards. A window that another program destroys (on a virtual X server) ends the
// application the same way.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/photos/Asset.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/sensors/MotionManager.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/TestSupport.h"
#include "tests/platform/media/WrittenMovieFacts.h"

namespace {

constexpr const char* kQuitCaseVariable = "PIXQUA_TEST_QUIT_CASE";
constexpr double kQuitTestWait = 30;  // seconds of real time a step may take at most

// The child: the camera open on a real-time synthetic camera in the application's window, a recording
// started when `record`, then Ctrl+Q delivered to the window once the event loop runs. Answers the
// loop's exit code once the application has finished as the program's does.
// How the child's application is ended.
enum class QuitRoad {
    Key,              // Ctrl+Q on the window
    WindowDestroyed,  // another X client destroys the window
};

// Destroys the window as another program does (`xdotool windowclose`): from a connection of its own.
bool destroyWindowFromOutside(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) return false;
    const bool destroyed = !xcb_request_check(connection, xcb_destroy_window_checked(connection, xcb_window_t(window)));
    xcb_disconnect(connection);
    return destroyed;
}

// The child: the camera open on a real-time synthetic camera and microphone in the application's
// window, a recording started when `record`, then the quit by `road` once the event loop runs.
// Answers the loop's exit code once the application has finished as the program's does.
int quitWithTheCameraOpen(bool record, QuitRoad road) {
    testsupport::QuittingApplication application;

    capture::SyntheticCameraOptions options;
    options.position = capture::Position::Back;
    options.uniqueID = "synthetic-quit";
    options.frameRate = 30;  // the camera's own thread, as a real one
    options.videoDimensions = {320, 240};
    options.stillDimensions = {320, 240};
    capture::DeviceManager::setShared(
        std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
            std::make_shared<capture::SyntheticDeviceProvider>(std::vector<std::shared_ptr<capture::Driver>>{
                std::make_shared<capture::SyntheticCameraDriver>(options),
                std::make_shared<capture::SyntheticMicrophoneDriver>()})}));
    ZOVCaptureViewController::setCaptureManagerFactory(
        [] { return AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>()); });
    ZOVCameraSettings::resetGeneralSettings();
    ZOVCameraSettings::resetCameraUserDefaults();

    // The compositor exists before the window shows, as the program's launch makes it: an on-screen
    // window draws through a GL surface.
    ui::Compositor::main();
    auto window = std::make_shared<ui::Window>();
    auto screen = std::make_shared<ZOVCaptureViewController>();
    auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    window->setRootViewController(navigation);
    window->showOnScreen("Pixqua Pro");
    navigation->pushViewController(screen, false);
    window->layoutIfNeeded();
    if (!base::RunLoop::runUntil([&] { return screen->preview() && screen->preview()->framesDrawn() >= 3; },
                                 kQuitTestWait))
        return 10;
    if (record) {
        screen->setCurrentFunction(ZOVCameraFunctionVideo);
        auto recorder = screen->captureManager()->videoRecorder();
        if (!base::RunLoop::runUntil([&] { return screen->shutterButton()->isEnabled(); }, kQuitTestWait))
            return 11;
        screen->performCapture();
        if (!base::RunLoop::runUntil([&] { return recorder->statistics().videoFramesWritten >= 10; },
                                     kQuitTestWait))
            return 12;
    }
    if (road == QuitRoad::Key) return application.quitByKey(window->hostWidget());
    // The window as the user has it: on screen, its frames drawn into it through its GL surface (the
    // window system's events handled meanwhile, as the event loop does).
    if (!base::RunLoop::runUntil(
            [&] {
                QCoreApplication::processEvents();
                return window->presentsThroughGLSurface();
            },
            kQuitTestWait))
        return 15;
    if (!destroyWindowFromOutside(window->hostWidget()->winId())) return 13;
    // An application that went on without its window would run until this ends it.
    return application.runUntilItEnds(kQuitTestWait, 14);
}

TEST(CaptureQuitTest, QuittingWithTheCameraOpenEndsWithStatusZeroAndKeepsTheRecording) {
    if (const char* chosen = std::getenv(kQuitCaseVariable))
        // Through the statics' ends, as the program's end is.
        std::exit(quitWithTheCameraOpen(std::string(chosen) == "recording", QuitRoad::Key));
    struct Case {
        const char* name;
        std::size_t movies;
    };
    for (const Case& test : {Case{"viewfinder", 0}, Case{"recording", 1}}) {
        SCOPED_TRACE(test.name);
        testsupport::ScopedHome home;
        const int status = testsupport::runTestInChild(
            "CaptureQuitTest.QuittingWithTheCameraOpenEndsWithStatusZeroAndKeepsTheRecording",
            [&] { setenv(kQuitCaseVariable, test.name, 1); });
        EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "wait status " << status;

        auto opened = photos::PhotoLibrary::open(base::Paths::libraryFolder());
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        std::vector<std::string> movies;
        for (const auto& item : (*opened)->fetchAssets().objects()) {
            ASSERT_EQ(item->mediaType(), photos::MediaType::Video);
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
                if (resource.type() == photos::ResourceType::Video) movies.push_back(resource.filePath());
        }
        ASSERT_EQ(movies.size(), test.movies);
        for (const auto& movie : movies) {
            const auto facts = mediatest::writtenMovieFacts(movie);
            EXPECT_TRUE(facts.opened) << movie;
            EXPECT_GE(facts.videoPackets, 10) << movie;
        }
    }
}

// The window destroyed by another program while the camera records (`xdotool windowclose`): the
// application ends as its close button ends it, the movie stored with its sound. Needs an X server
// and its EGL, the window drawn through a GL surface (run by CameraWindowDestroyedOnAVirtualDisplay).
TEST(CaptureQuitTest, AWindowDestroyedFromOutsideEndsTheApplicationAndKeepsTheRecording) {
    if (std::getenv(kQuitCaseVariable)) std::exit(quitWithTheCameraOpen(true, QuitRoad::WindowDestroyed));
    const char* egl = std::getenv("EGL_PLATFORM");
    if (!std::getenv("PIXQUA_ON_SCREEN") || !std::getenv("DISPLAY") || !egl || std::string(egl) != "x11")
        GTEST_SKIP() << "needs an X server and its EGL (run by CameraWindowDestroyedOnAVirtualDisplay)";
    testsupport::ScopedHome home;
    const int status = testsupport::runTestInChild(
        "CaptureQuitTest.AWindowDestroyedFromOutsideEndsTheApplicationAndKeepsTheRecording",
        [] { setenv(kQuitCaseVariable, "recording", 1); });
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "wait status " << status;

    auto opened = photos::PhotoLibrary::open(base::Paths::libraryFolder());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    std::vector<std::string> movies;
    for (const auto& item : (*opened)->fetchAssets().objects())
        for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
            if (resource.type() == photos::ResourceType::Video) movies.push_back(resource.filePath());
    ASSERT_EQ(movies.size(), 1u);
    const auto facts = mediatest::writtenMovieFacts(movies.front());
    EXPECT_TRUE(facts.opened);
    EXPECT_GE(facts.videoPackets, 10);
    EXPECT_TRUE(facts.hasAudio) << "the movie has no sound";
    EXPECT_GT(facts.audioLength, 0);
}

}  // namespace
