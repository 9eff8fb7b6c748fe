// Quitting the application with the camera open, as the user or the desktop does, in a child process
// of its own that ends the way the program does: the event loop ends, the application finishes its
// work, the statics go. The camera streams in real time all along, so its queues are drawing when the
// quit comes. Every road (Ctrl+Q, the close button, a window destroyed by another program, SIGTERM,
// SIGINT) ends with status 0, with the photo the camera was taking when the quit came and the
// recording under way in the library, its pictures and its sound ending together. A display that
// goes (its server ends, or ends the application's connection just after a click on the shutter) ends
// the application too, within seconds and with the same work stored, also when the X library is the
// first to find the connection broken, on any thread, or finds it while the application ends. A
// recording cut off by SIGKILL is stored at the next start up to its last half second.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "CaptureStillGate.h"
#include "XlibConnectionBreak.h"
#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/photos/Asset.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/sensors/MotionManager.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/OwnXServer.h"
#include "support/TestSupport.h"
#include "tests/platform/media/WrittenMovieFacts.h"

namespace {

constexpr const char* kQuitCaseVariable = "PIXQUA_TEST_QUIT_CASE";
// The pipe on which a child says it is ready for the signal its parent sends.
constexpr const char* kReadyVariable = "PIXQUA_TEST_READY_FD";
// The pipe on which the parent says it has acted (the child's main thread waits for it meanwhile).
constexpr const char* kActedVariable = "PIXQUA_TEST_ACTED_FD";
constexpr double kQuitTestWait = 30;  // seconds of real time a step may take at most

// How the child's application is ended.
enum class QuitRoad {
    Key,              // Ctrl+Q on the window
    CloseButton,      // the window's close button
    WindowDestroyed,  // another X client destroys the window
    DisplayLost,      // the X server ends the application's connection (`xdotool windowkill`)
    Terminate,        // SIGTERM from the parent (the desktop's logout)
    Interrupt,        // SIGINT from the parent (Ctrl+C in the terminal)
    Kill,             // SIGKILL from the parent, during a recording
    ServerEnded,      // the parent ends the X server (SIGTERM to it, as a desktop's logout does)
    ServerEndedThenTerminated,  // the same, and SIGTERM to the application while its display is gone
    ClickThenKill,    // a click on the shutter and the connection ended at once (`xdotool ... windowkill`)
    // The connection breaks under the toolkit's X library display, which finds it in an X call:
    XlibCall,             // made on the main thread
    XlibCallOnAThread,    // made on another thread
    XlibCallWhileEnding,  // made on the main thread once the application has begun to end
    ClickThenXlibCall,    // made on the main thread in the pass that took a click on the shutter
};
// What the camera is doing when the quit comes.
enum class QuitWork {
    Viewfinder,  // only the preview
    Photo,       // a shutter press the camera took, its photo not yet stored
    Recording,   // a recording under way
};

struct QuitCase {
    QuitRoad road;
    QuitWork work;
};

const char* roadName(QuitRoad road) {
    switch (road) {
        case QuitRoad::Key:
            return "key";
        case QuitRoad::CloseButton:
            return "close";
        case QuitRoad::WindowDestroyed:
            return "destroyed";
        case QuitRoad::DisplayLost:
            return "display lost";
        case QuitRoad::Terminate:
            return "SIGTERM";
        case QuitRoad::Interrupt:
            return "SIGINT";
        case QuitRoad::Kill:
            return "SIGKILL";
        case QuitRoad::ServerEnded:
            return "server ended";
        case QuitRoad::ServerEndedThenTerminated:
            return "server ended, SIGTERM";
        case QuitRoad::ClickThenKill:
            return "click, windowkill";
        case QuitRoad::XlibCall:
            return "X call";
        case QuitRoad::XlibCallOnAThread:
            return "X call on a thread";
        case QuitRoad::XlibCallWhileEnding:
            return "X call while ending";
        case QuitRoad::ClickThenXlibCall:
            return "click, X call";
    }
    return "?";
}
void PrintTo(QuitRoad road, std::ostream* out) { *out << roadName(road); }
const char* workName(QuitWork work) {
    switch (work) {
        case QuitWork::Viewfinder:
            return "viewfinder";
        case QuitWork::Photo:
            return "photo";
        case QuitWork::Recording:
            return "recording";
    }
    return "?";
}
std::string caseName(const QuitCase& test) {
    return std::string(roadName(test.road)) + "/" + workName(test.work);
}
std::optional<QuitCase> caseNamed(const std::string& name) {
    for (QuitRoad road : {QuitRoad::Key, QuitRoad::CloseButton, QuitRoad::WindowDestroyed, QuitRoad::DisplayLost,
                          QuitRoad::Terminate, QuitRoad::Interrupt, QuitRoad::Kill, QuitRoad::ServerEnded,
                          QuitRoad::ServerEndedThenTerminated, QuitRoad::ClickThenKill, QuitRoad::XlibCall,
                          QuitRoad::XlibCallOnAThread, QuitRoad::XlibCallWhileEnding,
                          QuitRoad::ClickThenXlibCall})
        for (QuitWork work : {QuitWork::Viewfinder, QuitWork::Photo, QuitWork::Recording})
            if (caseName({road, work}) == name) return QuitCase{road, work};
    return std::nullopt;
}
bool isSignalled(QuitRoad road) {
    return road == QuitRoad::Terminate || road == QuitRoad::Interrupt || road == QuitRoad::Kill;
}
// Roads on which the X library finds the connection broken.
bool breaksUnderTheXLibrary(QuitRoad road) {
    return road == QuitRoad::XlibCall || road == QuitRoad::XlibCallOnAThread ||
           road == QuitRoad::XlibCallWhileEnding || road == QuitRoad::ClickThenXlibCall;
}
// Roads on an X server of the test's own, which the parent ends or drives (or the child breaks its
// connection to).
bool onOwnServer(QuitRoad road) {
    return road == QuitRoad::ServerEnded || road == QuitRoad::ServerEndedThenTerminated ||
           road == QuitRoad::ClickThenKill || breaksUnderTheXLibrary(road);
}
// Roads on which the child tells its parent when to act.
bool parentActs(QuitRoad road) {
    return isSignalled(road) || (onOwnServer(road) && !breaksUnderTheXLibrary(road));
}
// Roads that lose the display: the toolkit ends the process with its own status.
bool losesTheDisplay(QuitRoad road) {
    return road == QuitRoad::DisplayLost || road == QuitRoad::ServerEnded || road == QuitRoad::ClickThenKill ||
           breaksUnderTheXLibrary(road);
}

// Runs xdotool with `arguments` on the display `display`, as a user's tool acts (through XTest).
// Answers whether the tool ran to its end.
bool runXdotool(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t tool = fork();
    if (tool == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execvp("xdotool", argv.data());
        _exit(127);
    }
    const int status = testsupport::waitForChild(tool);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Clicks at `x`, `y` of `window` and has the server end the window's client right after, in one
// script. Answers whether the tool ran to its end.
bool clickThenKillWindowsClient(const std::string& display, const std::string& window, const std::string& x,
                                const std::string& y) {
    return runXdotool(display, {"mousemove", "--window", window, x, y, "click", "1", "windowkill", window});
}

// At the first pointer move after a button's release that the toolkit takes from its queue (on the
// main thread, in the pass that also took the click), breaks the connection under the toolkit's X
// library display and makes an X call on it there.
class BreakTheConnectionAfterAClick final : public QAbstractNativeEventFilter {
public:
    explicit BreakTheConnectionAfterAClick(void* display) : display_(display) {
        auto* connection = static_cast<xcb_connection_t*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("connection"));
        static constexpr char kName[] = "XInputExtension";
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kName - 1, kName), nullptr);
        if (reply && reply->present) inputOpcode_ = reply->major_opcode;
        std::free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~BreakTheConnectionAfterAClick() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t kind = event->response_type & 0x7f;
        bool release = kind == XCB_BUTTON_RELEASE, move = kind == XCB_MOTION_NOTIFY;
        if (const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            kind == XCB_GE_GENERIC && inputOpcode_ && generic->extension == inputOpcode_) {
            constexpr std::uint16_t kButtonRelease = 5, kMotion = 6;  // the input extension's event types
            release = generic->event_type == kButtonRelease;
            move = generic->event_type == kMotion;
        }
        if (release) released_ = true;
        if (move && released_ && cameratest::breakXlibConnection(display_)) cameratest::makeXlibCall(display_);
        return false;
    }

