// The start against a session that does not answer: the application runs in a child process on an X
// server of the test's own (where the toolkit's accessibility bridge connects to the session's buses
// while the window is first shown). Whether the session bus or the accessibility bus takes the
// connection and never answers, or answers, the window's first frame comes, a program the application
// starts then (the opener of a link) sees the session bus as the user's session has it, and SIGTERM ends
// the application as its Quit does. A quit signal also ends a start whose main thread is held, without
// that thread.
#include <gtest/gtest.h>
#include <QWidget>
#include <QWindow>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/DesktopApplication.h"
#include "platform/base/Paths.h"
#include "platform/base/Timer.h"
#include "platform/services/QuitSignals.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/OwnXServer.h"
#include "support/SilentBus.h"
#include "support/TestSupport.h"
#include "tests/platform/services/PrivateSessionBus.h"

namespace {

constexpr const char* kHungRoadVariable = "PIXQUA_TEST_HUNG_START_ROAD";
constexpr const char* kHungReadyVariable = "PIXQUA_TEST_HUNG_START_READY_FD";
// Where the link opener the child starts writes the session bus's address it was given.
constexpr const char* kOpenerSawVariable = "PIXQUA_TEST_OPENER_SAW";
// Seconds of real time after which a step counts as never coming (the hang it guards against lasted
// from half a minute to for ever).
constexpr double kNeverSeconds = 20;

void tellParent(const std::string& line) {
    const char* fd = std::getenv(kHungReadyVariable);
    if (!fd) return;
    const std::string text = line + "\n";
    (void)!::write(std::atoi(fd), text.data(), text.size());
}

// The line the child writes into `fd` (closed then); empty when none came within kNeverSeconds.
std::string readLine(int fd) {
    pollfd watched{fd, POLLIN, 0};
    char byte = 0;
    std::string line;
    while (::poll(&watched, 1, int(kNeverSeconds * 1000)) == 1 && ::read(fd, &byte, 1) == 1 && byte != '\n')
        line += byte;
    ::close(fd);
    return byte == '\n' ? line : std::string();
}

// A child started on the test's own X server; the line it says once ready (empty: none came in time).
struct StartedChild {
    pid_t pid = -1;
    std::string said;
};

StartedChild startChild(const std::string& road, const std::string& display,
                        const std::function<void()>& environment) {
    int ready[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0) return {};
    StartedChild child;
    child.pid = testsupport::startTestInChild("HungStartChild.Run", [&] {
        setenv(kHungRoadVariable, road.c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::fcntl(ready[1], F_SETFD, 0);
        setenv(kHungReadyVariable, std::to_string(ready[1]).c_str(), 1);
        if (environment) environment();
    });
    ::close(ready[1]);
    child.said = readLine(ready[0]);
    return child;
}

// What the child said on its standard error (its log from the start on), in the test's home.
std::string childOutput() {
    return base::Paths::dataHome() + "/child-output.txt";
}
std::string whatTheChildSaid() {
    std::ifstream file(childOutput());
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A link opener in place of the desktop's: it writes the session bus's address it was started with
// ("unset" for none) where the test reads it.
std::filesystem::path writeOpener(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path opener = folder / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"${DBUS_SESSION_BUS_ADDRESS-unset}\" > \"$"
                          << kOpenerSawVariable << "\"\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return folder;
}

enum class Session { SilentSessionBus, SilentAccessibilityBus, AnsweringSessionBus };

// What the desktop asks of the toolkit: nothing more, an input method reached over the desktop portal
// (on the session bus), or the desktop theme that follows the portal's settings.
enum class Desktop { Plain, PortalInputMethod, PortalTheme };

struct BusCase {
    const char* name;
    Session session;
    bool accessibilityKept;  // the toolkit was left to reach the buses
    Desktop desktop = Desktop::Plain;
};

class HungStart : public ::testing::TestWithParam<BusCase> {};

TEST_P(HungStart, TheWindowShowsWhateverTheBusesDoAndSIGTERMEndsTheApplication) {
    if (std::getenv(kHungRoadVariable)) GTEST_SKIP() << "the child's own run";
    const BusCase& test = GetParam();
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "needs Xvfb";
    if (test.session == Session::AnsweringSessionBus && ::access(testsupport::PrivateSessionBus::kBusDaemon, X_OK) != 0)
        GTEST_SKIP() << "needs dbus-daemon";
    testsupport::ScopedHome home;
    const std::filesystem::path runtime = home.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::create_directories(base::Paths::dataHome());
    testsupport::OwnXServer server;
    ASSERT_FALSE(server.display().empty()) << "no X server of the test's own (Xvfb)";
    std::optional<testsupport::SilentBus> silent;
    std::optional<testsupport::PrivateSessionBus> answering;
    if (test.session == Session::AnsweringSessionBus) {
        answering.emplace();
        ASSERT_TRUE(answering->isRunning());
    } else {
        silent.emplace();
    }
    const std::filesystem::path openerFolder = writeOpener(home.path() / "bin");
    const std::filesystem::path openerSaw = home.path() / "opener-saw.txt";
    StartedChild child = startChild("Application", server.display(), [&] {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PATH", (openerFolder.string() + ":" + std::getenv("PATH")).c_str(), 1);
        setenv(kOpenerSawVariable, openerSaw.c_str(), 1);
        const int output = ::open(childOutput().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output >= 0) ::dup2(output, STDERR_FILENO);
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("QT_IM_MODULE");
        unsetenv("IBUS_USE_PORTAL");
        if (test.desktop == Desktop::PortalInputMethod) {
            setenv("QT_IM_MODULE", "ibus", 1);
            setenv("IBUS_USE_PORTAL", "1", 1);
        }
        if (test.desktop == Desktop::PortalTheme) setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        if (test.session == Session::SilentSessionBus) setenv("DBUS_SESSION_BUS_ADDRESS", silent->address().c_str(), 1);
        if (test.session == Session::SilentAccessibilityBus) {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            setenv("AT_SPI_BUS_ADDRESS", silent->address().c_str(), 1);
        }
    });
    ASSERT_GT(child.pid, 0);
    const bool shown = child.said == "shown";
    if (shown) ::kill(child.pid, SIGTERM);
    const int status = testsupport::waitForChildWithin(child.pid, kNeverSeconds);
    ASSERT_TRUE(shown) << "the window's first frame did not come within " << kNeverSeconds << " s\n"
                       << whatTheChildSaid();
    ASSERT_NE(status, -1) << "SIGTERM did not end the application within " << kNeverSeconds << " s";
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = whatTheChildSaid();
    EXPECT_NE(log.find("Quit signals: SIGTERM"), std::string::npos) << log;
    EXPECT_EQ(log.find("without accessibility") == std::string::npos, test.accessibilityKept) << log;
    // The link's opener, started once the window showed, has the user's session bus (none where the
    // session has none), never the address the start turned the toolkit away with.
    std::ifstream sawFile(openerSaw);
    const std::string saw(std::istreambuf_iterator<char>(sawFile), {});
    const std::string userBus = test.session == Session::SilentSessionBus      ? silent->address()
                                : test.session == Session::AnsweringSessionBus ? answering->address()
                                                                               : "unset";
    EXPECT_EQ(saw, userBus) << log;
}

INSTANTIATE_TEST_SUITE_P(Buses, HungStart,
                         ::testing::Values(BusCase{"SilentSessionBus", Session::SilentSessionBus, false},
                                           BusCase{"SilentAccessibilityBus", Session::SilentAccessibilityBus, false},
                                           BusCase{"AnsweringSessionBus", Session::AnsweringSessionBus, true},
                                           BusCase{"SilentSessionBusUnderThePortalInputMethod",
                                                   Session::SilentSessionBus, false, Desktop::PortalInputMethod},
                                           BusCase{"SilentSessionBusUnderThePortalTheme", Session::SilentSessionBus,
                                                   false, Desktop::PortalTheme},
                                           BusCase{"AnsweringSessionBusUnderThePortalInputMethod",
                                                   Session::AnsweringSessionBus, true, Desktop::PortalInputMethod}),
                         [](const auto& info) { return std::string(info.param.name); });

class HeldStart : public ::testing::TestWithParam<int> {};

// The main thread held in the start (as it was in the toolkit's bus call): the signal still ends the
// process, as the signal's default does, within the time the main thread has to take it.
TEST_P(HeldStart, AQuitSignalEndsAStartWhoseMainThreadIsHeld) {
    if (std::getenv(kHungRoadVariable)) GTEST_SKIP() << "the child's own run";
    const int signal = GetParam();
    int ready[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = testsupport::startTestInChild("HungStartChild.Run", [&] {
        setenv(kHungRoadVariable, "HeldMainThread", 1);
        ::fcntl(ready[1], F_SETFD, 0);
        setenv(kHungReadyVariable, std::to_string(ready[1]).c_str(), 1);
    });
    ::close(ready[1]);
    const std::string said = readLine(ready[0]);
    if (said == "held") ::kill(child, signal);
    const int status = testsupport::waitForChildWithin(child, services::QuitSignals::kTakeSeconds + kNeverSeconds);
    ASSERT_EQ(said, "held");
    ASSERT_NE(status, -1) << "the signal did not end the process";
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldStart, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

// The child: the application as the program runs it, which tells the parent once its window's first
// frame is on the display; or an application whose main thread is held once its quit signals are in.
TEST(HungStartChild, Run) {
    const char* road = std::getenv(kHungRoadVariable);
    if (!road) GTEST_SKIP() << "run by the tests above";
    if (std::string(road) == "HeldMainThread") {
        testsupport::QuittingApplication application;
        int never[2] = {-1, -1};
        if (::pipe2(never, O_CLOEXEC) != 0) _exit(11);
        tellParent("held");
        char byte = 0;
        // Nobody writes: held until the process ends.
        while (::read(never[0], &byte, 1) != 1) {
        }
        _exit(12);
    }
    bool told = false;
    auto watch = base::Timer::scheduled(0.02, true, [&told](base::Timer& timer) {
        auto* window = ui::Window::keyWindow();
        // Mapped on the display and drawn (a frame has gone to it since the last change).
        QWidget* host = window ? window->hostWidget() : nullptr;
        if (!host || !host->windowHandle() || !host->windowHandle()->isExposed() || window->needsRender()) return;
        told = true;
        timer.invalidate();
        // A link opened now: its opener is a program started after the start, with the session as it is.
        if (!ui::DesktopLauncher::shared().openURL("https://example.com/",
                                                   [](ui::DesktopLauncher::Ending) { tellParent("shown"); }))
            tellParent("shown");
    });
    char name[] = "pixqua";
    char* arguments[] = {name, nullptr};
    const int code = DesktopApplication::run(1, arguments);
    if (!told) tellParent("ended before its window showed");
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace
