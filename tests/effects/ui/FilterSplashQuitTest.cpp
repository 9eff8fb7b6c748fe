// Quitting the application while Filter Splash's Apply is being made, as the user quits (Ctrl+Q on the
// window), in a child process that ends the way the program does. Apply's work is held on its worker
// until the quit has been heard; let go then, it makes no output: the tool answers once, with a cancel
// (the photo stays as it was), and the process ends with status 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "effects/ui/ZOVFilterSplashViewController.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/HeldStep.h"
#include "support/TestSupport.h"
#include "support/WindowGestures.h"
#include "tests/effects/ui/FilterSplashUiTestSupport.h"

namespace {

constexpr const char* kChildVariable = "PIXQUA_TEST_FILTER_SPLASH_QUIT";
constexpr double kQuitTestWait = testsupport::kWaitSeconds;  // real time a step may take at most

// Exit codes of the child.
enum : int {
    kNoGL = 10,
    kNoPaintScreen = 11,
    kApplyNotShown = 12,
    kApplyNotHeld = 13,
    kNotAnsweredOnce = 14,
};

int quitDuringApply() {
    testsupport::QuittingApplication application;
    ZOVDevelopFilter::registerFilter();  // Brighten
    filtersplashtest::GL gl;
    if (!gl.setUp()) return kNoGL;
    auto editor = std::make_shared<filtersplashtest::RecordingEditor>();
    auto splash =
        std::make_shared<ZOVFilterSplashViewController>(gl.glContext, gl.context, imaging::ColorSpace::SRGB);
    splash->setDelegate(editor);
    splash->setDataSource(editor);
    auto navigation = ui::NavigationController::withRoot(splash);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(navigation);
    window->showOnScreen("Pixqua Pro");
    window->transitionToSize({320, 520});
    window->layoutIfNeeded();

    splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "Brighten");
    auto paint = [&] { return splash->filterSplashPaintVC(); };
    if (!base::RunLoop::runUntil(
            [&] {
                QCoreApplication::processEvents();
                return !splash->isPickUnderWay() && paint() && navigation->topViewController() == paint() &&
                       !splash->isLoadingFullResolution() && !navigation->isTransitioning();
            },
            kQuitTestWait))
        return kNoPaintScreen;

    testsupport::HeldStep held;
    splash->setApplyGate([&held](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
        if (step == FilterSplashDocumentWorker::Step::Render)
            held.hold(std::move(go));
        else
            go();
    });
    auto apply = paint()->navigationItem()->rightBarButtonItem();
    if (!apply || !apply->view()) return kApplyNotShown;
    // A press on what the display does not show yet goes nowhere: pressed again until a frame showing the
    // button has reached the display and Apply is taken.
    for (int press = 0; press < 20 && !splash->isApplyUnderWay(); ++press) {
        QCoreApplication::processEvents();
        if (!testsupport::tapWhereDrawn(*window, apply->view())) return kApplyNotShown;
        base::RunLoop::runUntil(
            [&] {
                QCoreApplication::processEvents();
                return splash->isApplyUnderWay();
            },
            0.5);
    }
    if (!base::RunLoop::runUntil([&] { return held.holding(); }, kQuitTestWait)) return kApplyNotHeld;

    // The held work goes on once every listener has heard the quit.
    const int code = application.quitByKey(window->hostWidget(), [&held] { held.letGo(); });
    base::RunLoop::drain();
    if (editor->completions != 0 || editor->cancels != 1 || splash->isApplyUnderWay())
        return kNotAnsweredOnce;
    return code;
}

TEST(FilterSplashQuitTest, QuittingDuringApplyEndsItsWorkWithoutAnOutputAndAnswersOnceWithACancel) {
    if (std::getenv(kChildVariable))
        // Through the statics' ends, as the program's end is.
        std::exit(quitDuringApply());

    const int status = testsupport::runTestInChild(
        "FilterSplashQuitTest.QuittingDuringApplyEndsItsWorkWithoutAnOutputAndAnswersOnceWithACancel",
        [] { setenv(kChildVariable, "1", 1); });
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "wait status " << status;
}

}  // namespace