private:
    void* display_;
    std::uint8_t inputOpcode_ = 0;
    bool released_ = false;
};

// Destroys the window as another program does (`xdotool windowclose`): from a connection of its own.
bool destroyWindowFromOutside(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) return false;
    const bool destroyed = !xcb_request_check(connection, xcb_destroy_window_checked(connection, xcb_window_t(window)));
    xcb_disconnect(connection);
    return destroyed;
}

// Has the X server end the connection that made the window, as `xdotool windowkill` (XKillClient) does:
// from a connection of its own.
bool killWindowsClient(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) return false;
    const bool killed = !xcb_request_check(connection, xcb_kill_client_checked(connection, std::uint32_t(window)));
    xcb_disconnect(connection);
    return killed;
}

// The toolkit's X library display, its connection broken under it (as a server gone leaves it; the
// server itself runs on); null where there is none.
void* breakToolkitsXlibConnection() {
    void* display = QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("display");
    return cameratest::breakXlibConnection(display) ? display : nullptr;
}

// Tells the parent the child is ready for its signal, with a line of text.
void tellParent(const std::string& line) {
    const char* fd = std::getenv(kReadyVariable);
    if (!fd) return;
    const std::string text = line + "\n";
    (void)!::write(std::atoi(fd), text.data(), text.size());
}

