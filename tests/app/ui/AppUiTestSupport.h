// Set-up shared by the app UI tests: a Qt application on the offscreen platform, a fake clock, a
// phone-sized window with a root controller, and pixel reading of rendered images.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "app/ui/AppearanceRegistry.h"
#include "app/ui/ZOVInfoViewController.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace apptest {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_app_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class AppUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        base::RunLoop::drain();
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }
    void advance(double seconds) { clock.advance(seconds); }
    // A tap at a point of `view`.
    void tapIn(const ui::View& view, base::Point point) {
        window->tap(view.convertPointToView(point, nullptr));
    }

    base::ScopedFakeClock clock;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

// The colour of the upright pixel at (x, y) in pixels, unpremultiplied.
// The application's colour theme on the bars and sliders made while it lives, as the launch applies it;
// the defaults before it come back after.
class ScopedLaunchTheme {
public:
    ScopedLaunchTheme() : savedBars_(ui::NavigationBar::appearance()) {
        ZOVUISkin::sharedSkin().applyAppearanceCustomizations();
    }
    ~ScopedLaunchTheme() {
        ui::NavigationBar::appearance() = savedBars_;
        AppearanceRegistry::shared().reset();
    }
    ScopedLaunchTheme(const ScopedLaunchTheme&) = delete;
    ScopedLaunchTheme& operator=(const ScopedLaunchTheme&) = delete;

private:
    ui::NavigationBarAppearance savedBars_;
};

inline ui::Color pixelAt(const ui::Image& image, int x, int y) {
    QColor color = image.orientedPixels().pixelColor(x, y);
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

inline bool colorNear(const ui::Color& a, const ui::Color& b, double tolerance = 2.0 / 255) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// Writes the image under $PIXQUA_SNAPSHOT_DIR when it is set.
inline void writeSnapshot(const ui::Image& image, const std::string& name) {
    std::filesystem::path folder = testsupport::snapshotDir();
    if (folder.empty()) return;
    std::filesystem::create_directories(folder);
    image.writePNG((folder / (name + ".png")).string());
}

// The first button in the view's tree whose normal title is `title`.
inline std::shared_ptr<ui::Button> buttonTitled(const ui::View& view, const std::string& title) {
    for (const auto& subview : view.subviews()) {
        auto button = std::dynamic_pointer_cast<ui::Button>(subview);
        if (button && button->titleForState(ui::ControlState::Normal) == title) return button;
        if (auto found = buttonTitled(*subview, title)) return found;
    }
    return nullptr;
}

// The info drawer's row that runs `selector`, as its table shows it.
inline std::shared_ptr<ui::View> infoDrawerRow(const ZOVInfoViewController& info,
                                               const std::string& selector) {
    const auto& data = info.tableData();
    for (std::size_t section = 0; section < data.size(); ++section)
        for (std::size_t item = 0; item < data[section].size(); ++item)
            if (data[section][item].selector == selector)
                return info.tableView()->cellForRowAtIndexPath({int(section), int(item)});
    return nullptr;
}

}  // namespace apptest
