// Shared set-up of the UI layer tests: a Qt application on the offscreen platform, a fake clock,
// a phone-sized window, and a controller that records its lifecycle.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowSystem.h"
#include "support/TestSupport.h"

namespace uitest {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::windowsystem::shareDisplayWithGL();
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        base::RunLoop::drain();
    }
    void TearDown() override {
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }
    // Advances the fake clock (running timers, animation ends and queued work).
    void advance(double seconds) { clock.advance(seconds); }
    // A one-finger drag in `steps` moves `interval` seconds apart (so that the pan has a speed).
    void timedDrag(ui::Window& window, base::Point from, base::Point to, int steps, double interval) {
        int finger = window.touchDown(from);
        for (int i = 1; i <= steps; ++i) {
            advance(interval);
            double t = static_cast<double>(i) / steps;
            window.touchMove(finger, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        window.touchUp(finger);
    }

    base::ScopedFakeClock clock;
};

using Log = std::vector<std::string>;

// A controller that writes "<name>.<event>" for every lifecycle call.
class RecordingController : public ui::ViewController {
public:
    RecordingController(std::string name, std::shared_ptr<Log> log)
        : name_(std::move(name)), log_(std::move(log)) {}
    void viewDidLoad() override { record("viewDidLoad"); }
    void viewWillAppear(bool) override { record("viewWillAppear"); }
    void viewDidAppear(bool) override { record("viewDidAppear"); }
    void viewWillDisappear(bool) override { record("viewWillDisappear"); }
    void viewDidDisappear(bool) override { record("viewDidDisappear"); }
    void willMoveToParentViewController(ui::ViewController* parent) override {
        record(parent ? "willMoveToParent" : "willMoveToParent(null)");
    }
    void didMoveToParentViewController(ui::ViewController* parent) override {
        record(parent ? "didMoveToParent" : "didMoveToParent(null)");
    }
    const std::string& name() const { return name_; }

private:
    void record(const std::string& event) { log_->push_back(name_ + "." + event); }
    std::string name_;
    std::shared_ptr<Log> log_;
};

// Writes the image under $PIXQUA_SNAPSHOT_DIR when it is set.
inline void writeSnapshot(const ui::Image& image, const std::string& name) {
    auto folder = testsupport::snapshotDir();
    if (folder.empty()) return;
    std::filesystem::create_directories(folder);
    image.writePNG((folder / (name + ".png")).string());
}

}  // namespace uitest
