// Shared by the tests of windows on a real display (X11, Wayland): the window they show and how they
// wait for what the display shows.
#pragma once

#include <QApplication>
#include <QColor>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace onscreen {

// A 300 x 400 window, blue with a red band 100 high along its top (the band follows the window's width).
struct BandedWindow {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> band;
};

inline BandedWindow bandedWindow() {
    auto root = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 300, 400));
    window->setRootViewController(root);
    root->view()->setBackgroundColor(ui::Color(0, 0, 1));  // the bottom: blue
    auto band = std::make_shared<ui::View>(base::Rect(0, 0, 300, 100));
    band->setBackgroundColor(ui::Color(1, 0, 0));  // a red band along the top
    band->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    root->view()->addSubview(band);
    return {window, band};
}

// With `held`, the process's compositor is made on a worker that waits until `release()` (or the tests'
// bound) first, so that a window shown meanwhile paints its first frames with Qt; without, nothing.
class HeldCompositorPreparation {
public:
    HeldCompositorPreparation(bool held, const std::shared_ptr<ui::Window>& window)
        : worker_("test.held-compositor-preparation") {
        if (!held) return;
        worker_.async([gate = gate_]() mutable { gate.wait(testsupport::kWaitSeconds); });
        ui::Compositor::prepareInBackground(worker_, [window] { window->setNeedsRender(); });
    }
    void release() { gate_.signal(); }

private:
    base::Queue worker_;
    base::Semaphore gate_;
};

// Runs Qt's events and the main queue until `done`.
inline bool pump(const std::function<bool()>& done) {
    return base::RunLoop::runUntil(
        [&] {
            QApplication::processEvents();
            return done();
        },
        testsupport::kWaitSeconds);
}

inline bool near(QColor colour, int red, int green, int blue) {
    return std::abs(colour.red() - red) < 8 && std::abs(colour.green() - green) < 8 &&
           std::abs(colour.blue() - blue) < 8;
}

}  // namespace onscreen