// Waits, on the child's main thread, for the parent to say it has acted. Answers whether it did.
bool waitForParent() {
    const char* fd = std::getenv(kActedVariable);
    if (!fd) return false;
    pollfd watched{std::atoi(fd), POLLIN, 0};
    char byte = 0;
    return ::poll(&watched, 1, int(kQuitTestWait * 2 * 1000)) == 1 && ::read(watched.fd, &byte, 1) == 1;
}

// The child: the camera open on a real-time synthetic camera and microphone in the application's
// window, doing `test.work`, then ended by `test.road` once the event loop runs. Answers the loop's
// exit code once the application has finished as the program's does.
int quitWithTheCameraOpen(const QuitCase& test) {
    testsupport::QuittingApplication application;
    // A fault on the way out is reported as a crash, as the program's would be.
    if (!services::CrashReporter::shared().start()) return 18;

    auto gate = std::make_shared<cameratest::CaptureStillGate>();
    capture::SyntheticCameraOptions options;
    options.position = capture::Position::Back;
    options.uniqueID = "synthetic-quit";
    options.frameRate = 30;  // the camera's own thread, as a real one
    options.videoDimensions = {320, 240};
    options.stillDimensions = {320, 240};
    if (test.work == QuitWork::Photo) options.beforeStill = [gate] { gate->pass(); };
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
    application.followWindow(window->hostWidget());
    navigation->pushViewController(screen, false);
    window->layoutIfNeeded();
    if (!base::RunLoop::runUntil([&] { return screen->preview() && screen->preview()->framesDrawn() >= 3; },
                                 kQuitTestWait))
        return 10;
    // The gate opens once the application has heard the quit, whichever road brought it.
    auto& center = base::NotificationCenter::defaultCenter();
    base::ScopedObserver quitHeard(
        center, center.addObserver(services::kApplicationWillTerminateNotification, nullptr,
                                   [gate](const base::Notification&) {
                                       base::Queue::main().async([gate] { gate->open(); });
                                   }));
    base::ScopedObserver endingCall;
    // The window as the user has it: on screen, its frames drawn into it through its GL surface (the
    // window system's events handled meanwhile, as the event loop does).
    auto presentingOnScreen = [&] {
        return base::RunLoop::runUntil(
            [&] {
                QCoreApplication::processEvents();
                return window->presentsThroughGLSurface();
            },
            kQuitTestWait);
    };
    if (test.road == QuitRoad::ClickThenKill) {
        // The parent clicks the shutter where it is drawn, and has the server end the connection.
        if (!presentingOnScreen()) return 15;
        if (!base::RunLoop::runUntil([&] { return screen->shutterButton()->isEnabled(); }, kQuitTestWait))
            return 16;
        auto shutter = screen->shutterButton();
        const base::Rect place = shutter->convertRectToView(shutter->bounds(), nullptr);
        std::ostringstream said;
        said << window->hostWidget()->winId() << ' ' << std::lround(place.midX()) << ' '
             << std::lround(place.midY());
        tellParent(said.str());
        // The main thread is busy (drawing a frame, say) while the click comes and the connection
        // ends: the toolkit's reader has the click, and the application has not handled it yet.
        if (!waitForParent()) return 19;
        return application.runUntilItEnds(kQuitTestWait, 14);
    }
    if (test.road == QuitRoad::ClickThenXlibCall) {
        // A click on the shutter where it is drawn, then a move: the main thread waits for the tool
        // meanwhile, so the toolkit takes all of it from its queue in one pass, the click posted for
        // delivery when the X call at the move finds the connection broken.
        if (!presentingOnScreen()) return 15;
        if (!base::RunLoop::runUntil([&] { return screen->shutterButton()->isEnabled(); }, kQuitTestWait))
            return 16;
        auto shutter = screen->shutterButton();
        const base::Rect place = shutter->convertRectToView(shutter->bounds(), nullptr);
        const std::string windowId = std::to_string(window->hostWidget()->winId());
        const std::string x = std::to_string(std::lround(place.midX()));
        const std::string y = std::to_string(std::lround(place.midY()));
        const std::string below = std::to_string(std::lround(place.midY()) + 4);
        void* display = QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("display");
        if (!display) return 13;
        BreakTheConnectionAfterAClick breakAfterTheClick(display);
        if (!runXdotool(std::getenv("DISPLAY"), {"mousemove", "--window", windowId, x, y, "click", "1",
                                                  "mousemove", "--window", windowId, x, below}))
            return 13;
        return application.runUntilItEnds(kQuitTestWait, 14);
    }
    if (test.work == QuitWork::Photo) {
        if (!base::RunLoop::runUntil([&] { return screen->shutterButton()->isEnabled(); }, kQuitTestWait))
            return 16;
        screen->shutterAction();
        // The press is the camera's: it is taking the still.
        if (!base::RunLoop::runUntil([&] { return gate->entered(); }, kQuitTestWait)) return 17;
    }
    if (test.work == QuitWork::Recording) {
        screen->setCurrentFunction(ZOVCameraFunctionVideo);
        auto recorder = screen->captureManager()->videoRecorder();
        if (!base::RunLoop::runUntil([&] { return screen->shutterButton()->isEnabled(); }, kQuitTestWait))
            return 11;
        screen->performCapture();
        // Two seconds of pictures for a harder stop to cut, ten frames otherwise.
        const std::uint64_t frames = test.road == QuitRoad::Kill ? 60 : 10;
        if (!base::RunLoop::runUntil([&] { return recorder->statistics().videoFramesWritten >= frames; },
                                     kQuitTestWait))
            return 12;
        if (test.road == QuitRoad::Kill) {
            // The cut comes at the moment told: the parent's kill arrives late on a loaded machine, and
            // the recording runs on until it does.
            tellParent(std::to_string(recorder->elapsedRecordingTime()));
            ::raise(SIGKILL);
        }
    }
    switch (test.road) {
        case QuitRoad::Key:
            return application.quitByKey(window->hostWidget());
        case QuitRoad::CloseButton:
            // As an X window manager's close button does (WM_DELETE_WINDOW): the window system
            // asks the window to close.
            base::Queue::main().async([handle = window->hostWidget()->windowHandle()] {
                QWindowSystemInterface::handleCloseEvent(handle);
            });
            break;
        case QuitRoad::WindowDestroyed:
        case QuitRoad::DisplayLost:
            if (!presentingOnScreen()) return 15;
            if (test.road == QuitRoad::DisplayLost) {
                if (!killWindowsClient(window->hostWidget()->winId())) return 13;
            } else if (!destroyWindowFromOutside(window->hostWidget()->winId())) {
                return 13;
            }
            break;
        case QuitRoad::Terminate:
        case QuitRoad::Interrupt:
            tellParent("ready");
            break;
        case QuitRoad::Kill:
            break;
        case QuitRoad::ServerEnded:
        case QuitRoad::ServerEndedThenTerminated:
            // The server ends while the camera's frames go to the window.
            if (!presentingOnScreen()) return 15;
            tellParent("ready");
            break;
        case QuitRoad::ClickThenKill:
        case QuitRoad::ClickThenXlibCall:
            break;
        case QuitRoad::XlibCall:
        case QuitRoad::XlibCallOnAThread: {
            if (!presentingOnScreen()) return 15;
            void* display = breakToolkitsXlibConnection();
            if (!display) return 13;
            // The X library finds the connection broken in the call, before the main queue hears of it.
            if (test.road == QuitRoad::XlibCall)
                cameratest::makeXlibCall(display);
            else
                std::thread([display] { cameratest::makeXlibCall(display); }).join();
            break;
        }
        case QuitRoad::XlibCallWhileEnding: {
            if (!presentingOnScreen()) return 15;
            void* display = breakToolkitsXlibConnection();
            if (!display) return 13;
            // The screens hear of the end on the main thread while the application finishes its work.
            endingCall = base::ScopedObserver(
                center, center.addObserver(services::kApplicationWillTerminateNotification, nullptr,
                                           [display](const base::Notification&) { cameratest::makeXlibCall(display); }));
            break;
        }
    }
    // An application that went on without its window, or past its signal, would run until this ends it.
    return application.runUntilItEnds(kQuitTestWait, 14);
}

