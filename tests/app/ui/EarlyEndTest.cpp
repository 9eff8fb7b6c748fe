// An end asked before the application's event loop runs (by work the start drains from the main
// queue, or by a quit signal that a loop of the start read) ends the application as soon as its loop
// would run, instead of being lost and leaving it running. Each road runs in a child process of its
// own, as the program's start is made once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "support/ApplicationQuit.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kRoadVariable = "PIXQUA_TEST_EARLY_END_ROAD";
constexpr double kLostBound = 60;  // seconds of real time after which an end counts as lost
constexpr int kLost = 99;          // the loop's status when the end was lost

struct Road {
    const char* name;
    int expected;  // the status the application's loop answers
};

class EarlyEnd : public ::testing::TestWithParam<Road> {};

TEST_P(EarlyEnd, TheApplicationEndsAsSoonAsItsLoopWouldRun) {
    const Road& road = GetParam();
    const int status = testsupport::runTestInChild("EarlyEndChild.Run", [&] { setenv(kRoadVariable, road.name, 1); });
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), road.expected) << (WEXITSTATUS(status) == kLost ? "the end was lost" : "");
}

INSTANTIATE_TEST_SUITE_P(Roads, EarlyEnd,
                         ::testing::Values(Road{"QuitAskedByStartWork", 0}, Road{"ExitAskedByStartWork", 3},
                                           Road{"QuitSignalReadBeforeTheLoop", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The child: the application made as the program makes it (its quit command and quit signals
// installed), the road's end asked before its event loop runs; exits with the loop's status.
TEST(EarlyEndChild, Run) {
    const char* road = std::getenv(kRoadVariable);
    if (!road) GTEST_SKIP() << "run by the table above";
    const std::string name = road;
    int code = -1;
    {
        testsupport::QuittingApplication application;
        if (name == "QuitAskedByStartWork") {
            base::Queue::main().async([] { ui::Application::shared()->quit(); });
        } else if (name == "ExitAskedByStartWork") {
            base::Queue::main().async([] { ui::Application::shared()->exit(3); });
        } else if (name == "QuitSignalReadBeforeTheLoop") {
            // A loop the start runs before the application's own one reads the signal.
            static bool read = false;
            base::setLogObserver([](std::string_view line) {
                if (line.starts_with("Quit signals: SIGTERM")) read = true;
            });
            ::raise(SIGTERM);
            QEventLoop loop;
            if (!base::RunLoop::runUntil(
                    [&] {
                        loop.processEvents(QEventLoop::AllEvents);
                        return read;
                    },
                    kLostBound))
                _exit(10);
        } else {
            _exit(11);
        }
        code = application.runUntilItEnds(kLostBound, kLost);
    }
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace
