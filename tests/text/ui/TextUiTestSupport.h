// Set-up shared by the text tests: a window hosting a plain controller (for the caption view and the
// pickers on their own), and the text tool over a two-band photo in a window.
#pragma once

#include <memory>
#include <string>

#include "decorations/ui/ZOVTextOverlaysViewController.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace texttest {

// Two fixtures put views in a real window, so that layout, hit testing and key focus work as they
// do on screen. The first hosts an empty controller ready for subviews, while the second waits for
// the test to call open(), and its tool and window are null until then. Both let time pass in
// small steps and drain the run loop after each.
class HostedViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        host = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
    }
    // Runs animations, glides and deferred steps to their end.
    void settle(int steps = 40) {
        // Draining after each step lets work queued by one animation start the next; 40 steps of
        // 0.05 advance the clock by 2.
        for (int i = 0; i < steps; ++i) {
            advance(0.05);
            base::RunLoop::drain();
        }
    }

    std::shared_ptr<ui::ViewController> host;
    std::shared_ptr<ui::Window> window;
};

class TextToolScreenTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Keeps a font remembered by an earlier pick from becoming the default in this test.
        base::UserDefaults::standard().removeValue(ZOVTextOverlaysViewController::kFontNameDefaultsKey);
    }
    void TearDown() override {
        window.reset();
        tool.reset();
        UiTest::TearDown();
    }
    void open(base::Array definitions = {},
              const std::shared_ptr<ZOVTextOverlaysControllerDelegate>& delegate = nullptr) {
        tool = std::make_shared<ZOVTextOverlaysViewController>();
        tool->setImage(ui::ImageRenderer({300, 200}).image([](ui::GraphicsContext& context) {
            context.setFillColor(ui::Color(0.15, 0.35, 0.55));
            context.fillRect({0, 0, 300, 200});
            context.setFillColor(ui::Color(0.5, 0.6, 0.3));
            // The lower band runs from y 130 to the bottom edge at 200.
            context.fillRect({0, 130, 300, 70});
        }));
        tool->setDelegate(delegate);
        // Image, delegate and captions are set before the window shows the tool, so its first
        // layout already has them.
        tool->setTextOverlayDefinitions(std::move(definitions));
        window = std::make_shared<ui::Window>();
        window->setRootViewController(tool);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        settle();
    }
    void settle() {
        for (int i = 0; i < 20; ++i) {
            advance(0.05);
            base::RunLoop::drain();
        }
    }
    // The tap goes through the window, so a view covering this one's centre would receive it
    // instead.
    void tapView(const ui::View& view) {
        window->tap(view.convertPointToView(view.bounds().center(), nullptr));
        settle();
    }

    testsupport::ScopedHome home;
    std::shared_ptr<ZOVTextOverlaysViewController> tool;
    std::shared_ptr<ui::Window> window;
};

}  // namespace texttest