// How long an application may take to end once its display has gone (it stores a photo or a movie).
constexpr double kEndWithoutDisplayWait = 30;

// A child of this test made ready for the case, ended by its road; its wait status (-1: it had not
// ended in time without its display, and was killed). A child whose parent acts tells it when, with a
// line of text; `said` is what it said.
int runQuitCase(const char* testName, const QuitCase& test, std::string* said = nullptr) {
    std::unique_ptr<testsupport::OwnXServer> server;
    if (onOwnServer(test.road)) {
        server = std::make_unique<testsupport::OwnXServer>();
        if (server->display().empty()) {
            ADD_FAILURE() << "no X server of the test's own (Xvfb)";
            return -1;
        }
    }
    int ready[2] = {-1, -1}, acted[2] = {-1, -1};
    if (parentActs(test.road) && ::pipe2(ready, O_CLOEXEC) != 0) return -1;
    if (test.road == QuitRoad::ClickThenKill && ::pipe2(acted, O_CLOEXEC) != 0) return -1;
    const pid_t child = testsupport::startTestInChild(testName, [&] {
        setenv(kQuitCaseVariable, caseName(test).c_str(), 1);
        if (server) setenv("DISPLAY", server->display().c_str(), 1);
        if (ready[1] >= 0) {
            // The writing end stays open in the program the child runs.
            ::fcntl(ready[1], F_SETFD, 0);
            setenv(kReadyVariable, std::to_string(ready[1]).c_str(), 1);
        }
        if (acted[0] >= 0) {
            ::fcntl(acted[0], F_SETFD, 0);
            setenv(kActedVariable, std::to_string(acted[0]).c_str(), 1);
        }
    });
    if (acted[0] >= 0) ::close(acted[0]);
    if (!parentActs(test.road)) return testsupport::waitForChild(child);
    ::close(ready[1]);
    std::string line;
    pollfd watched{ready[0], POLLIN, 0};
    char byte = 0;
    while (::poll(&watched, 1, int(kQuitTestWait * 2 * 1000)) == 1 && ::read(ready[0], &byte, 1) == 1 && byte != '\n')
        line += byte;
    ::close(ready[0]);
    if (said) *said = line;
    if (byte != '\n') {
        ADD_FAILURE() << "the child never became ready; it is ended";
        ::kill(child, SIGKILL);
        if (acted[1] >= 0) ::close(acted[1]);
        return testsupport::waitForChild(child);
    }
    switch (test.road) {
        case QuitRoad::Terminate:
            ::kill(child, SIGTERM);
            break;
        case QuitRoad::Interrupt:
            ::kill(child, SIGINT);
            break;
        case QuitRoad::Kill:
            ::kill(child, SIGKILL);
            break;
        case QuitRoad::ServerEnded:
            server->end();
            break;
        case QuitRoad::ServerEndedThenTerminated:
            server->end();
            ::kill(child, SIGTERM);
            break;
        case QuitRoad::ClickThenKill: {
            std::istringstream words(line);
            std::string window, x, y;
            words >> window >> x >> y;
            EXPECT_TRUE(clickThenKillWindowsClient(server->display(), window, x, y)) << "xdotool " << line;
            (void)!::write(acted[1], "\n", 1);
            ::close(acted[1]);
            break;
        }
        default:
            break;
    }
    // An application hung without its display would run on: it is given a while, then ended.
    return onOwnServer(test.road) ? testsupport::waitForChildWithin(child, kEndWithoutDisplayWait)
                                  : testsupport::waitForChild(child);
}

// What the library holds once the child has ended.
struct Stored {
    std::size_t photos = 0;
    std::vector<std::string> movies;
};
Stored storedItems() {
    Stored stored;
    auto opened = photos::PhotoLibrary::open(base::Paths::libraryFolder());
    EXPECT_TRUE(opened) << opened.error().localizedDescription;
    if (!opened) return stored;
    for (const auto& item : (*opened)->fetchAssets().objects()) {
        if (item->mediaType() == photos::MediaType::Image) ++stored.photos;
        for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
            if (resource.type() == photos::ResourceType::Video) stored.movies.push_back(resource.filePath());
    }
    return stored;
}

// Each road ends the application with status 0 and with what the camera was doing in the library.
void expectEveryRoadKeepsTheWork(const char* testName, const std::vector<QuitCase>& cases) {
    for (const QuitCase& test : cases) {
        SCOPED_TRACE(caseName(test));
        testsupport::ScopedHome home;
        const int status = runQuitCase(testName, test);
        if (status == -1) {
            ADD_FAILURE() << "the application did not end without its display; it was killed";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
        // Without its display the toolkit ends the process itself, with its own status; a quit signal
        // may come first.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (test.road == QuitRoad::ServerEndedThenTerminated)
            EXPECT_TRUE(code == 0 || code == 1) << "wait status " << status;
        else
            EXPECT_EQ(code, losesTheDisplay(test.road) ? 1 : 0) << "wait status " << status;
        EXPECT_FALSE(std::filesystem::exists(base::Paths::dataHome() + "/CrashReports/" +
                                             services::CrashReporter::kPendingReportName))
            << "the application crashed on its way out";

        const Stored stored = storedItems();
        EXPECT_EQ(stored.photos, test.work == QuitWork::Photo ? 1u : 0u);
        // The other rows run on whatever this one lacks.
        EXPECT_EQ(stored.movies.size(), test.work == QuitWork::Recording ? 1u : 0u);
        for (const auto& movie : stored.movies) {
            const auto facts = mediatest::writtenMovieFacts(movie);
            EXPECT_TRUE(facts.opened) << movie;
            EXPECT_GE(facts.videoPackets, 10) << movie;
            EXPECT_TRUE(facts.packetFaults.empty()) << facts.packetFaults.front();
            EXPECT_TRUE(facts.hasAudio) << "the movie has no sound";
            EXPECT_GT(facts.audioLength, 0);
            // The pictures and the sound end together (the sound's last coded frame may run on a little).
            EXPECT_NEAR(facts.audioStart + facts.audioLength, facts.videoStart + facts.videoLength, 0.1)
                << "sound " << facts.audioStart << " + " << facts.audioLength << ", pictures "
                << facts.videoStart << " + " << facts.videoLength;
        }
    }
}

// Each road is a test of its own (ctest runs them side by side), its children running that test.
class CaptureQuitRoads : public ::testing::TestWithParam<QuitRoad> {};

TEST_P(CaptureQuitRoads, EveryRoadEndsWithStatusZeroAndKeepsThePhotoAndTheRecording) {
    if (const char* chosen = std::getenv(kQuitCaseVariable))
        // Through the statics' ends, as the program's end is.
        std::exit(quitWithTheCameraOpen(*caseNamed(chosen)));
    const auto* running = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(running->test_suite_name()) + "." + running->name();
    std::vector<QuitCase> cases;
    if (GetParam() == QuitRoad::Key) cases.push_back({QuitRoad::Key, QuitWork::Viewfinder});
    for (QuitWork work : {QuitWork::Photo, QuitWork::Recording}) cases.push_back({GetParam(), work});
    expectEveryRoadKeepsTheWork(name.c_str(), cases);
}

INSTANTIATE_TEST_SUITE_P(Roads, CaptureQuitRoads,
                         ::testing::Values(QuitRoad::Key, QuitRoad::CloseButton, QuitRoad::Terminate,
                                           QuitRoad::Interrupt),
                         [](const ::testing::TestParamInfo<QuitRoad>& info) { return roadName(info.param); });

// The window destroyed by another program (`xdotool windowclose`), and the application's connection
// ended by the X server (`xdotool windowkill`), right after the shutter and while the camera records:
// the application ends as its close button ends it (without its display, with the toolkit's status).
// Needs an X server and its EGL, the window drawn through a GL surface (run by
// CameraWindowDestroyedOnAVirtualDisplay).
TEST(CaptureQuitTest, AWindowDestroyedOrItsDisplayLostEndsTheApplicationAndKeepsThePhotoAndTheRecording) {
    constexpr const char* name =
        "CaptureQuitTest.AWindowDestroyedOrItsDisplayLostEndsTheApplicationAndKeepsThePhotoAndTheRecording";
    if (const char* chosen = std::getenv(kQuitCaseVariable)) std::exit(quitWithTheCameraOpen(*caseNamed(chosen)));
    const char* egl = std::getenv("EGL_PLATFORM");
    if (!std::getenv("PIXQUA_ON_SCREEN") || !std::getenv("DISPLAY") || !egl || std::string(egl) != "x11")
        GTEST_SKIP() << "needs an X server and its EGL (run by CameraWindowDestroyedOnAVirtualDisplay)";
    std::vector<QuitCase> cases;
    for (QuitRoad road : {QuitRoad::WindowDestroyed, QuitRoad::DisplayLost})
        for (QuitWork work : {QuitWork::Photo, QuitWork::Recording}) cases.push_back({road, work});
    expectEveryRoadKeepsTheWork(name, cases);
}

// The display goes while the camera draws its frames into the window: its X server ends (as at a
// desktop's logout) before any press, while the camera takes a photo and while it records, also with
// SIGTERM to the application right after; and the server ends the application's connection right
// after a click on the shutter (one script: the click, then the kill); and the connection breaks under
// the X library, which finds it in a call on the main thread, on another thread, or while the
// application ends, or on the main thread in the pass that took a click on the shutter (the photo of
// that click is taken). Each time the application ends
// within seconds, without a crash, with the photo and the movie stored. Runs on X servers of its own
// (Xvfb, xdotool), with the desktop's EGL (run by CameraDisplayServerEndsOnAVirtualDisplay).
TEST(CaptureQuitTest, TheDisplayGoingEndsTheApplicationWithinSecondsAndKeepsThePhotoAndTheRecording) {
    constexpr const char* name =
        "CaptureQuitTest.TheDisplayGoingEndsTheApplicationWithinSecondsAndKeepsThePhotoAndTheRecording";
    if (const char* chosen = std::getenv(kQuitCaseVariable)) std::exit(quitWithTheCameraOpen(*caseNamed(chosen)));
    const char* egl = std::getenv("EGL_PLATFORM");
    if (!std::getenv("PIXQUA_ON_SCREEN") || !egl || std::string(egl) != "x11")
        GTEST_SKIP() << "needs Xvfb, xdotool and the X server's EGL (run by CameraDisplayServerEndsOnAVirtualDisplay)";
    expectEveryRoadKeepsTheWork(name, {{QuitRoad::ServerEnded, QuitWork::Viewfinder},
                                       {QuitRoad::ServerEnded, QuitWork::Photo},
                                       {QuitRoad::ServerEnded, QuitWork::Recording},
                                       {QuitRoad::ServerEndedThenTerminated, QuitWork::Photo},
                                       {QuitRoad::ServerEndedThenTerminated, QuitWork::Recording},
                                       {QuitRoad::ClickThenKill, QuitWork::Photo},
                                       {QuitRoad::XlibCall, QuitWork::Photo},
                                       {QuitRoad::XlibCallOnAThread, QuitWork::Photo},
                                       {QuitRoad::XlibCallOnAThread, QuitWork::Recording},
                                       {QuitRoad::XlibCallWhileEnding, QuitWork::Photo},
                                       {QuitRoad::XlibCallWhileEnding, QuitWork::Recording},
                                       {QuitRoad::ClickThenXlibCall, QuitWork::Photo}});
}

// SIGKILL two seconds into a recording leaves its movie unfinished; the next start (the camera
// opened again) stores it with its sound, readable to within a second of what was recorded.
TEST(CaptureQuitTest, ARecordingCutOffBySIGKILLIsStoredAtTheNextStartToItsLastSecond) {
    constexpr const char* name = "CaptureQuitTest.ARecordingCutOffBySIGKILLIsStoredAtTheNextStartToItsLastSecond";
    if (const char* chosen = std::getenv(kQuitCaseVariable)) {
        const QuitCase test = *caseNamed(chosen);
        if (test.road == QuitRoad::Kill) std::exit(quitWithTheCameraOpen(test));
        // The next start: the camera opens and stores what the recordings folder holds (or sets it
        // aside as damaged); the application quits once nothing else is left there.
        testsupport::QuittingApplication application;
        capture::SyntheticCameraOptions options;
        options.frameRate = 30;
        options.videoDimensions = {320, 240};
        capture::DeviceManager::setShared(
            std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
                std::make_shared<capture::SyntheticDeviceProvider>(std::vector<std::shared_ptr<capture::Driver>>{
                    std::make_shared<capture::SyntheticCameraDriver>(options)})}));
        ZOVCaptureViewController::setCaptureManagerFactory(
            [] { return AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>()); });
        auto window = std::make_shared<ui::Window>();
        auto screen = std::make_shared<ZOVCaptureViewController>();
        auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
        window->setRootViewController(navigation);
        window->showOnScreen("Pixqua Pro");
        navigation->pushViewController(screen, false);
        window->layoutIfNeeded();
        const std::string folder = *ZOVVideoRecorder::recordingsFolder();
        const bool handled = base::RunLoop::runUntil(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    if (entry.path().extension() != ".damaged") return false;
                return true;
            },
            kQuitTestWait);
        const int code = application.quitByKey(window->hostWidget());
        std::exit(handled ? code : 20);
    }
    testsupport::ScopedHome home;
    std::string said;
    const int killed = runQuitCase(name, {QuitRoad::Kill, QuitWork::Recording}, &said);
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << "wait status " << killed;
    const double recorded = std::atof(said.c_str());
    ASSERT_GE(recorded, 1.5) << "recorded: " << said;
    ASSERT_TRUE(storedItems().movies.empty());

    const int started = testsupport::runTestInChild(
        name, [] { setenv(kQuitCaseVariable, caseName({QuitRoad::Key, QuitWork::Viewfinder}).c_str(), 1); });
    ASSERT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 0) << "wait status " << started;
    const Stored stored = storedItems();
    ASSERT_EQ(stored.movies.size(), 1u);
    const auto facts = mediatest::writtenMovieFacts(stored.movies.front());
    ASSERT_TRUE(facts.opened);
    EXPECT_TRUE(facts.packetFaults.empty()) << facts.packetFaults.front();
    EXPECT_NEAR(facts.duration, recorded, 1.0);
    EXPECT_NEAR(facts.videoLength, recorded, 1.0);
    EXPECT_TRUE(facts.hasAudio) << "the movie has no sound";
    EXPECT_NEAR(facts.audioLength, recorded, 1.0);
}

}  // namespace
