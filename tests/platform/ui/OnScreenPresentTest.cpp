// The window on a real X server (ctest runs this under xvfb-run): its frames reach the display through
// a GL surface, right way up, and follow a change without a read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "OnScreenTestSupport.h"
#include "UiTestSupport.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using onscreen::near;
using onscreen::pump;

// What the X server shows of the window (not what the widget would paint).
QImage onDisplay(QWidget* widget) {
    return QGuiApplication::primaryScreen()->grabWindow(widget->winId()).toImage();
}

// Shows a blue window with a red band along its top, checks that it reaches the display right way up
// through a GL surface, and that a change follows. With `preparing`, the compositor is being made on a
// worker when the window first shows (its first frames are Qt's own painting).
void checkFramesReachTheDisplay(bool preparing) {
    uitest::ensureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    const onscreen::BandedWindow banded = onscreen::bandedWindow();
    const auto& window = banded.window;
    const auto& top = banded.band;
    onscreen::HeldCompositorPreparation preparation(preparing, window);
    window->showOnScreen("present");
    QWidget* widget = window->hostWidget();
    // The compositor is process-wide: when another test made it already, there is nothing to wait for.
    preparing = preparing && ui::Compositor::isBeingPrepared();
    if (preparing) {
        EXPECT_TRUE(pump([&] { return !onDisplay(widget).isNull(); }));
        EXPECT_FALSE(window->presentsThroughGLSurface());
        preparation.release();
    }
    ASSERT_TRUE(pump([&] { return window->presentsThroughGLSurface(); }))
        << "the window did not take a GL surface";

    auto shows = [&](int redTop, int greenTop, int blueTop) {
        return pump([&] {
            QImage shown = onDisplay(widget);
            if (shown.isNull()) return false;
            const double scale = shown.width() / 300.0;
            return near(shown.pixelColor(int(150 * scale), int(20 * scale)), redTop, greenTop, blueTop) &&
                   near(shown.pixelColor(int(150 * scale), int(380 * scale)), 0, 0, 255);
        });
    };
    const long readBacks = ui::Compositor::readBackCount();
    EXPECT_TRUE(shows(255, 0, 0)) << "red is not along the top (the frame is upside down or missing)";
    top->setBackgroundColor(ui::Color(0, 1, 0));
    EXPECT_TRUE(shows(0, 255, 0)) << "the change did not reach the display";
    EXPECT_TRUE(window->presentsThroughGLSurface());
    EXPECT_EQ(ui::Compositor::readBackCount(), readBacks) << "a frame shown was read back";
}

}  // namespace

// First: the compositor is made once a process.
TEST(OnScreenPresentTest, AWindowShownWhileTheCompositorIsMadeTakesAGLSurfaceWhenItIsReady) {
    if (!std::getenv("PIXQUA_ON_SCREEN")) GTEST_SKIP() << "needs a display (run by WindowOnAVirtualDisplay)";
    checkFramesReachTheDisplay(true);
}

TEST(OnScreenPresentTest, FramesReachTheDisplayThroughAGLSurfaceRightWayUp) {
    if (!std::getenv("PIXQUA_ON_SCREEN")) GTEST_SKIP() << "needs a display (run by WindowOnAVirtualDisplay)";
    checkFramesReachTheDisplay(false);
}
