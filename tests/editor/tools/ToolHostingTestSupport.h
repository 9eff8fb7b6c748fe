// Set-up of the tool hosting tests: a Qt application on the offscreen platform, a fake clock, a private
// home, a photo file, and the editor in its container on screen with that photo loaded.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "editmodel/core/ZOVFilterManager.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "editor/ui/ZOVEditViewController.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "tools/ui/ZOVEditModalViewController.h"

namespace toolhostingtest {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_editor_tools";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The presenter of the editor: no neighbours, saves succeed; it counts the saves and the requests to close.
class Presenter : public ZOVEditViewDelegate, public ZOVEditViewDataSource {
public:
    std::uint64_t imageCount() override { return 1; }
    std::shared_ptr<ZOVAsset> assetAtIndex(std::uint64_t) override { return nullptr; }
    std::shared_ptr<ZOVAsset> assetBeforeAsset(const std::shared_ptr<ZOVAsset>&) override { return nullptr; }
    std::shared_ptr<ZOVAsset> assetAfterAsset(const std::shared_ptr<ZOVAsset>&) override { return nullptr; }
    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string&, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>&, const base::Dictionary&,
                                             SaveCompletion completion) override {
        ++saves;
        if (completion) completion(std::nullopt, std::nullopt);
    }
    void editViewControllerShouldExit(ZOVEditViewController&) override { ++exits; }
    int saves = 0, exits = 0;
};

class ToolHostingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        base::RunLoop::drain();
        const std::string path = (home.path() / "photo.jpg").string();
        QImage image(photoSize(), QImage::Format_RGB32);
        drawPhoto(image);
        ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 92));
        container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, ZOVAsset::assetWithURL(path));
        window = std::make_shared<ui::Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        base::RunLoop::drain();
        editor = container->editViewController();
        ASSERT_TRUE(waitFor([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
    }
    // The size of the photo the editor opens, in pixels.
    virtual QSize photoSize() const { return {480, 320}; }
    // The photo the editor opens: a warm left half and a cool right half.
    virtual void drawPhoto(QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, x < image.width() / 2 ? QColor(200, 120, 60) : QColor(40, 90, 170));
    }
    void TearDown() override {
        editor.reset();
        window.reset();
        container.reset();
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }
    // Steps the fake clock (by half of `seconds` at most) and pumps the main queue until the condition
    // holds; then, for work of other threads, waits on without moving the clock (up to
    // testsupport::kWaitSeconds of real time).
    bool waitFor(const std::function<bool()>& condition, double seconds = 30) {
        return stepClock(condition, seconds) || base::RunLoop::runUntil(condition, testsupport::kWaitSeconds);
    }
    void settle(double seconds = 0.5) { stepClock([] { return false; }, seconds); }
    // The filter manager's whole output as the editor shows it now, in sRGB.
    imaging::Bitmap renderOutput() {
        auto manager = editor->filterManager();
        const imaging::Image image = manager->outputImage();
        auto bitmap = manager->ciContext()->render(image, image.extent(), imaging::PixelFormat::RGBA8,
                                                   imaging::ColorSpace::SRGB);
        return bitmap ? *bitmap : imaging::Bitmap();
    }
    // Steps the fake clock by half of `seconds` at most, pumping the main queue, until the condition holds.
    // The renders a step starts finish before the clock moves on: the steps keep to the screens'
    // background work by waiting for it, not by pausing.
    bool stepClock(const std::function<bool()>& condition, double seconds) {
        const int steps = static_cast<int>(seconds / 0.02);
        for (int i = 0; i < steps; ++i) {
            if (condition()) return true;
            clock.advance(0.01);
            base::RunLoop::runUntil([&] { return condition() || gl::finishRenderWork(0); },
                                    testsupport::kWaitSeconds);
        }
        return condition();
    }

    // Whether the editor or its container shows an alert (the unsaved-changes question).
    bool alertShown() const {
        for (auto controller : {std::static_pointer_cast<ui::ViewController>(container),
                                std::static_pointer_cast<ui::ViewController>(editor)})
            if (std::dynamic_pointer_cast<ui::AlertController>(controller->presentedViewController())) return true;
        return false;
    }

    // Opens each full-screen tool of the tool table in turn as a tap on its mode does, lets it settle,
    // runs `check` while it is open and cancels it.
    void forEachFullScreenTool(const std::function<void(const ZOVEditToolRow&)>& check) {
        for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
            if (!row.tool || row.mode == ModePickerModes::None || !row.factory) continue;
            SCOPED_TRACE("mode " + std::to_string(row.mode));
            editor->selectModeAsIfTapped(row.mode);
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() != nullptr; }));
            settle(1);
            auto panel = editor->currentModeViewController();
            check(row);
            panel->cancelButtonAction();
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
            settle(1);
        }
    }

    base::ScopedFakeClock clock;
    testsupport::ScopedHome home;
    std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
    std::shared_ptr<ZOVEditMasterViewController> container;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ZOVEditViewController> editor;
};

}  // namespace toolhostingtest
