// The window on a Wayland compositor of the test's own (a headless weston with its CPU renderer and its
// desktop shell, on a private runtime folder): its frames reach the screen through an EGL surface over
// the toolkit's window, right way up, and follow a change and a resize without a read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "OnScreenTestSupport.h"
#include "UiTestSupport.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using onscreen::near;
using onscreen::pump;

constexpr const char* kOnWeston = "PIXQUA_TEST_ON_WESTON";
constexpr const char* kSocket = "pixqua-test";

bool installed(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string folders = path;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
        if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs `arguments` in `folder` with the process's environment plus `extra`; its pid, or -1.
pid_t spawnIn(const fs::path& folder, const std::vector<std::string>& arguments,
              const std::vector<std::string>& extra = {}) {
    std::vector<std::string> environment(extra);
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string log = (folder / (fs::path(arguments[0]).filename().string() + ".log")).string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// A headless weston of the test's own: its runtime folder (and so its socket) is private.
class PrivateWeston {
public:
    PrivateWeston() {
        const std::string runtime = "XDG_RUNTIME_DIR=" + runtime_.path().string();
        pid_ = spawnIn(
            runtime_.path(),
            {"weston", "--backend=headless-backend.so", "--use-pixman", "--no-config", "--idle-time=0",
             "--debug", "--width=800", "--height=600", std::string("--socket=") + kSocket},
            {runtime});
    }
    ~PrivateWeston() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Waits until clients can connect (its socket is there), or it ended.
    bool ready() {
        if (pid_ <= 0) return false;
        bool ended = false;
        base::RunLoop::runUntil(
            [&] {
                int status = 0;
                ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
                return ended || fs::exists(runtime_.path() / kSocket);
            },
            testsupport::kWaitSeconds);
        if (ended) pid_ = -1;
        return !ended && fs::exists(runtime_.path() / kSocket);
    }
    const fs::path& runtime() const { return runtime_.path(); }

private:
    testsupport::TempDir runtime_;
    pid_t pid_ = -1;
};

// What weston shows on its screen now (weston's own screenshooter, into a folder of the test's).
QImage screen(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    const pid_t shooter = spawnIn(folder, {"weston-screenshooter"});
    if (shooter <= 0) return {};
    int status = 0;
    while (::waitpid(shooter, &status, 0) < 0 && errno == EINTR) {
    }
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") return QImage(QString::fromStdString(entry.path().string()));
    return {};
}

// Where the pixels near `colour` lie on the screen (their bounding box; empty when none).
QRect areaOf(const QImage& screen, int red, int green, int blue) {
    QRect area;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (near(screen.pixelColor(x, y), red, green, blue)) area |= QRect(x, y, 1, 1);
    return area;
}

// In the child on weston. With `preparing`, the compositor is being made on a worker when the window
// first shows (its first frames are Qt's own painting, and the surface is taken when it is ready).
void checkFramesReachWeston(bool preparing) {
    uitest::ensureApplication();
    ASSERT_TRUE(QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        << QGuiApplication::platformName().toStdString();
    const onscreen::BandedWindow banded = onscreen::bandedWindow();
    const auto& window = banded.window;
    const auto& top = banded.band;
    onscreen::HeldCompositorPreparation preparation(preparing, window);
    window->showOnScreen("present");
    testsupport::TempDir shots;
    QImage last;
    QRect band, bottom;
    // The shell places the window where it likes: it is found on the screen by its colours.
    auto shows = [&](int width, int height, int redTop, int greenTop, int blueTop) {
        return pump([&] {
            last = screen(shots.path());
            if (last.isNull()) return false;
            band = areaOf(last, redTop, greenTop, blueTop);
            bottom = areaOf(last, 0, 0, 255);
            return band.size() == QSize(width, 100) && bottom.size() == QSize(width, height - 100) &&
                   band.left() == bottom.left() && band.bottom() + 1 == bottom.top();
        });
    };
    auto described = [&] {
        if (last.isNull()) return std::string("no screenshot");
        auto text = [](const QRect& area) {
            return std::to_string(area.width()) + "x" + std::to_string(area.height()) + " at " +
                   std::to_string(area.x()) + "," + std::to_string(area.y());
        };
        return "band " + text(band) + ", bottom " + text(bottom);
    };
    if (preparing) {
        ASSERT_TRUE(ui::Compositor::isBeingPrepared());
        EXPECT_TRUE(shows(300, 400, 255, 0, 0)) << "Qt's painting did not show (" << described() << ")";
        EXPECT_FALSE(window->presentsThroughGLSurface());
        preparation.release();
    }
    ASSERT_TRUE(pump([&] { return window->presentsThroughGLSurface(); }))
        << "the window did not take a GL surface";

    const long readBacks = ui::Compositor::readBackCount();
    EXPECT_TRUE(shows(300, 400, 255, 0, 0))
        << "the window is not on the screen right way up (" << described() << ")";
    // Qt's decorations stay around the frame (the frame is not drawn on the window's own surface): the
    // title bar above the band is Qt's painting, not the desktop beneath.
    const QMargins decorations = window->hostWidget()->windowHandle()->frameMargins();
    EXPECT_GT(decorations.top(), 0) << "Qt draws no decorations on weston";
    if (decorations.top() > 0 && !band.isEmpty()) {
        const int y = band.top() - decorations.top() + 2;
        const QColor bar = last.pixelColor(band.left(), y);
        int others = 0;
        for (int x = band.left(); x <= band.right(); x += 10) others += last.pixelColor(x, y) != bar;
        EXPECT_EQ(others, 0) << "no title bar above the frame (" << bar.name().toStdString() << ")";
        EXPECT_FALSE(near(bar, 0, 0, 0));
    }
    top->setBackgroundColor(ui::Color(0, 1, 0));
    EXPECT_TRUE(shows(300, 400, 0, 255, 0)) << "the change did not reach the screen (" << described() << ")";
    // A resize: the surface follows the window's new size.
    window->hostWidget()->resize(360, 420);
    EXPECT_TRUE(shows(360, 420, 0, 255, 0))
        << "the window's new size did not reach the screen (" << described() << ")";
    // Hidden and shown again (Qt makes the window's surface anew): the frames come back, the band red.
    window->hostWidget()->hide();
    EXPECT_TRUE(pump([&] {
        last = screen(shots.path());
        return !last.isNull() && areaOf(last, 0, 0, 255).isEmpty();
    })) << "the hidden window stayed on the screen";
    top->setBackgroundColor(ui::Color(1, 0, 0));
    window->hostWidget()->show();
    EXPECT_TRUE(shows(360, 420, 255, 0, 0))
        << "the window shown again did not reach the screen (" << described() << ")";
    EXPECT_TRUE(window->presentsThroughGLSurface());
    EXPECT_EQ(ui::Compositor::readBackCount(), readBacks) << "a frame shown was read back";
}

// In the test's process: starts a weston of the test's own and runs the current test again in a child
// on it (the toolkit's platform is chosen once a process, before its first window), and answers false.
// In that child: true.
bool onWeston() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    if (const char* running = std::getenv(kOnWeston); running && name == running) return true;
    PrivateWeston weston;
    EXPECT_TRUE(weston.ready()) << "weston did not start (its log: " << (weston.runtime() / "weston.log")
                                << ")";
    if (!weston.ready()) return false;
    const int status = testsupport::runTestInChild(name, [&] {
        setenv("XDG_RUNTIME_DIR", weston.runtime().c_str(), 1);
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        unsetenv("DISPLAY");
        unsetenv("PIXQUA_PRESENT");
        setenv(kOnWeston, name.c_str(), 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the window on weston failed (its output is above); wait status " << status;
    return false;
}

bool westonInstalled() {
    return installed("weston") && installed("weston-screenshooter");
}

}  // namespace

TEST(WaylandPresentTest, FramesReachTheCompositorThroughAnEGLSurfaceWithoutReadBack) {
    if (!westonInstalled())
        GTEST_SKIP() << "weston is not installed (Debian package weston): no Wayland compositor to show on";
    if (onWeston()) checkFramesReachWeston(false);
}

TEST(WaylandPresentTest, AWindowShownWhileTheCompositorIsMadeTakesAnEGLSurfaceWhenItIsReady) {
    if (!westonInstalled())
        GTEST_SKIP() << "weston is not installed (Debian package weston): no Wayland compositor to show on";
    if (onWeston()) checkFramesReachWeston(true);
}
