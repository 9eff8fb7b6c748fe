// A window shown on an X display with no window manager, under a pointer resting where it appears (or
// resting elsewhere): the keys typed as its alert is shown and drawn reach the alert, Return its
// default action and Escape its cancel, with the pointer not moved. Keys are typed through the X
// server (xdotool), as the keyboard types them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "OnScreenTestSupport.h"
#include "UiTestSupport.h"
#include "platform/ui/AlertController.h"

namespace {

bool haveXdotool() {
    return std::system("command -v xdotool > /dev/null 2>&1") == 0;
}

// The window's middle as the display shows it: blue until the alert's panel is drawn over it.
QColor middleOnDisplay(QWidget* widget) {
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(widget->winId()).toImage();
    if (shown.isNull()) return QColor(0, 0, 255);
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// Runs the command on a thread of its own while the main thread takes the window's events.
bool runWhilePumping(const std::string& command) {
    std::atomic<bool> finished{false};
    int status = -1;
    std::thread runner([&] {
        status = std::system(command.c_str());
        finished = true;
    });
    onscreen::pump([&] { return finished.load(); });
    runner.join();
    return status == 0;
}

TEST(OnScreenKeyTest, KeysTypedAsAWindowsAlertIsShownReachTheAlertWhereverThePointerRests) {
    if (!std::getenv("PIXQUA_ON_SCREEN")) GTEST_SKIP() << "needs a display (run by WindowOnAVirtualDisplay)";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    uitest::ensureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    struct Case {
        const char* name;
        const char* pointerAt;  // where the pointer rests before the window appears (it opens at 0,0)
        const char* key;
        bool answersDefault;
    };
    const Case cases[] = {
        {"Return, pointer resting where the window appears", "150 200", "Return", true},
        {"Escape, pointer resting where the window appears", "150 200", "Escape", false},
        {"Return, pointer resting beside the window", "600 200", "Return", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runWhilePumping(std::string("xdotool mousemove ") + c.pointerAt));
        auto [window, band] = onscreen::bandedWindow();
        window->showOnScreen("keys");
        QWidget* host = window->hostWidget();
        ASSERT_TRUE(host);
        ASSERT_TRUE(onscreen::pump([&] { return onscreen::near(middleOnDisplay(host), 0, 0, 255); }))
            << "the window is not on the display";

        int defaults = 0, cancels = 0;
        auto alert = ui::AlertController::create("Start", "A word as the window opens.",
                                                 ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create("Cancel", ui::AlertActionStyle::Cancel,
                                                 [&](ui::AlertAction&) { ++cancels; }));
        auto ok = ui::AlertAction::create("OK", ui::AlertActionStyle::Default,
                                          [&](ui::AlertAction&) { ++defaults; });
        alert->addAction(ok);
        alert->setPreferredAction(ok);
        window->rootViewController()->presentViewController(alert, false, nullptr);
        // The alert on the display: its panel drawn over the window's middle.
        ASSERT_TRUE(onscreen::pump([&] { return !onscreen::near(middleOnDisplay(host), 0, 0, 255); }))
            << "the alert is not on the display";

        ASSERT_TRUE(runWhilePumping(std::string("xdotool key ") + c.key));
        EXPECT_TRUE(onscreen::pump([&] { return defaults + cancels > 0; }))
            << "the key did not reach the alert";
        EXPECT_EQ(defaults, c.answersDefault ? 1 : 0);
        EXPECT_EQ(cancels, c.answersDefault ? 0 : 1);
        host->close();
        window.reset();
        onscreen::pump([] { return true; });
    }
}

}  // namespace
