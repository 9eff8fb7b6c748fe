// Set-up shared by the camera widget tests: the app UI tests' window and fake clock over a black root
// view, a sound output that records what it plays, and snapshots under camera/.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ui/AppUiTestSupport.h"
#include "common/SoundEffect.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/PlayedSounds.h"

namespace cameratest {

using testsupport::PlayedSounds;

// The app UI tests' window, fake clock and Qt application, over a black root view.
class CameraUiTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        root->view()->setBackgroundColor(ui::Color::black());
    }
    void tapCentre(const ui::View& view) { tapIn(view, {view.bounds().midX(), view.bounds().midY()}); }
    // `screen` pushed on a navigation controller that becomes the window's root, laid out.
    std::shared_ptr<ui::NavigationController> pushOnNavigation(
        const std::shared_ptr<ui::ViewController>& screen) {
        auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
        window->setRootViewController(navigation);
        navigation->pushViewController(screen, false);
        window->layoutIfNeeded();
        base::RunLoop::drain();
        return navigation;
    }
};

using apptest::colorNear;
using apptest::pixelAt;

// The brightest pixel of a rectangle given in points of an image rendered at `scale`: where a white
// line drawing or a tinted mark shows.
inline ui::Color brightestPixelIn(const ui::Image& image, const base::Rect& points, double scale) {
    ui::Color best{0, 0, 0, 0};
    double bestSum = -1;
    for (int y = int(points.minY() * scale); y < int(points.maxY() * scale); ++y)
        for (int x = int(points.minX() * scale); x < int(points.maxX() * scale); ++x) {
            ui::Color c = pixelAt(image, x, y);
            if (c.r + c.g + c.b > bestSum) {
                bestSum = c.r + c.g + c.b;
                best = c;
            }
        }
    return best;
}

// Writes the image under $PIXQUA_SNAPSHOT_DIR/camera when it is set.
inline void writeSnapshot(const ui::Image& image, const std::string& name) {
    if (testsupport::snapshotDir().empty()) return;
    std::filesystem::create_directories(testsupport::snapshotDir() / "camera");
    apptest::writeSnapshot(image, "camera/" + name);
}

}  // namespace cameratest
