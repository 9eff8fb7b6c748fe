// The display going while the application starts (its connection found broken as the window is made
// and shown, with the launch's workers running) ends it as the loss of its display does later: through
// the application's own end (its work finished, its threads ended), with the toolkit's status, never
// by the X library ending the process in the call while those workers run. Runs on an X server
// (run by AppDisplayLostAtStartOnAVirtualDisplay); the child breaks its own connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/ui/DesktopApplication.h"
#include "app/ui/ZOVAppDelegate.h"
#include "platform/base/File.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kChildVariable = "PIXQUA_TEST_DISPLAY_LOST_AT_START";
constexpr const char* kEndedAsItQuits = "Exit: the connection to the display broke; the application ends as it quits";

TEST(DisplayLostAtStart, TheApplicationEndsThroughItsOwnEndWithoutACrash) {
    if (!std::getenv("PIXQUA_ON_SCREEN"))
        GTEST_SKIP() << "needs an X server (run by AppDisplayLostAtStartOnAVirtualDisplay)";
    testsupport::ScopedHome home;
    const int status =
        testsupport::runTestInChild("DisplayLostAtStartChild.Run", [] { setenv(kChildVariable, "1", 1); });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the toolkit's status once its display has gone";
    auto log = base::File::read((home.path() / "Pixqua.log").string());
    ASSERT_TRUE(log) << "the application wrote no log";
    const std::string text(log->begin(), log->end());
    EXPECT_NE(text.find(kEndedAsItQuits), std::string::npos)
        << "the process was ended in the X call, not by the application's end:\n" << text;
}

// The child: the program's start, its connection to the display broken once the launch has finished
// (its workers started) and before the window is made and shown.
TEST(DisplayLostAtStartChild, Run) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by the test above";
    ZOVAppDelegate::setStepObserver([](std::string_view step) {
        if (step != "launch.14") return;
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) _exit(10);
        ::shutdown(xcb_get_file_descriptor(x11->connection()), SHUT_RDWR);
    });
    static char name[] = "pixqua";
    static char* argv[] = {name, nullptr};
    const int code = DesktopApplication::run(1, argv);
    std::fflush(nullptr);
    // The display is gone: the application never returns from its start with its loop's status.
    _exit(20 + code);
}

}  // namespace
